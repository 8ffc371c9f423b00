#!/usr/bin/env python3
"""What a blind user hears: Orca itself reads the real client on the test
desktop (with its window manager) against the reference server.

One row per window and key: the window that has the focus, the key pressed
there, and an utterance Orca must speak after it (a whole utterance, as Orca
writes it, without its final full stop), or several in the order spoken. The rows run in order, as one
user's tour through every window; a new window joins with its rows.
"""

import base64
import collections
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import (Client, key_repeat, type_text, wait_until, wait_window,  # noqa: E402
                     window_title, xdotool)
from screen_reader import Orca  # noqa: E402
from scripted import ScriptedPeer  # noqa: E402

LOGIN = "Login"
MAIN = "Zelvo Messenger \u2013 alice"

# alice has bob and carol, whom she blocked.
ACCOUNTS = {"users": [
    {"user": "alice", "pass": "alice-password", "email": "alice@example.com", "admin": True,
     "contacts": ["bob", {"user": "carol", "blocked": True}]},
    {"user": "bob", "pass": "bob-password", "email": "bob@example.com", "contacts": ["alice"]},
    {"user": "carol", "pass": "carol-password", "email": "carol@example.com", "contacts": []},
]}

# `never`: utterances that must not come while the row is answered (a line
# said again as new).
Row = collections.namedtuple("Row", "window key says never", defaults=((),))
Type = collections.namedtuple("Type", "window text")  # typing between rows; nothing is checked
# Something that happens elsewhere (bob, on the server) while the window
# keeps the focus: `action` names a method of the test; Orca must say `says`.
Do = collections.namedtuple("Do", "window action says")

# The file bob sends, and the rate at which the server passes it on: its
# line takes about three seconds to arrive.
FILE_DATA = bytes(range(256)) * 2400
RELAY_RATE = 300000

LONG_MESSAGE = " ".join(["Here is a long message that a column cannot show whole, sentence %d." % n
                         for n in range(1, 6)])

LINK = "https://example.com/news"

# alice's saved history with bob: one day, one entry.
HISTORY_DAY = "Monday, December 14th, 2026"

TOUR = [
    # The login dialog opens with the focus in the user name.
    Type(LOGIN, "alice"),
    Row(LOGIN, "Tab", ("Password panel", "Password password text")),
    Row(LOGIN, "Tab", "Remember me check box not checked"),
    Row(LOGIN, "alt+u", "Username text"),
    Row(LOGIN, "alt+p", "Password password text"),
    # A box is spoken with its title.
    Row(LOGIN, "alt+l", ("alert Login Error", "Username and password cannot be empty")),
    Row("Login Error", "Return", "Login dialog"),
    Row(LOGIN, "alt+c", "Create New Account dialog"),
    Row("Create New Account", "Tab", "Email (Optional but recommended) text"),
    Row("Create New Account", "Escape", "Login dialog"),
    Row(LOGIN, "alt+f", "Reset Password dialog"),
    Row("Reset Password", "Escape", "Login dialog"),  # as Cancel would, though it has no Cancel button
    # Enter in the identifier field sends the request; in the code or the
    # new password field, the reset; Escape closes the dialog at step 2 too.
    Row(LOGIN, "alt+f", "Reset Password dialog"),
    Type("Reset Password", "alice"),
    Row("Reset Password", "Return", ("alert Code Sent", "If that account exists, a code has been sent")),
    Row("Code Sent", "Return", ("Reset Password dialog", "Enter Reset Code: text")),
    Type("Reset Password", "000000"),
    Row("Reset Password", "Tab", "New Password: password text"),
    Type("Reset Password", "new-password"),
    Row("Reset Password", "Return", ("alert Failed", "Invalid or expired reset code")),
    Row("Failed", "Return", "Reset Password dialog"),
    Row("Reset Password", "Escape", "Login dialog"),
    # The focus comes back to where it was, often the password field itself,
    # where Alt+P would move nothing: go to the user name first.
    Row(LOGIN, "alt+u", "Username text"),
    Row(LOGIN, "alt+p", "Password password text"),
    Type(LOGIN, "alice-password"),
    # The main window opens with the focus in the search field. A user hears
    # it before pressing the next key (a key pressed while Orca still
    # presents the new window leaves the list unspoken).
    Row(LOGIN, "Return", MAIN + " frame"),
    # Tab into the list selects the row under the cursor, the first here.
    Row(MAIN, "Tab", ("Contacts", "bob", "offline")),
    Row(MAIN, "Down", "blocked"),  # carol, grey
    Row(MAIN, "Tab", "Unblock push button"),
    Row(MAIN, "alt+a", "Enter the username of the contact you wish to add: text"),
    Row("Add Contact", "Escape", MAIN + " frame"),
    Row(MAIN, "alt+i", "Server Information dialog"),
    Row("Server Information", "Escape", MAIN + " frame"),
    # Set Status opens with the focus in its choice: Down picks, Enter applies.
    Row(MAIN, "alt+u", "Preset combo box"),
    Row("Set Status", "Down", "offline"),
    Row("Set Status", "Down", "busy"),
    Row("Set Status", "Return", MAIN + " frame"),
    # The console's replies and its own error row are spoken.
    Row(MAIN, "alt+v", "Enter command (e.g., /create user pass) text"),
    Type("Server Side Commands", "/online"),
    Row("Server Side Commands", "Return", "notification Online: alice"),
    Type("Server Side Commands", "online"),
    Row("Server Side Commands", "Return", "notification Error: Commands must start with /"),
    Row("Server Side Commands", "Escape", MAIN + " frame"),
    # Once typing pauses, the search says how many contacts match.
    Row(MAIN, "alt+h", "Search contacts: text"),
    Type(MAIN, "o"),
    Do(MAIN, "nothing", "notification 2 contacts"),
    Row(MAIN, "Tab", "Contacts"),
    Row(MAIN, "alt+s", "Type message (Shift+Enter for newline) text"),
    Row("Chat with carol", "Escape", MAIN + " frame"),
    # The selection stays on bob while his presence changes: Enter starts a
    # chat with him.
    Row(MAIN, "Up", ("bob", "offline")),
    Do(MAIN, "bob_logs_in", "notification bob is online"),
    Row(MAIN, "Return", "Chat with bob dialog"),
    Row("Chat with bob", "Escape", (MAIN + " frame", "bob", "online")),
    # alice types to carol while bob's messages arrive: each is spoken, and
    # the focus stays in carol's window.
    Row(MAIN, "Down", "blocked"),
    Row(MAIN, "Return", "Chat with carol dialog"),
    Type("Chat with carol", "draft"),
    Do("Chat with carol", "bob_says_second_message", "notification bob: second message"),
    Do("Chat with carol", "bob_says_a_long_message", "notification bob: " + LONG_MESSAGE.rstrip(".")),
    Row("Chat with carol", "shift+Tab", "Save chat history check box not checked"),
    # Closed, carol's window gives the focus to bob's, in its list.
    Row("Chat with carol", "Escape", ("Chat with bob dialog", "Conversation")),
    # The long message read whole: its row (every cell in full), then the
    # field under the list, which shows the row line by line.
    Row("Chat with bob", "End", ("bob", LONG_MESSAGE.rstrip("."), "Tuesday, December 15th, 2026 at 4:05 PM")),
    Row("Chat with bob", "Tab", ("Selected row: read only text", "Sender: bob")),
    Do("Chat with bob", "bob_says_third_message", "notification bob: third message"),
    Row("Chat with bob", "Escape", (MAIN + " frame", "Contacts", "carol")),
    # Opened again, bob's window says nothing it said before.
    Row(MAIN, "Up", ("bob", "online")),
    Row(MAIN, "Return", "Chat with bob dialog", never=("notification bob: third message",)),
    # Alt+1 ... Alt+9 say the newest rows, the first the newest; the focus
    # stays in the input.
    Row("Chat with bob", "alt+1", "notification bob: third message, Dec 15, 4:05 PM"),
    Row("Chat with bob", "alt+9", "notification No message 9"),
    # Find: the newest row with the text is selected and said; Shift+F3 from
    # the newest row and F3 from the oldest go round; a text no row holds is
    # said; Escape goes back to the input.
    Row("Chat with bob", "control+f", "Find: text"),
    Row("Chat with bob", "s", "notification bob: third message, Dec 15, 4:05 PM"),
    Row("Chat with bob", "shift+F3", "notification Wrapped"),
    Row("Chat with bob", "F3", "notification Wrapped"),
    Row("Chat with bob", "q", "notification No match"),
    Row("Chat with bob", "Escape", "Type message (Shift+Enter for newline) text"),
    Row("Chat with bob", "Escape", (MAIN + " frame", "Contacts", "bob"), never=("notification bob: third message",)),
    # Ctrl+Tab between the shown chat windows: bob's, with the newest
    # message, then carol's, with none.
    Row(MAIN, "Down", "blocked"),
    Row(MAIN, "Return", "Chat with carol dialog"),
    Do("Chat with carol", "bob_says_fourth_message", "notification bob: fourth message"),
    Row("Chat with carol", "control+Tab", "Chat with bob dialog"),
    Row("Chat with bob", "control+Tab", "Chat with carol dialog"),
    Row("Chat with carol", "control+shift+Tab", "Chat with bob dialog"),
    Row("Chat with bob", "Escape", "Chat with carol dialog"),
    Row("Chat with carol", "Escape", MAIN + " frame"),
    Row(MAIN, "Up", ("bob", "online")),
    Row(MAIN, "Return", "Chat with bob dialog"),
    # A message with a link is said with it, and so is its row in the list
    # (Enter there would open the link: not pressed, no browser here).
    Do("Chat with bob", "bob_says_a_link", "notification bob: read " + LINK + ", link"),
    Row("Chat with bob", "shift+Tab", "Save chat history check box not checked"),
    Row("Chat with bob", "shift+Tab", "Selected row: read only text"),
    Row("Chat with bob", "shift+Tab", "Conversation"),
    Row("Chat with bob", "End", ("bob", "read " + LINK, "Tuesday, December 15th, 2026 at 4:05 PM, link")),
    # A file from bob: the question, then, while its long line arrives (the
    # server relays it slowly), each quarter of the way once.
    Do("Chat with bob", "bob_offers_a_file", ("alert File Transfer Request", "No push button")),
    Row("File Transfer Request", "Tab", "Yes push button"),
    Row("File Transfer Request", "Return", "Chat with bob dialog"),
    Do("Chat with bob", "bob_sends_the_file", tuple("notification Receiving 1 file from bob: %d%%" % quarter
                                                    for quarter in (25, 50, 75))),
    # The saved history with bob (a day file written before the tour): its
    # window opens on the newest entry; Up reaches the row of its day.
    Row("Chat with bob", "control+h", ("History with bob dialog", "History")),
    Row("History with bob", "Up", HISTORY_DAY),
    # Back in bob's chat window (its name comes with the line of the file
    # saved), in its list.
    Row("History with bob", "Escape", "Conversation"),
    Row("Chat with bob", "Escape", (MAIN + " frame", "Contacts", "bob")),
]


def active_title():
    out = xdotool("getactivewindow", check=False).strip()
    return window_title(int(out)) if out.isdigit() else None


def spoken(utterance):
    return utterance.strip().rstrip(".").strip()


class ScreenReader(unittest.TestCase):
    def setUp(self):
        folder = desktop.start_server(self, seed=ACCOUNTS, extra=("--relay-rate", str(RELAY_RATE)))
        # Orca first: a program started afterwards tells it everything from its first window on.
        self.orca = Orca(os.path.join(folder, "orca"))
        self.addCleanup(self.orca.stop)
        self.orca.start()
        # A held key must not repeat.
        key_repeat(False)
        self.addCleanup(key_repeat, True)
        self.held = None
        self.addCleanup(self.release_key)
        self.client = Client(os.path.join(folder, "client"), self.server.port, self.pki["ca"])
        self.addCleanup(self.client.stop)
        history = os.path.join(self.client.env["HOME"], "Documents", "ZelvoMessenger", "chats", "bob")
        os.makedirs(history)
        with open(os.path.join(history, "2026-12-14.txt"), "w", encoding="utf-8") as f:
            f.write("[%s at 4:05 PM] bob: from the saved history\n" % HISTORY_DAY)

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
            if isinstance(row, Do):
                getattr(self, row.action)()
            else:
                # The key stays down until Orca answers it, as a listening
                # user's finger does for a moment. Orca takes the active
                # window from each key it hears: a release that reached it
                # after the window manager had switched windows, but before
                # Orca heard of the switch, made it skip the new window's name.
                xdotool("keydown", row.key)
                self.held = row.key
            first = start
            for says in (row.says,) if isinstance(row.says, str) else row.says:
                start = self.orca.wait_for(lambda said: spoken(said) == says, start, "%r (%s)" % (says, where)) + 1
                self.release_key()
            heard = [spoken(said) for said in self.orca.said[first:start]]
            for never in getattr(row, "never", ()):
                self.assertNotIn(never, heard, where)
            if isinstance(row, Do):
                # A line in the window the user is in comes without that window's name.
                self.assertNotIn(row.window + " dialog", heard, where)
        self.assertIsNone(client.proc.poll(), "the client is still running")

    def release_key(self):
        if self.held is not None:
            xdotool("keyup", self.held)
            self.held = None

    def nothing(self):
        pass

    # ---- what bob does ----

    def bob_logs_in(self):
        self.bob = ScriptedPeer(connect=("localhost", self.server.port), cafile=self.pki["ca"])
        self.addCleanup(self.bob.close)
        self.bob.send('{"action": "login", "user": "bob", "pass": "bob-password"}')
        self.bob.expect('{"status": "ok"}')

    def bob_says(self, text):
        self.bob.send(json.dumps({"action": "msg", "to": "alice", "msg": text, "time": "2026-12-15T16:05:00"}))

    def bob_says_second_message(self):
        self.bob_says("second message")

    def bob_says_third_message(self):
        self.bob_says("third message")

    def bob_says_fourth_message(self):
        self.bob_says("fourth message")

    def bob_says_a_long_message(self):
        self.bob_says(LONG_MESSAGE)

    def bob_offers_a_file(self):
        self.bob.send(json.dumps({"action": "file_offer", "to": "alice", "transfer_id": "t-tour",
                                  "files": [{"filename": "tour.bin", "size": len(FILE_DATA)}]}))

    def bob_sends_the_file(self):
        while self.bob.expect({"action": "<any>"})["action"] != "file_accepted":
            pass
        self.bob.send(json.dumps({"action": "file_data", "to": "alice", "transfer_id": "t-tour",
                                  "files": [{"filename": "tour.bin",
                                             "data": base64.b64encode(FILE_DATA).decode()}]}))

    def bob_says_a_link(self):
        self.bob_says("read " + LINK)


if __name__ == "__main__":
    unittest.main()
