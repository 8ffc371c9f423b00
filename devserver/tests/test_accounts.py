"""The account file: hashed secrets, codes, persistence."""

import json
import os
import tempfile
import unittest

import support
import accounts
from accounts import AccountStore


class Clock:
    def __init__(self):
        self.now = 1_000_000.0

    def __call__(self):
        return self.now


class AccountFileTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.path = os.path.join(self.dir.name, "accounts.json")

    def test_secrets_never_reach_the_file_in_the_clear(self):
        store = AccountStore(self.path)
        ok, _, code = store.create("alice", "s3cret-password", "alice@example.com", verified=False)
        self.assertTrue(ok)
        store.start_reset("alice")
        text = support.read_text(self.path)
        self.assertNotIn("s3cret-password", text)
        self.assertNotIn('"%s"' % code, text)
        self.assertEqual(json.loads(text)["users"]["alice"]["password"]["alg"], "scrypt")

    def test_everything_survives_a_reload(self):
        store = AccountStore(self.path)
        store.create("alice", "pw", admin=True)
        store.create("bob", "pw2")
        store.add_contact("alice", "bob")
        store.set_blocked("alice", "bob", True)
        store.set_flag("bob", "banned", True)
        again = AccountStore(self.path)
        self.assertIsNone(again.check_login("alice", "pw"))
        self.assertEqual(again.check_login("bob", "pw2"), "This account has been banned.")
        self.assertTrue(again.get("alice")["is_admin"])
        self.assertEqual(again.contacts("alice"), [{"user": "bob", "blocked": 1}])
        self.assertEqual(again.watchers("bob"), ["alice"])

    def test_pbkdf2_records_still_check(self):
        record = accounts.hash_secret("pw")
        record_pbkdf2 = {"alg": "pbkdf2-sha256", "salt": record["salt"], "rounds": 1000}
        import base64
        import hashlib
        record_pbkdf2["hash"] = base64.b64encode(hashlib.pbkdf2_hmac(
            "sha256", b"pw", base64.b64decode(record["salt"]), 1000)).decode()
        self.assertTrue(accounts.check_secret("pw", record_pbkdf2))
        self.assertFalse(accounts.check_secret("pW", record_pbkdf2))
        self.assertFalse(accounts.check_secret("pw", {"alg": "md5", "salt": "", "hash": ""}))


class CodeTest(unittest.TestCase):
    def setUp(self):
        self.clock = Clock()
        self.store = AccountStore(None, clock=self.clock)

    def test_verification_code_expires_and_frees_the_name(self):
        _, _, code = self.store.create("erin", "pw", "erin@example.com", verified=False)
        self.clock.now += accounts.CODE_LIFETIME + 1
        self.assertEqual(self.store.verify("erin", code), (False, "Invalid verification code."))
        ok, _, _ = self.store.create("Erin", "pw2")
        self.assertTrue(ok)
        self.assertEqual(self.store.names(), ["Erin"])

    def test_reset_code_resolves_user_name_or_email(self):
        self.store.create("bob", "old", "Bob@Example.com")
        for identifier in ("bob", "bob@example.COM"):
            with self.subTest(identifier):
                code = self.store.start_reset("bob")
                self.assertEqual(self.store.finish_reset(identifier, code, "new-" + identifier), (True, None))
                self.assertIsNone(self.store.check_login("bob", "new-" + identifier))

    def test_a_new_reset_code_replaces_the_old_one(self):
        self.store.create("bob", "old")
        first = self.store.start_reset("bob")
        second = self.store.start_reset("bob")
        if first != second:
            self.assertFalse(self.store.finish_reset("bob", first, "x")[0])
        self.assertTrue(self.store.finish_reset("bob", second, "x")[0])


if __name__ == "__main__":
    unittest.main()
