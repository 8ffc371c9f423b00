"""The scripted peer's command line, driven the way C++ and e2e tests drive it."""

import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

import support
import certs
from harness import SCRIPTED_SCRIPT, OutputWatcher, ServerThread
from scripted import unescape
import zelvo_server


class ScriptedProcess:
    def __init__(self, test, args, script=None):
        self.dir = tempfile.mkdtemp()
        test.addCleanup(shutil.rmtree, self.dir, True)
        cmd = [sys.executable, "-u", SCRIPTED_SCRIPT, "--timeout", "10"] + args
        if script is not None:
            path = os.path.join(self.dir, "script.txt")
            with open(path, "w", encoding="utf-8") as f:
                f.write(script)
            cmd += ["--script", path]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        test.addCleanup(self._stop)
        self.output = OutputWatcher(self.proc.stdout)

    def port(self):
        return int(self.output.wait_for(r"^listening on (\d+)$").group(1))

    def finish(self):
        code = self.proc.wait(30)
        self.output._thread.join(10)
        return code, self.output.lines

    def _stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


def read_lines(sock, count):
    reader = support.wire.SocketLineReader(sock)
    return [reader.readline() for _ in range(count)]


class ScriptedServerTest(unittest.TestCase):
    def test_a_full_plain_script(self):
        transcript = os.path.join(tempfile.mkdtemp(), "got.txt")
        self.addCleanup(shutil.rmtree, os.path.dirname(transcript))
        script = "\n".join([
            "# first connection: the client gives up on it",
            "close",
            "accept",
            "expect-tls no",
            'expect {"action": "login", "user": "${who}", "pass": "<any>"}',
            'send {"status": "ok"}',
            'sendraw {"action": "contact_list", "contacts": []}\\r\\n{"action": "msg", "from": "${who}"}\\r',
            'expect-many 2 {"action": "msg", "to": "bob", "n": [1, true]}',
            'expect-line {"action": "raw",  "spacing": "kept"}',
            'send {"action": "echo", "user": "${who}"}',
            "expect-eof",
        ])
        sp = ScriptedProcess(self, ["--listen", "0", "--transcript", transcript], script)
        port = sp.port()
        first = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.assertEqual(first.recv(10), b"")        # closed at once
        first.close()
        c = socket.create_connection(("127.0.0.1", port), timeout=10)
        c.sendall(b'{"action": "login", "user": "al\\u00efce", "pass": "x"}\n')
        self.assertEqual(read_lines(c, 3), [
            b'{"status": "ok"}', b'{"action": "contact_list", "contacts": []}',
            b'{"action": "msg", "from": "al\\u00efce"}'])
        c.sendall(b'{"action": "msg", "to": "bob", "n": [1, true], "extra": 0}\r\n'
                  b'{"action": "msg", "to": "bob", "n": [1, true]}\n'
                  b'{"action": "raw",  "spacing": "kept"}\n')
        self.assertEqual(read_lines(c, 1), [b'{"action": "echo", "user": "al\\u00efce"}'])
        c.shutdown(socket.SHUT_WR)
        code, lines = sp.finish()
        c.close()
        self.assertEqual((code, lines[-1]), (0, "script done"))
        self.assertEqual(support.read_text(transcript).splitlines()[0],
                         '{"action": "login", "user": "al\\u00efce", "pass": "x"}')

    def test_failures_name_the_script_line_and_exit_1(self):
        cases = [
            ("wrong value", 'expect {"action": "login"}', b'{"action": "logout"}\n',
             r'^scripted: script line 1 \(expect \{"action": "login"\}\): line.action: expected "login", got "logout"'),
            ("true is not 1", 'expect {"online": true}', b'{"online": 1}\n', r"line.online: expected true, got 1"),
            ("missing member", 'expect {"a": {"b": 1}}', b'{"a": {}}\n', r"line.a: member 'b' missing"),
            ("not json", 'expect {"a": 1}', b"hello\n", r"not JSON"),
            ("closed early", 'expect {"a": 1}', b"", r"got end of stream"),
            ("eof expected", "expect-eof", b"{}\n", r"expected end of stream"),
            ("exact line", "expect-line {}", b"{ }\n", r"expected the line b'\{\}', got b'\{ \}'"),
        ]
        for name, script, sent, pattern in cases:
            with self.subTest(name):
                sp = ScriptedProcess(self, ["--listen", "0", "-e", script])
                c = socket.create_connection(("127.0.0.1", sp.port()), timeout=10)
                c.sendall(sent)
                c.shutdown(socket.SHUT_WR)
                code, lines = sp.finish()
                c.close()
                self.assertEqual(code, 1)
                self.assertRegex(lines[-1], pattern)

    def test_drain_records_everything_until_the_close(self):
        transcript = os.path.join(tempfile.mkdtemp(), "got")
        self.addCleanup(shutil.rmtree, os.path.dirname(transcript))
        sp = ScriptedProcess(self, ["--listen", "0", "--transcript", transcript,
                                    "-e", "sendraw \\x15garbage", "-e", "drain"])
        c = socket.create_connection(("127.0.0.1", sp.port()), timeout=10)
        c.sendall(b"\x16\x03\x01binary hello")
        self.assertEqual(c.recv(100), b"\x15garbage")
        c.close()
        self.assertEqual(sp.finish()[0], 0)
        with open(transcript, "rb") as f:
            self.assertEqual(f.read(), b"\x16\x03\x01binary hello\n")

    def test_wait_file_lets_the_test_say_when(self):
        go = os.path.join(tempfile.mkdtemp(), "go")
        self.addCleanup(shutil.rmtree, os.path.dirname(go))
        sp = ScriptedProcess(self, ["--listen", "0", "-e", "accept", "-e", "wait-file " + go,
                                    "-e", "print step two", "-e", 'send {"go": 1}'])
        c = socket.create_connection(("127.0.0.1", sp.port()), timeout=10)
        self.addCleanup(c.close)
        sp.output.wait_for(r"^listening on")
        self.assertNotIn("step two", sp.output.lines)
        open(go, "w").close()
        self.assertEqual(read_lines(c, 1), [b'{"go": 1}'])
        self.assertEqual(sp.finish()[0], 0)
        self.assertIn("step two", sp.output.lines)


class ScriptedTlsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.pki = certs.make_server_pki(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_tls_peer_checks_sni_and_closes_with_close_notify(self):
        sp = ScriptedProcess(self, ["--listen", "0", "--cert", self.pki["cert"], "--key", self.pki["key"],
                                    "-e", "expect-sni localhost", "-e", "expect-tls yes",
                                    "-e", 'expect {"action": "login"}', "-e", 'send {"status": "ok"}',
                                    "-e", "close"])
        ctx = ssl.create_default_context(cafile=self.pki["ca"])
        raw = socket.create_connection(("127.0.0.1", sp.port()), timeout=10)
        c = ctx.wrap_socket(raw, server_hostname="localhost", suppress_ragged_eofs=False)
        self.addCleanup(c.close)
        c.sendall(b'{"action": "login"}\n')
        self.assertEqual(c.recv(100), b'{"status": "ok"}\n')
        self.assertEqual(c.recv(100), b"")   # a clean TLS end, not a torn connection
        self.assertEqual(sp.finish()[0], 0)

    def test_expect_handshake_failure(self):
        other_ca = certs.make_ca(self.tmp, "other")[0]
        for name, cafile, status in [("client refuses the certificate", other_ca, 0),
                                     ("handshake succeeds", self.pki["ca"], 1)]:
            with self.subTest(name):
                sp = ScriptedProcess(self, ["--listen", "0", "--cert", self.pki["cert"],
                                            "--key", self.pki["key"], "-e", "expect-handshake-failure"])
                raw = socket.create_connection(("127.0.0.1", sp.port()), timeout=10)
                try:
                    ssl.create_default_context(cafile=cafile).wrap_socket(
                        raw, server_hostname="localhost").close()
                except ssl.SSLCertVerificationError:
                    raw.close()
                code, lines = sp.finish()
                self.assertEqual(code, status, lines)

    def test_wrong_sni_fails(self):
        sp = ScriptedProcess(self, ["--listen", "0", "--cert", self.pki["cert"], "--key", self.pki["key"],
                                    "-e", "expect-sni localhost"])
        ctx = ssl.create_default_context(cafile=self.pki["ca"])
        ctx.check_hostname = False
        raw = socket.create_connection(("127.0.0.1", sp.port()), timeout=10)
        c = ctx.wrap_socket(raw, server_hostname="other.test")
        self.addCleanup(c.close)
        code, lines = sp.finish()
        self.assertEqual(code, 1)
        self.assertRegex(lines[-1], r"expected server name 'localhost', got 'other.test'")


class ScriptedClientTest(unittest.TestCase):
    def test_client_role_against_the_server(self):
        config = zelvo_server.Config(port=0, host="127.0.0.1", accounts=None)
        with ServerThread(config, accounts=support.seeded_store()) as server:
            sp = ScriptedProcess(self, ["--connect", "127.0.0.1:%d" % server.port], "\n".join([
                'send {"action": "login", "user": "bob", "pass": "bob-pw"}',
                'expect {"status": "ok"}',
                'expect {"action": "contact_list", "contacts": [{"user": "alice", "online": false}]}',
                'send {"action": "server_info"}',
                'expect {"action": "server_info_response", "total_users": 4}',
            ]))
            code, lines = sp.finish()
        self.assertEqual((code, lines[-1]), (0, "script done"))


class UnescapeTest(unittest.TestCase):
    def test_escapes(self):
        self.assertEqual(unescape(r"a\n\r\t\\\x00\xffz\q\x4"), b"a\n\r\t\\\x00\xffz\\q\\x4")
        self.assertEqual(unescape("\u00e9"), "\u00e9".encode("utf-8"))


if __name__ == "__main__":
    unittest.main()
