"""Account store of the chat server: one JSON file, rewritten whole.

Passwords and one-time codes are kept only as salted hashes (scrypt, or
PBKDF2 where this Python's OpenSSL lacks scrypt).
"""

import base64
import hashlib
import hmac
import json
import os
import secrets
import tempfile
import time

CODE_LIFETIME = 15 * 60
CODE_ATTEMPTS = 5
MAX_NAME_LENGTH = 32

_SCRYPT = {"n": 2 ** 14, "r": 8, "p": 1}
_PBKDF2_ROUNDS = 200_000


def _b64(data):
    return base64.b64encode(data).decode("ascii")


def hash_secret(secret):
    """A self-describing hash record for a password or code."""
    salt = os.urandom(16)
    raw = secret.encode("utf-8")
    try:
        digest = hashlib.scrypt(raw, salt=salt, dklen=32, **_SCRYPT)
        return {"alg": "scrypt", "salt": _b64(salt), "hash": _b64(digest), **_SCRYPT}
    except (AttributeError, ValueError):
        digest = hashlib.pbkdf2_hmac("sha256", raw, salt, _PBKDF2_ROUNDS)
        return {"alg": "pbkdf2-sha256", "salt": _b64(salt), "hash": _b64(digest),
                "rounds": _PBKDF2_ROUNDS}


def check_secret(secret, record):
    if not isinstance(record, dict):
        return False
    try:
        salt = base64.b64decode(record["salt"])
        expected = base64.b64decode(record["hash"])
        raw = secret.encode("utf-8")
        if record["alg"] == "scrypt":
            digest = hashlib.scrypt(raw, salt=salt, dklen=len(expected),
                                    n=record["n"], r=record["r"], p=record["p"])
        elif record["alg"] == "pbkdf2-sha256":
            digest = hashlib.pbkdf2_hmac("sha256", raw, salt, record["rounds"])
        else:
            return False
    except (KeyError, TypeError, ValueError):
        return False
    return hmac.compare_digest(digest, expected)


def new_code():
    return "%06d" % secrets.randbelow(1_000_000)


def name_problem(name):
    """Why `name` cannot be a user name, or None."""
    if not isinstance(name, str) or not name.strip():
        return "Username cannot be blank."
    if len(name) > MAX_NAME_LENGTH:
        return "Username must be at most %d characters." % MAX_NAME_LENGTH
    if any(c.isspace() or not c.isprintable() for c in name):
        return "Username cannot contain spaces or control characters."
    if any(c in name for c in "/\\@"):
        return "Username cannot contain '/', '\\' or '@'."
    return None


class AccountStore:
    """Users by exact name.  `path` None keeps everything in memory."""

    def __init__(self, path=None, clock=time.time):
        self.path = path
        self.clock = clock
        self.users = {}
        if path and os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
            users = data.get("users", {}) if isinstance(data, dict) else {}
            if not isinstance(users, dict):
                raise ValueError("%s: 'users' is not an object" % path)
            self.users = users
            for rec in self.users.values():
                rec.setdefault("contacts", [])

    # -- persistence -------------------------------------------------------

    def save(self):
        if not self.path:
            return
        folder = os.path.dirname(os.path.abspath(self.path))
        fd, tmp = tempfile.mkstemp(prefix=".accounts-", dir=folder)
        try:
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                json.dump({"users": self.users}, f, indent=1, ensure_ascii=False)
                f.write("\n")
            os.replace(tmp, self.path)
        except BaseException:
            try:
                os.unlink(tmp)
            except OSError:
                pass
            raise

    # -- lookups -----------------------------------------------------------

    def get(self, name):
        """The record of an active (verified) account, or None."""
        if not isinstance(name, str):
            return None
        rec = self.users.get(name)
        if rec is None or not rec.get("verified", True):
            return None
        return rec

    def exists(self, name):
        return self.get(name) is not None

    def names(self):
        return [n for n in self.users if self.exists(n)]

    def find(self, identifier):
        """The account named by a user name or an e-mail address."""
        if not isinstance(identifier, str) or not identifier:
            return None
        if self.exists(identifier):
            return identifier
        wanted = identifier.casefold()
        for name, rec in self.users.items():
            email = rec.get("email") or ""
            if email and email.casefold() == wanted and self.exists(name):
                return name
        return None

    def _taken(self, name):
        folded = name.casefold()
        now = self.clock()
        for other, rec in self.users.items():
            if other.casefold() != folded:
                continue
            pending = rec.get("verify")
            if rec.get("verified", True) or (pending and pending["expires"] > now):
                return True
        return False

    # -- account life ------------------------------------------------------

    def create(self, name, password, email="", admin=False, verified=True):
        """Create an account; returns (ok, reason, code).

        An unverified account carries a one-time code (returned once, stored
        hashed) and cannot log in until it is verified.
        """
        problem = name_problem(name)
        if problem:
            return False, problem, None
        if not isinstance(password, str) or not password:
            return False, "Password cannot be blank.", None
        email = email if isinstance(email, str) else ""
        email = email.strip()
        if email and ("@" not in email or any(c.isspace() for c in email)):
            return False, "Invalid email address.", None
        if self._taken(name):
            return False, "Username already taken.", None
        if email and any((r.get("email") or "").casefold() == email.casefold()
                         for n, r in self.users.items() if self.exists(n)):
            return False, "Email address already in use.", None
        # An expired pending registration of the same name gives way.
        for other in [n for n in self.users if n.casefold() == name.casefold()]:
            del self.users[other]
        rec = {"password": hash_secret(password), "email": email,
               "is_admin": bool(admin), "banned": False, "contacts": [],
               "created": int(self.clock())}
        code = None
        if not verified:
            code = new_code()
            rec["verified"] = False
            rec["verify"] = self._code_record(code)
        self.users[name] = rec
        self.save()
        return True, None, code

    def _code_record(self, code):
        return {"code": hash_secret(code), "expires": self.clock() + CODE_LIFETIME,
                "attempts": 0}

    def _use_code(self, holder, key, code):
        """Check a one-time code kept under holder[key]; consumes it on success."""
        pending = holder.get(key)
        if not pending or pending["expires"] <= self.clock():
            holder.pop(key, None)
            return False
        if not isinstance(code, str) or not check_secret(code, pending["code"]):
            pending["attempts"] += 1
            if pending["attempts"] >= CODE_ATTEMPTS:
                holder.pop(key, None)
            self.save()
            return False
        holder.pop(key, None)
        return True

    def verify(self, name, code):
        rec = self.users.get(name) if isinstance(name, str) else None
        if rec is None or rec.get("verified", True):
            return False, "Invalid verification code."
        if not self._use_code(rec, "verify", code):
            return False, "Invalid verification code."
        rec.pop("verified", None)
        self.save()
        return True, None

    def start_reset(self, name):
        """A new reset code for an existing account (stored hashed)."""
        code = new_code()
        self.users[name]["reset"] = self._code_record(code)
        self.save()
        return code

    def finish_reset(self, identifier, code, new_password):
        name = self.find(identifier)
        if name is None:
            return False, "Invalid or expired reset code."
        if not isinstance(new_password, str) or not new_password:
            return False, "Password cannot be blank."
        if not self._use_code(self.users[name], "reset", code):
            return False, "Invalid or expired reset code."
        self.users[name]["password"] = hash_secret(new_password)
        self.save()
        return True, None

    def check_login(self, name, password):
        """None when the credentials are right, else the refusal text."""
        rec = self.users.get(name) if isinstance(name, str) else None
        if rec is None or not isinstance(password, str) \
                or not check_secret(password, rec.get("password")):
            return "Invalid username or password."
        if not rec.get("verified", True):
            return "Account not verified."
        if rec.get("banned"):
            return "This account has been banned."
        return None

    def set_flag(self, name, flag, value):
        self.users[name][flag] = bool(value)
        self.save()

    def set_password(self, name, password):
        self.users[name]["password"] = hash_secret(password)
        self.save()

    # -- contacts ----------------------------------------------------------

    def contacts(self, name):
        """The contact entries of `name`, in order: {"user", "blocked"}."""
        rec = self.get(name)
        return [c for c in rec["contacts"] if self.exists(c["user"])] if rec else []

    def contact_entry(self, owner, other):
        rec = self.users.get(owner)
        for c in rec["contacts"] if rec else []:
            if c["user"] == other:
                return c
        return None

    def add_contact(self, owner, other, blocked=0):
        if self.contact_entry(owner, other) is None:
            self.users[owner]["contacts"].append({"user": other, "blocked": int(bool(blocked))})
            self.save()

    def remove_contact(self, owner, other):
        rec = self.users[owner]
        before = len(rec["contacts"])
        rec["contacts"] = [c for c in rec["contacts"] if c["user"] != other]
        if len(rec["contacts"]) != before:
            self.save()

    def set_blocked(self, owner, other, blocked):
        entry = self.contact_entry(owner, other)
        if entry is None:
            return False
        entry["blocked"] = int(bool(blocked))
        self.save()
        return True

    def has_blocked(self, owner, other):
        entry = self.contact_entry(owner, other)
        return bool(entry and entry.get("blocked"))

    def watchers(self, name):
        """Users that have `name` among their contacts."""
        return [n for n, rec in self.users.items()
                if self.exists(n) and any(c["user"] == name for c in rec["contacts"])]
