"""Shared fixtures of the reference server's tests."""

import copy
import os
import sys
import unittest

DEVSERVER = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if DEVSERVER not in sys.path:
    sys.path.insert(0, DEVSERVER)

import wire  # noqa: E402,F401
import zelvo_server  # noqa: E402
from accounts import AccountStore  # noqa: E402
from harness import ServerThread  # noqa: E402
from scripted import ScriptedPeer  # noqa: E402

# alice is an administrator; alice and bob have each other, carol knows nobody.
SEED = {"users": [
    {"user": "alice", "pass": "alice-pw", "email": "alice@example.com", "admin": True,
     "contacts": ["bob", "carol"]},
    {"user": "bob", "pass": "bob-pw", "email": "bob@example.com", "contacts": ["alice"]},
    {"user": "carol", "pass": "carol-pw", "contacts": []},
    {"user": "mallory", "pass": "mallory-pw", "banned": True},
]}
PASSWORDS = {u["user"]: u["pass"] for u in SEED["users"]}

_seeded_users = None


def seeded_store():
    """A fresh in-memory store holding SEED (hashed once per test run)."""
    global _seeded_users
    if _seeded_users is None:
        store = AccountStore(None)
        zelvo_server.apply_seed(store, SEED)
        _seeded_users = store.users
    store = AccountStore(None)
    store.users = copy.deepcopy(_seeded_users)
    return store


class ServerTestCase(unittest.TestCase):
    """A reference server on a loopback port for each test, with SEED loaded."""

    settings = {}
    timeout = 10.0

    def setUp(self):
        config = zelvo_server.Config(port=0, host="127.0.0.1", accounts=None, **self.settings)
        self.server = ServerThread(config, accounts=seeded_store()).start()
        self.addCleanup(self.server.stop)

    def connect(self):
        peer = ScriptedPeer(connect=("127.0.0.1", self.server.port), timeout=self.timeout)
        self.addCleanup(peer.shutdown)
        peer.connect()
        return peer

    def login(self, user, password=None):
        """A logged-in peer, positioned after its contact_list; also returns the list."""
        peer = self.connect()
        peer.send({"action": "login", "user": user, "pass": password or PASSWORDS[user]})
        peer.expect({"status": "ok"})
        contacts = peer.expect({"action": "contact_list"})["contacts"]
        return peer, contacts

    def request(self, message):
        """One one-shot request: its reply, after checking the server then closed."""
        peer = self.connect()
        peer.send(message)
        line = peer.readline()
        self.assertIsNotNone(line, "no reply to %r" % message)
        peer.expect_eof()
        import json
        return json.loads(line)

    def sync(self, *peers):
        """Make sure everything each peer sent was handled, and nothing else came in between."""
        for peer in peers:
            peer.send({"action": "server_info"})
            peer.expect({"action": "server_info_response"})

    def server_logs(self):
        return list(self.server.logs)


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()
