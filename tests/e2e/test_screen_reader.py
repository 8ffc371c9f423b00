#!/usr/bin/env python3
"""What a blind user hears: Orca itself reads the real client on the test
desktop (with its window manager) against the reference server.

One row per window and key: the window that has the focus, the key pressed
there, and an utterance Orca must speak after it (a whole utterance, as Orca
writes it, without its final full stop), or several in the order spoken. The rows run in order, as one
user's tour through every window; a new window joins with its rows.
"""

import collections
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import (Client, keys, type_text, wait_until, wait_window,  # noqa: E402
                     window_title, xdotool)
from screen_reader import Orca  # noqa: E402

LOGIN = "Login"
MAIN = "Zelvo Messenger \u2013 alice"

# alice has bob and carol, whom she blocked.
ACCOUNTS = {"users": [
    {"user": "alice", "pass": "alice-password", "email": "alice@example.com", "admin": True,
     "contacts": ["bob", {"user": "carol", "blocked": True}]},
    {"user": "bob", "pass": "bob-password", "email": "bob@example.com", "contacts": ["alice"]},
    {"user": "carol", "pass": "carol-password", "email": "carol@example.com", "contacts": []},
]}

Row = collections.namedtuple("Row", "window key says")
Type = collections.namedtuple("Type", "window text")  # typing between rows; nothing is checked

TOUR = [
    # The login dialog opens with the focus in the user name.
    Type(LOGIN, "alice"),
    Row(LOGIN, "Tab", ("Password panel", "Password password text")),
    Row(LOGIN, "Tab", "Remember me check box not checked"),
    Row(LOGIN, "alt+u", "Username text"),
    Row(LOGIN, "alt+p", "Password password text"),
    Row(LOGIN, "alt+l", "Username and password cannot be empty"),
    Row("Login Error", "Return", "Login dialog"),
    Row(LOGIN, "alt+c", "Create New Account dialog"),
    Row("Create New Account", "Tab", "Email (Optional but recommended) text"),
    Row("Create New Account", "Escape", "Login dialog"),
    Row(LOGIN, "alt+f", "Reset Password dialog"),
    Row("Reset Password", "Escape", "Login dialog"),  # as Cancel would, though it has no Cancel button
    # The focus comes back to where it was, often the password field itself,
    # where Alt+P would move nothing: go to the user name first.
    Row(LOGIN, "alt+u", "Username text"),
    Row(LOGIN, "alt+p", "Password password text"),
    Type(LOGIN, "alice-password\n"),
    # The main window opens with the focus in the search field.
    # Tab into the list selects the row under the cursor, the first here.
    Row(MAIN, "Tab", ("Contacts", "bob")),
    Row(MAIN, "Down", "blocked"),  # carol, grey
    Row(MAIN, "Tab", "Unblock push button"),
    Row(MAIN, "alt+a", "Enter the username of the contact you wish to add: text"),
    Row("Add Contact", "Escape", MAIN + " frame"),
    Row(MAIN, "alt+i", "Server Information dialog"),
    Row("Server Information", "Escape", MAIN + " frame"),
    Row(MAIN, "alt+u", "Preset combo box"),
    Row("Set Status", "Escape", MAIN + " frame"),
    Row(MAIN, "alt+v", "Enter command (e.g., /create user pass) text"),
    Row("Server Side Commands", "Escape", MAIN + " frame"),
    Row(MAIN, "alt+h", "Search contacts: text"),
    Row(MAIN, "Tab", "Contacts"),
    Row(MAIN, "alt+s", "Type message (Shift+Enter for newline) text"),
    Row("Chat with carol", "Escape", MAIN + " frame"),
]


def active_title():
    out = xdotool("getactivewindow", check=False).strip()
    return window_title(int(out)) if out.isdigit() else None


def spoken(utterance):
    return utterance.strip().rstrip(".").strip()


class ScreenReader(unittest.TestCase):
    def setUp(self):
        folder = desktop.start_server(self, seed=ACCOUNTS)
        # Orca first: a program started afterwards tells it everything from its first window on.
        self.orca = Orca(os.path.join(folder, "orca"))
        self.addCleanup(self.orca.stop)
        self.orca.start()
        self.client = Client(os.path.join(folder, "client"), self.server.port, self.pki["ca"])
        self.addCleanup(self.client.stop)

    def test_what_orca_says_in_every_window(self):
        client = self.client.start()
        wait_window(LOGIN, client.pid)
        for number, row in enumerate(TOUR, 1):
            where = "row %d, %r" % (number, row)
            # The window manager gives the focus to each window as it opens
            # and back to its owner when it closes.
            wait_until("the focus in %r for %s" % (row.window, where), lambda: active_title() == row.window)
            if isinstance(row, Type):
                type_text(row.text)
                continue
            start = self.orca.mark()
            keys(row.key)
            for says in (row.says,) if isinstance(row.says, str) else row.says:
                start = self.orca.wait_for(lambda said: spoken(said) == says, start, "%r (%s)" % (says, where)) + 1
        self.assertIsNone(client.proc.poll(), "the client is still running")


if __name__ == "__main__":
    unittest.main()
