#!/usr/bin/env python3
"""Chatting end to end: two real clients on the test desktop, logged in to the
reference server as the two demo accounts, exchange messages both ways.

alice starts a chat with bob from her contact list and sends; bob's chat
window opens by itself with the row; bob answers; alice closes her window,
and bob's next message brings it back with every earlier row; with "Save
chat history" switched on, alice's history file gets the expected lines.
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import (Client, application, focus, frame_named, keys, table_rows,  # noqa: E402
                     type_text, wait_until, wait_window, wait_window_gone, windows_named)


def main_title(user):
    return "Zelvo Messenger \u2013 " + user


class Chat(unittest.TestCase):
    def setUp(self):
        desktop.start_server(self, "zelvo-e2e-chat-")

    def start_client(self, user):
        client = Client(os.path.join(self.tmp.name, user), self.server.port, self.pki["ca"])
        self.addCleanup(client.stop)
        client.start()
        desktop.log_in(client.pid, user, self.server)
        return client

    def rows(self, app, title):
        window = frame_named(app, title)
        return table_rows(window) if window is not None else None

    def wait_rows(self, app, title, count):
        return wait_until("%d rows in %r" % (count, title),
                          lambda: (lambda r: r if r is not None and len(r) == count else None)(self.rows(app, title)))

    def test_messages_both_ways_reopen_and_history(self):
        alice = self.start_client("alice")
        bob = self.start_client("bob")
        alice_app = application(alice.pid)
        bob_app = application(bob.pid)
        wait_until("bob online for alice",
                   lambda: self.rows(alice_app, main_title("alice")) == [["bob", "online"]])

        # alice: the contact list, bob's row, Start Chat.
        focus(windows_named(main_title("alice"), alice.pid)[0])
        keys("alt+c")  # the contacts box: the search field
        keys("Tab")
        keys("Down")
        keys("alt+s")
        chat = wait_window("Chat with bob", alice.pid)
        focus(chat)
        type_text("hello bob")
        keys("Return")
        sent = self.wait_rows(alice_app, "Chat with bob", 1)
        self.assertEqual(sent[0][:2], ["alice", "hello bob"])

        # bob's window opens by itself, with the row.
        bob_chat = wait_window("Chat with alice", bob.pid)
        got = self.wait_rows(bob_app, "Chat with alice", 1)
        self.assertEqual(got, sent, "the same sender, text and time on both sides")

        # bob answers from the window that opened (the focus is in its input).
        focus(bob_chat)
        type_text("hi alice")
        keys("Return")
        rows = self.wait_rows(alice_app, "Chat with bob", 2)
        self.assertEqual(rows[1][:2], ["bob", "hi alice"])

        # alice switches logging on and closes her window; bob's next message
        # brings it back with every earlier row, once each.
        focus(windows_named("Chat with bob", alice.pid)[0])
        keys("alt+v")
        wait_until("the logging switch stored",
                   lambda: '"bob": true' in self.read(os.path.join(
                       alice.env["XDG_CONFIG_HOME"], "ZelvoMessenger", "user_settings.json")))
        keys("Escape")
        wait_window_gone("Chat with bob", alice.pid)
        focus(windows_named("Chat with alice", bob.pid)[0])
        type_text("are you there")
        keys("Return")
        wait_window("Chat with bob", alice.pid)
        rows = self.wait_rows(alice_app, "Chat with bob", 3)
        self.assertEqual([r[:2] for r in rows], [["alice", "hello bob"], ["bob", "hi alice"],
                                                  ["bob", "are you there"]])

        # Only the row added after the switch is in the history file.
        chats = os.path.join(alice.env["HOME"], "Documents", "ZelvoMessenger", "chats", "bob")
        files = wait_until("alice's history file", lambda: os.listdir(chats) if os.path.isdir(chats) else None)
        self.assertEqual(len(files), 1)
        self.assertRegex(files[0], r"^\d{4}-\d{2}-\d{2}\.txt$")
        with open(os.path.join(chats, files[0]), "rb") as f:
            content = f.read().decode("utf-8")
        # The file holds the whole date-time; the row's Time cell shows
        # today's time of day ("4:05 PM"), which ends it.
        entry = re.fullmatch(r"\[(.+)\] bob: are you there\n", content)
        self.assertIsNotNone(entry, content)
        self.assertTrue(entry.group(1).endswith(" at " + rows[2][2]), (entry.group(1), rows[2][2]))

    @staticmethod
    def read(path):
        try:
            with open(path, encoding="utf-8") as f:
                return f.read()
        except OSError:
            return ""


if __name__ == "__main__":
    unittest.main()
