"""The chat server over real loopback sockets (plain TCP; TLS in test_process)."""

import base64
import time
import re
import socket
import unittest

from support import ServerTestCase
from scripted import ScriptError


def last_code(logs, kind, user):
    codes = [m.group(1) for line in logs
             for m in [re.match(r"^%s code for %s: (\d{6})$" % (kind, re.escape(user)), line)] if m]
    return codes[-1] if codes else None


class LoginTest(ServerTestCase):
    def test_login_replies_ok_then_the_contact_list(self):
        bob, _ = self.login("bob")
        peer = self.connect()
        peer.send({"action": "login", "user": "alice", "pass": "alice-pw"})
        self.assertEqual(peer.readline(), b'{"status": "ok"}')
        contacts = peer.expect({"action": "contact_list"})["contacts"]
        self.assertEqual(contacts, [
            {"user": "bob", "online": True, "blocked": 0, "status_text": "online", "is_admin": False},
            {"user": "carol", "online": False, "blocked": 0, "is_admin": False},
        ])

    def test_refused_logins_get_a_reason_and_a_closed_connection(self):
        cases = [
            ("wrong password", {"user": "alice", "pass": "nope"}, "Invalid username or password."),
            ("unknown user", {"user": "zed", "pass": "x"}, "Invalid username or password."),
            ("password not a string", {"user": "alice", "pass": 1}, "Invalid username or password."),
            ("missing members", {}, "Invalid username or password."),
            ("banned", {"user": "mallory", "pass": "mallory-pw"}, "This account has been banned."),
        ]
        for name, members, reason in cases:
            with self.subTest(name):
                reply = self.request({"action": "login", **members})
                self.assertEqual(reply, {"status": "error", "reason": reason})

    def test_session_request_before_login_is_refused(self):
        reply = self.request({"action": "msg", "to": "bob", "from": "alice", "time": "t", "msg": "x"})
        self.assertEqual(reply, {"status": "error", "reason": "Not logged in."})

    def test_first_line_not_json_closes_without_reply(self):
        peer = self.connect()
        peer.sendraw(b"hello there\n")
        peer.expect_eof()

    def test_tls_hello_on_the_plain_port_is_closed_at_once(self):
        # The client falls back to plain TCP only once the server hangs up.
        peer = self.connect()
        peer.sendraw(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03")
        peer.expect_eof()
        self.assertTrue(any("TLS handshake" in line for line in self.server_logs()))

    def test_second_login_replaces_the_first_session(self):
        bob, _ = self.login("bob")
        first, _ = self.login("alice")
        bob.expect({"action": "contact_status", "user": "alice", "online": True})
        second, _ = self.login("alice")
        first.expect_eof()
        # bob sees alice online again, never offline in between.
        bob.expect({"action": "contact_status", "user": "alice", "online": True})
        self.sync(bob)
        second.send({"action": "msg", "to": "bob", "time": "t", "msg": "still here"})
        bob.expect({"action": "msg", "from": "alice", "msg": "still here"})

    def test_lines_may_end_in_crlf_or_cr_and_share_a_packet(self):
        bob, _ = self.login("bob")
        alice, _ = self.login("alice")
        bob.expect({"action": "contact_status"})
        alice.sendraw(b'{"action": "msg", "to": "bob", "time": "t", "msg": "one"}\r\n'
                      b'{"action": "msg", "to": "bob", "time": "t", "msg": "two"}\r'
                      b'\n{"action": "msg", "to": "bob", "time": "t", "msg": "three"}\n')
        for text in ("one", "two", "three"):
            bob.expect({"action": "msg", "msg": text})

    def test_unknown_actions_and_bad_lines_are_skipped(self):
        alice, _ = self.login("alice")
        alice.sendraw(b'{"action": "dance"}\n{"no_action": 1}\n[1, 2]\nnot json\n\n')
        self.sync(alice)


class LongLineTest(ServerTestCase):
    settings = {"max_line": 1000}

    def test_line_over_the_limit_ends_the_session(self):
        alice, _ = self.login("alice")
        alice.send({"action": "msg", "to": "bob", "time": "t", "msg": "x" * 2000})
        alice.expect_eof()

    def test_prelogin_lines_are_bounded(self):
        peer = self.connect()
        try:
            peer.sendraw(b"x" * (200 * 1024))
            self.assertIsNone(peer.readline())
        except ScriptError as e:
            self.assertNotIn("no line within", str(e))   # a reset is fine, a hang is not
        self.assertTrue(any(line.startswith("Line too long") for line in self.server_logs()))


class PresenceTest(ServerTestCase):
    settings = {"max_status_length": 10}

    def test_status_changes_reach_contacts(self):
        alice, _ = self.login("alice")
        bob, contacts = self.login("bob")
        self.assertEqual(contacts[0]["status_text"], "online")
        alice.expect({"action": "contact_status", "user": "bob", "online": True, "status_text": "online"})
        bob.send({"action": "set_status", "status_text": "busy"})
        alice.expect({"action": "contact_status", "user": "bob", "online": True, "status_text": "busy"})
        bob.send({"action": "set_status", "status_text": "a very long status"})
        alice.expect({"action": "contact_status", "status_text": "a very lon"})
        bob.send({"action": "set_status", "status_text": ""})   # ignored
        bob.send({"action": "logout"})
        bob.expect_eof()
        line = alice.expect({"action": "contact_status", "user": "bob", "online": False})
        self.assertNotIn("status_text", line)

    def test_status_reaches_only_watchers(self):
        carol, _ = self.login("carol")
        alice, _ = self.login("alice")
        alice.send({"action": "set_status", "status_text": "away"})
        self.sync(alice, carol)   # carol has nobody, so she hears nothing

    def test_a_blocked_contact_sees_the_blocker_offline(self):
        alice, _ = self.login("alice")
        bob, _ = self.login("bob")
        alice.expect({"action": "contact_status", "user": "bob", "online": True})
        alice.send({"action": "block_contact", "to": "bob"})
        bob.expect({"action": "contact_status", "user": "alice", "online": False})
        bob.send({"action": "msg", "to": "alice", "time": "t", "msg": "hi"})
        bob.expect({"action": "msg_failed", "to": "alice",
                    "reason": "alice is not accepting your messages."})
        bob.send({"action": "file_offer", "to": "alice", "files": [{"filename": "a", "size": 1}],
                  "transfer_id": "t1"})
        bob.expect({"action": "file_offer_failed", "to": "alice"})
        bob2, contacts = self.login("bob")
        self.assertEqual(contacts[0]["online"], False)
        self.assertEqual(self.server.accounts.contact_entry("alice", "bob")["blocked"], 1)
        alice.send({"action": "unblock_contact", "to": "bob"})
        bob2.expect({"action": "contact_status", "user": "alice", "online": True})
        # The blocker may still write to the blocked user.
        alice.send({"action": "msg", "to": "bob", "time": "t", "msg": "sorry"})
        bob2.expect({"action": "msg", "from": "alice", "msg": "sorry"})


class MessageTest(ServerTestCase):
    def test_message_is_relayed_with_the_real_sender(self):
        bob, _ = self.login("bob")
        alice, _ = self.login("alice")
        bob.expect({"action": "contact_status"})
        alice.send({"action": "msg", "to": "bob", "from": "carol",
                    "time": "2025-03-03T16:05:09", "msg": "h\u00e9 \U0001F600\nline"})
        self.assertEqual(
            bob.readline(),
            b'{"action": "msg", "from": "alice", "to": "bob", "time": "2025-03-03T16:05:09", '
            b'"msg": "h\\u00e9 \\ud83d\\ude00\\nline"}')

    def test_message_without_time_gets_the_server_time(self):
        bob, _ = self.login("bob")
        carol, _ = self.login("carol")
        carol.send({"action": "msg", "to": "bob", "msg": "hi"})
        got = bob.expect({"action": "msg", "from": "carol"})
        self.assertRegex(got["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?$")

    def test_undeliverable_messages_fail(self):
        alice, _ = self.login("alice")
        for to, reason in [("bob", "bob is offline."), ("zed", "User zed does not exist."),
                           ("mallory", "mallory is offline.")]:
            with self.subTest(to):
                alice.send({"action": "msg", "to": to, "time": "t", "msg": "x"})
                alice.expect({"action": "msg_failed", "to": to, "reason": reason})


class ContactsTest(ServerTestCase):
    def test_add_contact_answers_with_the_contact(self):
        alice, _ = self.login("alice")
        carol, _ = self.login("carol")
        carol.send({"action": "add_contact", "to": " alice "})
        reply = carol.expect({"action": "add_contact_success"})
        self.assertEqual(reply["contact"], {"user": "alice", "online": True, "blocked": 0,
                                            "status_text": "online", "is_admin": True})
        alice.send({"action": "set_status", "status_text": "away"})
        carol.expect({"action": "contact_status", "user": "alice", "status_text": "away"})
        _, contacts = self.login("carol")
        self.assertEqual([c["user"] for c in contacts], ["alice"])

    def test_add_contact_failures(self):
        alice, _ = self.login("alice")
        for to, reason in [("", "Username cannot be blank."),
                           ("alice", "You cannot add yourself as a contact."),
                           ("zed", "User zed does not exist."),
                           ("bob", "bob is already in your contacts."),
                           (None, "Username cannot be blank.")]:
            with self.subTest(to=to):
                alice.send({"action": "add_contact", "to": to})
                alice.expect({"action": "add_contact_failed", "reason": reason})

    def test_delete_contact_takes_it_off_the_list(self):
        alice, _ = self.login("alice")
        alice.send({"action": "delete_contact", "to": "carol"})
        alice.send({"action": "delete_contact", "to": "nobody"})
        self.sync(alice)
        _, contacts = self.login("alice")
        self.assertEqual([c["user"] for c in contacts], ["bob"])


class ServerInfoTest(ServerTestCase):
    settings = {"size_limit": 5000, "blackfiles": [".EXE", "bat"], "max_status_length": 42}

    def test_server_info_reports_counts_and_limits(self):
        alice, _ = self.login("alice")
        alice.send({"action": "server_info"})
        self.assertEqual(alice.expect({"action": "server_info_response"}), {
            "action": "server_info_response", "port": self.server.port, "total_users": 4,
            "online_users": 1, "size_limit": 5000, "blackfiles": ["exe", "bat"],
            "max_status_length": 42})


class AdminTest(ServerTestCase):
    def admin(self, peer, cmd):
        peer.send({"action": "admin_cmd", "cmd": cmd})
        return peer.expect({"action": "admin_response"})["response"]

    def test_non_admins_only_get_help(self):
        bob, _ = self.login("bob")
        bob.send({"action": "admin_cmd", "cmd": "help"})
        rows = [bob.expect({"action": "admin_response"})["response"]
                for _ in self.server.server.ADMIN_HELP]
        self.assertEqual(rows[0], "Commands: /help, /users, /online")
        for cmd in ("ban alice", "alert hi", "admin bob", "create x y", "nonsense"):
            with self.subTest(cmd):
                self.assertEqual(self.admin(bob, cmd), "Error: You are not an administrator.")
        self.assertFalse(self.server.accounts.get("alice")["banned"])

    def test_command_errors(self):
        alice, _ = self.login("alice")
        for cmd, response in [("frobnicate", "Error: Unknown command 'frobnicate'. Type /help for the list."),
                              ("ban", "Error: Usage: /ban <user>"),
                              ("ban zed", "Error: User zed does not exist."),
                              ("ban alice", "Error: You cannot ban yourself."),
                              ("create onlyname", "Error: Usage: /create <user> <password> [email]"),
                              ("create bob pw", "Error: Username already taken."),
                              ('create "a b', "Error: No closing quotation"),
                              ("kick carol", "Error: carol is not online."),
                              ("alert", "Error: Usage: /alert <message>"),
                              ("", "Error: Unknown command ''. Type /help for the list.")]:
            with self.subTest(cmd):
                self.assertEqual(self.admin(alice, cmd), response)

    def test_create_user_then_log_in(self):
        alice, _ = self.login("alice")
        self.assertEqual(self.admin(alice, "create dave 'dave pw' dave@example.com"), "User dave created.")
        self.login("dave", "dave pw")

    def test_ban_kicks_and_refuses_login(self):
        alice, _ = self.login("alice")
        bob, _ = self.login("bob")
        alice.expect({"action": "contact_status", "user": "bob", "online": True})
        alice.send({"action": "admin_cmd", "cmd": "BAN bob"})
        self.assertEqual(bob.readline(), b'{"action": "banned_kick"}')
        bob.expect_eof()
        alice.expect({"action": "contact_status", "user": "bob", "online": False})
        alice.expect({"action": "admin_response", "response": "User bob banned."})
        self.assertEqual(self.request({"action": "login", "user": "bob", "pass": "bob-pw"}),
                         {"status": "error", "reason": "This account has been banned."})
        self.assertEqual(self.admin(alice, "unban bob"), "User bob unbanned.")
        self.login("bob")

    def test_alert_reaches_everyone_online(self):
        alice, _ = self.login("alice")
        carol, _ = self.login("carol")
        alice.expect({"action": "contact_status", "user": "carol"})
        alice.send({"action": "admin_cmd", "cmd": "alert Server restarts at 5 \u00e9"})
        for peer in (carol, alice):
            peer.expect({"action": "server_alert", "message": "Server restarts at 5 \u00e9"})
        alice.expect({"action": "admin_response", "response": "Alert sent to 2 user(s)."})

    def test_admin_flag_changes_reach_watchers(self):
        alice, _ = self.login("alice")
        bob, contacts = self.login("bob")
        self.assertTrue(contacts[0]["is_admin"])
        alice.expect({"action": "contact_status", "user": "bob"})
        alice.send({"action": "admin_cmd", "cmd": "admin bob"})
        alice.expect({"action": "admin_status_change", "user": "bob", "is_admin": True})
        alice.expect({"action": "admin_response", "response": "bob is now an administrator."})
        bob.send({"action": "admin_cmd", "cmd": "unadmin alice"})
        bob.expect({"action": "admin_status_change", "user": "alice", "is_admin": False})
        bob.expect({"action": "admin_response", "response": "alice is no longer an administrator."})
        self.assertEqual(self.admin(alice, "alert x"), "Error: You are not an administrator.")

    def test_kick_and_passwd(self):
        alice, _ = self.login("alice")
        carol, _ = self.login("carol")
        alice.expect({"action": "contact_status", "user": "carol", "online": True})
        self.assertEqual(self.admin(alice, "passwd carol new-pw"), "Password of carol changed.")
        alice.send({"action": "admin_cmd", "cmd": "kick carol"})
        carol.expect_eof()
        alice.expect({"action": "contact_status", "user": "carol", "online": False})
        alice.expect({"action": "admin_response", "response": "User carol disconnected."})
        self.login("carol", "new-pw")

    def test_users_lists_flags(self):
        alice, _ = self.login("alice")
        alice.send({"action": "admin_cmd", "cmd": "users"})
        rows = [alice.expect({"action": "admin_response"})["response"] for _ in range(4)]
        self.assertEqual(rows, ["alice (admin, online)", "bob", "carol", "mallory (banned)"])


class FileTest(ServerTestCase):
    settings = {"size_limit": 1000, "blackfiles": ["exe", "bat"]}

    def offer(self, sender, to, files, tid="11111111-2222-4333-8444-555555555555"):
        sender.send({"action": "file_offer", "to": to, "files": files, "transfer_id": tid})

    def pair(self):
        bob, _ = self.login("bob")
        alice, _ = self.login("alice")
        bob.expect({"action": "contact_status"})
        return alice, bob

    def test_offer_accept_and_data_are_relayed(self):
        alice, bob = self.pair()
        files = [{"filename": "a.txt", "size": 3}, {"filename": "a.txt", "size": 0}]
        self.offer(alice, "bob", files, "t-1")
        self.assertEqual(bob.expect({"action": "file_offer"}),
                         {"action": "file_offer", "from": "alice", "files": files, "transfer_id": "t-1"})
        bob.send({"action": "file_accept", "transfer_id": "t-1"})
        self.assertEqual(alice.expect({"action": "file_accepted"}),
                         {"action": "file_accepted", "transfer_id": "t-1", "to": "bob", "files": files})
        data = [{"filename": "a.txt", "data": base64.b64encode(b"abc").decode()},
                {"filename": "a.txt", "data": ""}]
        alice.send({"action": "file_data", "transfer_id": "t-1", "to": "bob", "files": data})
        self.assertEqual(bob.expect({"action": "file_data"}),
                         {"action": "file_data", "from": "alice", "transfer_id": "t-1", "files": data})
        # The transfer is over: a second data line goes nowhere.
        alice.send({"action": "file_data", "transfer_id": "t-1", "to": "bob", "files": data})
        self.sync(alice, bob)

    def test_decline_is_reported_to_the_sender(self):
        alice, bob = self.pair()
        self.offer(alice, "bob", [{"filename": "x.zip", "size": 10}], "t-2")
        bob.expect({"action": "file_offer"})
        carol, _ = self.login("carol")
        alice.expect({"action": "contact_status", "user": "carol"})
        carol.send({"action": "file_accept", "transfer_id": "t-2"})   # not hers to answer
        self.sync(carol, alice)
        bob.send({"action": "file_decline", "transfer_id": "t-2"})
        alice.expect({"action": "file_declined", "transfer_id": "t-2", "to": "bob",
                      "files": [{"filename": "x.zip", "size": 10}]})
        bob.send({"action": "file_accept", "transfer_id": "t-2"})
        self.sync(alice)

    def test_refused_offers(self):
        alice, bob = self.pair()
        self.offer(alice, "bob", [{"filename": "dup", "size": 1}], "taken")
        bob.expect({"action": "file_offer"})
        cases = [
            ("refused extension", "bob", [{"filename": "run.exe", "size": 1}], "Files of type .exe are not allowed."),
            ("extension in capitals", "bob", [{"filename": "RUN.BAT", "size": 1}], "Files of type .bat are not allowed."),
            ("trailing dot", "bob", [{"filename": "run.exe.", "size": 1}], "Files of type .exe are not allowed."),
            ("one bad among good", "bob", [{"filename": "a.txt", "size": 1}, {"filename": "b.exe", "size": 1}],
             "Files of type .exe are not allowed."),
            ("too large", "bob", [{"filename": "big.bin", "size": 1001}], "big.bin is larger than the limit of 1000 bytes."),
            ("offline", "carol", [{"filename": "a", "size": 1}], "carol is offline."),
            ("unknown", "zed", [{"filename": "a", "size": 1}], "User zed does not exist."),
            ("to self", "alice", [{"filename": "a", "size": 1}], "You cannot send files to yourself."),
            ("no files", "bob", [], "Invalid file list."),
            ("negative size", "bob", [{"filename": "a", "size": -1}], "Invalid file list."),
            ("size not a number", "bob", [{"filename": "a", "size": "1"}], "Invalid file list."),
        ]
        for i, (name, to, files, reason) in enumerate(cases):
            with self.subTest(name):
                self.offer(alice, to, files, "t%d" % i)
                alice.expect({"action": "file_offer_failed", "to": to, "reason": reason})
        self.offer(alice, "bob", [{"filename": "a", "size": 1}], "taken")
        alice.expect({"action": "file_offer_failed", "reason": "Invalid transfer id."})
        self.sync(bob)   # nothing refused reached bob

    def test_a_dotfile_named_like_an_extension_is_allowed(self):
        alice, bob = self.pair()
        self.offer(alice, "bob", [{"filename": ".bat", "size": 1}], "t-dot")
        bob.expect({"action": "file_offer", "transfer_id": "t-dot"})

    def accepted(self, alice, bob, files, tid):
        self.offer(alice, "bob", files, tid)
        bob.expect({"action": "file_offer"})
        bob.send({"action": "file_accept", "transfer_id": tid})
        alice.expect({"action": "file_accepted"})

    def test_data_must_match_the_offer_and_the_limit(self):
        alice, bob = self.pair()
        small = base64.b64encode(b"x" * 10).decode()
        cases = [
            ("other name", [{"filename": "evil.exe", "data": small}], "evil.exe was not part of the offer."),
            ("grown past the limit", [{"filename": "a.txt", "data": base64.b64encode(b"x" * 1001).decode()}],
             "a.txt is larger than the limit of 1000 bytes."),
            ("missing data", [{"filename": "a.txt"}], "Invalid file data."),
        ]
        for i, (name, files, reason) in enumerate(cases):
            with self.subTest(name):
                tid = "d%d" % i
                self.accepted(alice, bob, [{"filename": "a.txt", "size": 10}], tid)
                alice.send({"action": "file_data", "transfer_id": tid, "to": "bob", "files": files})
                alice.expect({"action": "file_offer_failed", "to": "bob", "reason": reason,
                              "transfer_id": tid})
        # Exactly at the limit passes; a changed size below it too.
        self.accepted(alice, bob, [{"filename": "a.txt", "size": 10}], "ok")
        data = [{"filename": "a.txt", "data": base64.b64encode(b"y" * 1000).decode()}]
        alice.send({"action": "file_data", "transfer_id": "ok", "to": "bob", "files": data})
        bob.expect({"action": "file_data", "files": data})

    def test_receiver_leaving_fails_the_transfer(self):
        alice, bob = self.pair()
        self.offer(alice, "bob", [{"filename": "a", "size": 1}], "t-gone")
        bob.expect({"action": "file_offer"})
        bob.send({"action": "logout"})
        alice.expect({"action": "file_offer_failed", "to": "bob", "reason": "User went offline.",
                      "transfer_id": "t-gone"})
        alice.expect({"action": "contact_status", "user": "bob", "online": False})


class NoLimitTest(ServerTestCase):
    settings = {"size_limit": 0, "blackfiles": []}

    def test_without_limits_large_and_any_files_pass(self):
        bob, _ = self.login("bob")
        alice, _ = self.login("alice")
        bob.expect({"action": "contact_status", "user": "alice"})
        payload = base64.b64encode(bytes(range(256)) * 8192).decode()   # 2 MiB in one line
        alice.send({"action": "file_offer", "to": "bob", "files": [{"filename": "x.exe", "size": 2 ** 21}],
                    "transfer_id": "big"})
        bob.expect({"action": "file_offer"})
        bob.send({"action": "file_accept", "transfer_id": "big"})
        alice.expect({"action": "file_accepted"})
        alice.send({"action": "file_data", "transfer_id": "big", "to": "bob",
                    "files": [{"filename": "x.exe", "data": payload}]})
        got = bob.expect({"action": "file_data"})
        self.assertEqual(got["files"][0]["data"], payload)


class RelayRateTest(ServerTestCase):
    settings = {"relay_rate": 20000}

    def test_file_data_arrives_slowly_and_whole_with_what_came_meanwhile_after_it(self):
        carol, _ = self.login("carol")
        bob, _ = self.login("bob")
        alice, _ = self.login("alice")
        bob.expect({"action": "contact_status", "user": "alice"})
        payload = base64.b64encode(bytes(range(256)) * 48).decode()   # about 16 KB: 0.8 s at this rate
        alice.send({"action": "file_offer", "to": "bob", "files": [{"filename": "a.bin", "size": 256 * 48}],
                    "transfer_id": "t-1"})
        bob.expect({"action": "file_offer"})
        bob.send({"action": "file_accept", "transfer_id": "t-1"})
        alice.expect({"action": "file_accepted"})
        started = time.monotonic()
        alice.send({"action": "file_data", "transfer_id": "t-1", "to": "bob",
                    "files": [{"filename": "a.bin", "data": payload}]})
        # Sent by another session while the line is on its way.
        time.sleep(0.3)
        carol.send({"action": "msg", "to": "bob", "msg": "sent after the file"})
        got = bob.expect({"action": "file_data"})
        self.assertGreater(time.monotonic() - started, 0.5, "the line came at the relay rate")
        self.assertEqual(got["files"][0]["data"], payload)
        self.assertEqual(bob.expect({"action": "msg"})["msg"], "sent after the file")


class OneShotTest(ServerTestCase):
    def test_account_without_email_is_created_at_once(self):
        self.assertEqual(self.request({"action": "create_account", "user": "dave", "pass": "pw", "email": ""}),
                         {"action": "create_account_success"})
        self.login("dave", "pw")

    def test_account_with_email_needs_the_printed_code(self):
        self.assertEqual(self.request({"action": "create_account", "user": "erin", "pass": "pw",
                                       "email": "erin@example.com"}), {"action": "verify_pending"})
        code = last_code(self.server_logs(), "verification", "erin")
        self.assertIsNotNone(code)
        self.assertEqual(self.request({"action": "login", "user": "erin", "pass": "pw"}),
                         {"status": "error", "reason": "Account not verified."})
        # The name is held while the code is pending.
        self.assertEqual(self.request({"action": "create_account", "user": "ERIN", "pass": "x", "email": ""}),
                         {"action": "create_account_failed", "reason": "Username already taken."})
        wrong = "000000" if code != "000000" else "111111"
        self.assertEqual(self.request({"action": "verify_account", "user": "erin", "code": wrong}),
                         {"status": "error", "reason": "Invalid verification code."})
        self.assertEqual(self.request({"action": "verify_account", "user": "erin", "code": code}),
                         {"status": "ok"})
        self.assertEqual(self.request({"action": "verify_account", "user": "erin", "code": code}),
                         {"status": "error", "reason": "Invalid verification code."})
        self.login("erin", "pw")

    def test_refused_accounts(self):
        cases = [
            ({"user": "Alice", "pass": "x", "email": ""}, "Username already taken."),
            ({"user": "  ", "pass": "x", "email": ""}, "Username cannot be blank."),
            ({"user": " dave", "pass": "x", "email": ""}, "Username cannot contain spaces or control characters."),
            ({"user": "a/b", "pass": "x", "email": ""}, "Username cannot contain '/', '\\' or '@'."),
            ({"user": "d" * 33, "pass": "x", "email": ""}, "Username must be at most 32 characters."),
            ({"user": "dave", "pass": "", "email": ""}, "Password cannot be blank."),
            ({"user": "dave", "pass": "x", "email": "no-at-sign"}, "Invalid email address."),
            ({"user": "dave", "pass": "x", "email": "BOB@example.com"}, "Email address already in use."),
            ({}, "Username cannot be blank."),
        ]
        for members, reason in cases:
            with self.subTest(members):
                self.assertEqual(self.request({"action": "create_account", **members}),
                                 {"action": "create_account_failed", "reason": reason})

    def test_password_reset_by_email(self):
        self.assertEqual(self.request({"action": "request_reset", "identifier": " Bob@Example.com "}),
                         {"status": "ok", "user": "Bob@Example.com"})
        code = last_code(self.server_logs(), "reset", "bob")
        bad = "000000" if code != "000000" else "111111"
        for members, reply in [
            ({"user": "bob@example.com", "code": bad, "new_pass": "new"},
             {"status": "error", "reason": "Invalid or expired reset code."}),
            ({"user": "bob@example.com", "code": code, "new_pass": ""},
             {"status": "error", "reason": "Password cannot be blank."}),
            ({"user": "bob@example.com", "code": code, "new_pass": "new"}, {"status": "ok"}),
            ({"user": "bob", "code": code, "new_pass": "again"},
             {"status": "error", "reason": "Invalid or expired reset code."}),
        ]:
            with self.subTest(members):
                self.assertEqual(self.request({"action": "reset_password", **members}), reply)
        self.assertEqual(self.request({"action": "login", "user": "bob", "pass": "bob-pw"})["status"], "error")
        self.login("bob", "new")

    def test_reset_does_not_tell_whether_an_account_exists(self):
        before = len(self.server_logs())
        self.assertEqual(self.request({"action": "request_reset", "identifier": " nobody"}),
                         {"status": "ok", "user": "nobody"})
        self.assertFalse(any("code" in line for line in self.server_logs()[before:]))
        self.assertEqual(self.request({"action": "request_reset", "identifier": "  "}),
                         {"status": "error", "reason": "Please enter email or username."})

    def test_reset_code_dies_after_five_wrong_tries(self):
        self.request({"action": "request_reset", "identifier": "carol"})
        code = last_code(self.server_logs(), "reset", "carol")
        bad = "000000" if code != "000000" else "111111"
        for _ in range(5):
            self.request({"action": "reset_password", "user": "carol", "code": bad, "new_pass": "n"})
        self.assertEqual(self.request({"action": "reset_password", "user": "carol", "code": code,
                                       "new_pass": "n"})["status"], "error")
        self.login("carol")


class ConnectionTest(ServerTestCase):
    def test_client_that_vanishes_goes_offline(self):
        alice, _ = self.login("alice")
        bob, _ = self.login("bob")
        alice.expect({"action": "contact_status", "user": "bob", "online": True})
        bob.conn.shutdown(socket.SHUT_RDWR)
        alice.expect({"action": "contact_status", "user": "bob", "online": False})
        self.assertNotIn("bob", self.server.server.sessions)


if __name__ == "__main__":
    unittest.main()
