"""run_local.sh with a stand-in client that logs in the way the real one does."""

import os
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import support
from harness import ReservedPort

RUN_LOCAL = os.path.join(support.DEVSERVER, "run_local.sh")

# Reads client.conf from its working directory, connects with TLS verified
# against the configured CA and host, logs in as alice, asks the release
# service for the latest release as the real client would and records what
# it saw.
FAKE_CLIENT = r'''#!%(python)s
import configparser, json, os, socket, ssl, sys, urllib.request
try:
    request = urllib.request.Request(
        "http://127.0.0.1:" + os.environ["ZELVO_RELEASE_PORT"] + "/repos/Quorvex/ZelvoMessenger/releases/latest",
        headers={"User-Agent": "ZelvoMessenger/v2026-alpha14", "Accept": "application/vnd.github+json"})
    with urllib.request.urlopen(request, timeout=10) as reply:
        latest = json.load(reply)["tag_name"]
except Exception as e:
    latest = "failed: " + str(e)
conf = configparser.ConfigParser(interpolation=None)
conf.read("client.conf")
s = conf["server"]
ctx = ssl.create_default_context(cafile=s["cafile"])
raw = socket.create_connection((s["host"], int(s["port"])), timeout=10)
tls = ctx.wrap_socket(raw, server_hostname=s["host"])
tls.sendall(b'{"action": "login", "user": "alice", "pass": "alice-password"}\n')
data = b""
while data.count(b"\n") < 2:
    chunk = tls.recv(65536)
    if not chunk:
        break
    data += chunk
with open(sys.argv[1], "w") as f:
    json.dump({"cwd": os.getcwd(), "args": sys.argv[2:], "sounds": os.path.realpath("sounds"),
               "lines": data.decode().splitlines(), "port": int(s["port"]),
               "server_pid": int(open("server.pid").read()), "home": os.environ.get("HOME"),
               "config": os.environ.get("XDG_CONFIG_HOME"), "latest": latest}, f)
sys.exit(3)
'''


class RunLocalTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.client = os.path.join(self.tmp, "fake client")
        with open(self.client, "w") as f:
            f.write(FAKE_CLIENT % {"python": sys.executable})
        os.chmod(self.client, 0o755)
        self.run_dir = os.path.join(self.tmp, "run")

    def release_port(self):
        """A port for the release service, held by the test until the service takes it."""
        reserved = ReservedPort()
        self.addCleanup(reserved.close)
        return reserved.port

    def run_once(self, port=0, options=(), release_port=None):
        result = os.path.join(self.tmp, "result.json")
        env = dict(os.environ, ZELVO_RUN_DIR=self.run_dir, PYTHON=sys.executable, ZELVO_PORT=str(port),
                   ZELVO_RELEASE_PORT=str(release_port or self.release_port()))
        res = subprocess.run([RUN_LOCAL, *options, self.client, result, "--flag"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        with open(result) as f:
            import json
            return res, json.load(f)

    def test_certificates_config_server_and_cleanup(self):
        res, seen = self.run_once()
        self.assertEqual(res.returncode, 3, res.stdout)   # the client's own status
        self.assertEqual(seen["cwd"], os.path.realpath(self.run_dir))
        self.assertEqual(seen["args"], ["--flag"])
        self.assertEqual(seen["sounds"], os.path.join(os.path.dirname(support.DEVSERVER), "sounds"))
        self.assertEqual(seen["lines"][0], '{"status": "ok"}')
        self.assertIn('"user": "bob"', seen["lines"][1])
        self.assertFalse(os.path.exists(os.path.join(self.run_dir, "ca.key")))
        self.assertEqual(support.read_text(os.path.join(self.run_dir, ".gitignore")), "*\n")
        self.assertIn("listening on %d" % seen["port"], res.stdout)
        # The server is gone once the client has exited.
        with self.assertRaises(ProcessLookupError):
            os.kill(seen["server_pid"], 0)
        self.assertIn("Shutting down", res.stdout)
        # The release service answers with the client's own version.
        self.assertEqual(seen["latest"], "v2026-alpha14")

        # Second run: certificates are kept; a taken port gives way to a free one.
        ca = support.read_text(os.path.join(self.run_dir, "ca.pem"))
        busy = socket.socket()
        self.addCleanup(busy.close)
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        res, seen = self.run_once(busy.getsockname()[1])
        self.assertEqual(res.returncode, 3, res.stdout)
        self.assertNotEqual(seen["port"], busy.getsockname()[1])
        self.assertEqual(support.read_text(os.path.join(self.run_dir, "ca.pem")), ca)
        self.assertEqual(seen["lines"][0], '{"status": "ok"}')

    def test_offer_update_makes_the_release_service_offer_a_newer_release(self):
        res, seen = self.run_once(options=["--offer-update"])
        self.assertEqual(res.returncode, 3, res.stdout)
        self.assertEqual(seen["args"], ["--flag"])
        self.assertEqual(seen["latest"], "v2026-alpha15")
        self.assertIn("offering a newer release", res.stdout)

    def test_an_unknown_option_is_refused(self):
        res = subprocess.run([RUN_LOCAL, "--offer-updates", self.client], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, timeout=60,
                             env=dict(os.environ, ZELVO_RUN_DIR=self.run_dir))
        self.assertEqual(res.returncode, 2)
        self.assertIn("unknown option: --offer-updates", res.stdout)
        self.assertFalse(os.path.exists(self.run_dir))

    def test_a_second_run_joins_the_running_server(self):
        # The first client stays up until told to go; a second run meanwhile
        # must reach the same server and leave it running for its owner.
        holder = os.path.join(self.tmp, "holding client")
        release = os.path.join(self.tmp, "release")
        with open(holder, "w") as f:
            f.write("#!/bin/sh\ncat server.port > \"$1\"\n"
                    "while [ ! -e %s ]; do sleep 0.05; done\n" % shlex.quote(release))
        os.chmod(holder, 0o755)
        held_port = os.path.join(self.tmp, "held.port")
        release_port = self.release_port()
        env = dict(os.environ, ZELVO_RUN_DIR=self.run_dir, PYTHON=sys.executable, ZELVO_PORT="0",
                   ZELVO_RELEASE_PORT=str(release_port))
        first = subprocess.Popen([RUN_LOCAL, holder, held_port], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.STDOUT)
        self.addCleanup(first.wait, 60)
        self.addCleanup(lambda: open(release, "w").close())
        deadline = time.monotonic() + 60
        while not (os.path.exists(held_port) and support.read_text(held_port).strip()):
            self.assertLess(time.monotonic(), deadline, "the first client did not start")
            self.assertIsNone(first.poll())
            time.sleep(0.05)
        port = int(support.read_text(held_port))

        # --offer-update cannot change the running server's answers; it says so.
        res, seen = self.run_once(options=["--offer-update"], release_port=release_port)
        self.assertEqual(res.returncode, 3, res.stdout)
        self.assertEqual(seen["port"], port)
        self.assertEqual(seen["latest"], "v2026-alpha14")
        self.assertIn("--offer-update is for the first client", res.stdout)
        self.assertEqual(seen["lines"][0], '{"status": "ok"}')
        # The client runs once per home: the second one has a home of its own.
        self.assertNotEqual(seen["home"], os.environ.get("HOME"))
        self.assertTrue(seen["config"].startswith(seen["home"]))
        os.kill(seen["server_pid"], 0)  # still running: the first run owns it

        open(release, "w").close()
        self.assertEqual(first.wait(60), 0)
        with self.assertRaises(ProcessLookupError):
            os.kill(seen["server_pid"], 0)


if __name__ == "__main__":
    unittest.main()
