"""The server's command line as a child process: TLS, plain, seed, ready file, codes."""

import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

import support
import certs
from harness import SERVER_SCRIPT, ServerProcess
from scripted import ScriptedPeer, ScriptError

SEED = {"users": [
    {"user": "alice", "pass": "alice-password", "admin": True, "contacts": ["bob"]},
    {"user": "bob", "pass": "bob-password", "contacts": ["alice"]},
]}

# Both interpreters the project runs on, where present.
PYTHONS = [p for p in dict.fromkeys([sys.executable, "/usr/bin/python3"]) if os.path.exists(p)]


class ProcessTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="zelvo-devserver-")
        cls.pki = certs.make_server_pki(os.path.join(cls.tmp, "pki"), keep_ca_key=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def start(self, python=sys.executable, tls=True, extra=()):
        folder = tempfile.mkdtemp(dir=self.tmp)
        server = ServerProcess(os.path.join(folder, "accounts.json"), seed=SEED, python=python,
                               cert=self.pki["cert"] if tls else None, key=self.pki["key"],
                               extra=extra, cwd=folder)
        server.start()
        self.addCleanup(server.stop)
        return server, folder

    def client(self, port, cafile=None, server_name="localhost"):
        peer = ScriptedPeer(connect=("127.0.0.1", port), cafile=cafile, server_name=server_name,
                            timeout=10)
        self.addCleanup(peer.shutdown)
        peer.connect()
        return peer

    def login(self, peer, user, password):
        peer.send({"action": "login", "user": user, "pass": password})
        peer.expect({"status": "ok"})
        return peer.expect({"action": "contact_list"})["contacts"]


class TlsProcessTest(ProcessTestCase):
    def test_tls_session_with_seeded_accounts_on_each_python(self):
        for python in PYTHONS:
            with self.subTest(python):
                server, folder = self.start(python)
                alice = self.client(server.port, self.pki["ca"])
                self.assertEqual(alice.conn.version() in ("TLSv1.2", "TLSv1.3"), True)
                self.assertEqual(self.login(alice, "alice", "alice-password"),
                                 [{"user": "bob", "online": False, "blocked": 0, "is_admin": False}])
                bob = self.client(server.port, self.pki["ca"])
                self.login(bob, "bob", "bob-password")
                alice.expect({"action": "contact_status", "user": "bob", "online": True})
                bob.send({"action": "msg", "to": "alice", "time": "t", "msg": "hi"})
                alice.expect({"action": "msg", "from": "bob", "msg": "hi"})
                # The accounts file holds hashes only.
                text = support.read_text(os.path.join(folder, "accounts.json"))
                self.assertNotIn("alice-password", text)
                self.assertIn('"alg": "scrypt"', text)

    def test_certificate_checks_by_the_client_hold(self):
        server, _ = self.start()
        other_ca = certs.make_ca(self.tmp, "other-ca")
        for name, cafile, host in [("untrusted CA", other_ca[0], "localhost"),
                                   ("wrong host", self.pki["ca"], "example.org")]:
            with self.subTest(name):
                with self.assertRaises(ssl.SSLCertVerificationError):
                    self.client(server.port, cafile, host)

    def test_plain_client_gets_no_session_from_a_tls_server(self):
        server, _ = self.start()
        peer = self.client(server.port)
        peer.send({"action": "login", "user": "alice", "pass": "alice-password"})
        try:
            line = peer.readline()
        except ScriptError:
            line = None
        self.assertIsNone(line)

    def test_codes_are_printed_on_stdout(self):
        server, _ = self.start()
        mark = server.output.mark()
        peer = self.client(server.port, self.pki["ca"])
        peer.send({"action": "create_account", "user": "carol", "pass": "pw", "email": "c@example.com"})
        peer.expect({"action": "verify_pending"})
        code = server.code_for("verification", "carol", start=mark)
        peer = self.client(server.port, self.pki["ca"])
        peer.send({"action": "verify_account", "user": "carol", "code": code})
        peer.expect({"status": "ok"})
        peer = self.client(server.port, self.pki["ca"])
        self.login(peer, "carol", "pw")

    def test_restart_in_place_keeps_the_port_and_the_accounts(self):
        server, _ = self.start()
        port = server.port
        addresses = {ai[4][:2] for ai in socket.getaddrinfo("localhost", port, type=socket.SOCK_STREAM)}
        alice = self.client(port, self.pki["ca"])
        self.login(alice, "alice", "alice-password")
        bob = self.client(port, self.pki["ca"])
        self.login(bob, "bob", "bob-password")
        alice.expect({"action": "contact_status", "user": "bob", "online": True})
        # Made while up: kept across the restart.
        alice.send({"action": "admin_cmd", "cmd": "create dave dave-pw"})
        alice.expect({"action": "admin_response", "response": "User dave created."})

        def while_down():
            alice.expect_eof()
            bob.expect_eof()
            for address in addresses:
                with self.subTest(address=address[0]):
                    with self.assertRaises(ConnectionRefusedError):
                        socket.create_connection(address, timeout=10).close()

        server.restart(while_down)
        self.assertEqual(server.port, port)
        for address in addresses:
            socket.create_connection(address, timeout=10).close()
        alice = self.client(port, self.pki["ca"])
        # bob's dropped session is gone with the rest.
        self.assertEqual(self.login(alice, "alice", "alice-password"),
                         [{"user": "bob", "online": False, "blocked": 0, "is_admin": False}])
        self.login(self.client(port, self.pki["ca"]), "dave", "dave-pw")
        bob = self.client(port, self.pki["ca"])
        self.login(bob, "bob", "bob-password")
        alice.expect({"action": "contact_status", "user": "bob", "online": True})

        # Stopped while down, it ends as usual.
        server.go_down()
        alice.expect_eof()
        server.proc.send_signal(signal.SIGTERM)
        self.assertEqual(server.proc.wait(10), 0)

class PlainProcessTest(ProcessTestCase):
    def test_plain_server_ready_file_and_signal(self):
        folder = tempfile.mkdtemp(dir=self.tmp)
        ready = os.path.join(folder, "port")
        server = ServerProcess(os.path.join(folder, "accounts.json"), seed=SEED,
                               extra=["--ready-file", ready, "--size-limit", "77",
                                      "--blackfiles", "exe, .Bat", "--max-status-length", "9"])
        server.start()
        self.addCleanup(server.stop)
        self.assertEqual(support.read_text(ready), "%d\n" % server.port)
        peer = self.client(server.port)
        self.assertNotIsInstance(peer.conn, ssl.SSLSocket)
        self.login(peer, "alice", "alice-password")
        peer.send({"action": "server_info"})
        reply = peer.expect({"action": "server_info_response"})
        self.assertEqual((reply["port"], reply["size_limit"], reply["blackfiles"], reply["max_status_length"]),
                         (server.port, 77, ["exe", "bat"], 9))
        server.proc.send_signal(signal.SIGTERM)
        self.assertEqual(server.proc.wait(10), 0)
        peer.expect_eof()

    def test_seed_keeps_changed_passwords_on_restart(self):
        folder = tempfile.mkdtemp(dir=self.tmp)
        accounts = os.path.join(folder, "accounts.json")
        with ServerProcess(accounts, seed=SEED) as server:
            peer = self.client(server.port)
            self.login(peer, "alice", "alice-password")
            peer.send({"action": "admin_cmd", "cmd": "passwd bob changed"})
            peer.expect({"action": "admin_response", "response": "Password of bob changed."})
        with ServerProcess(accounts, seed=SEED) as server:
            peer = self.client(server.port)
            self.assertEqual(self.login(peer, "bob", "changed")[0]["user"], "alice")

    def test_bad_start_is_one_line_and_status_2(self):
        folder = tempfile.mkdtemp(dir=self.tmp)
        busy = socket.socket()
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        self.addCleanup(busy.close)
        bad_seed = os.path.join(folder, "seed.json")
        with open(bad_seed, "w") as f:
            json.dump({"users": [{"user": "x", "pass": "p", "contacts": ["ghost"]}]}, f)
        cases = [
            ("cert without key", ["--cert", self.pki["cert"]]),
            ("missing cert", ["--cert", "/nonexistent.pem", "--key", "/nonexistent.key"]),
            ("port in use", ["--host", "127.0.0.1", "--port", str(busy.getsockname()[1])]),
            ("seed naming a missing contact", ["--seed", bad_seed]),
        ]
        for name, args in cases:
            with self.subTest(name):
                res = subprocess.run([sys.executable, SERVER_SCRIPT, "--port", "0", "--accounts",
                                      os.path.join(folder, "a.json")] + args,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                     timeout=30)
                self.assertEqual(res.returncode, 2)
                self.assertRegex(res.stdout, r"^Cannot start the server: .+\n$")


if __name__ == "__main__":
    unittest.main()
