#!/usr/bin/env python3
"""Files end to end: two real clients through the reference server.

alice offers three files to bob from her chat window (the real file chooser,
all files of a folder selected); bob accepts, and the files arrive intact,
the one whose name bob already has as "a (1).txt". A second offer is
declined, and an offer over the server's size limit comes back as
"File transfer failed: <reason>" in alice's chat window.
"""

import hashlib
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import (Client, application, focus, frame_named, keys, table_rows,  # noqa: E402
                     type_text, wait_until, wait_window, wait_window_gone, walk, windows_named)
import pyatspi  # noqa: E402

LIMIT = 100000


def main_title(user):
    return "Zelvo Messenger \u2013 " + user


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class FileTransfer(unittest.TestCase):
    def setUp(self):
        folder = desktop.start_server(self, "zelvo-e2e-files-", extra=["--size-limit", str(LIMIT)])

    def start_client(self, user):
        client = Client(os.path.join(self.tmp.name, user), self.server.port, self.pki["ca"])
        self.addCleanup(client.stop)
        client.start()
        desktop.log_in(client.pid, user, self.server)
        return client

    def outbox(self, name, files):
        path = os.path.join(self.tmp.name, name)
        os.makedirs(path)
        for filename, content in files.items():
            with open(os.path.join(path, filename), "wb") as f:
                f.write(content)
        return path

    def choose_all_in(self, app, pid, folder):
        """In the open chooser: go to the folder, select every file, Open."""
        chooser = wait_window("Choose file(s) to send", pid)
        focus(chooser)
        dialog = wait_until("the chooser in the accessibility tree",
                            lambda: frame_named(app, "Choose file(s) to send"))

        def location():
            """The focused location field, once it is there."""
            for node in walk(dialog):
                if node.getRole() == pyatspi.ROLE_TEXT and node.getState().contains(pyatspi.STATE_FOCUSED):
                    return node
            return None

        def location_text():
            field = location()
            if field is None:
                return None
            text = field.queryText()
            return text.getText(0, text.characterCount)

        # Every outbox holds names with no common start: the location would
        # otherwise complete it inline, and Return would choose that file.
        # Under load the chooser can take its first keys before the location
        # field has the focus; the path is typed again until the field holds
        # all of it, and only then is Return pressed.
        wanted = folder + "/"
        for _ in range(3):
            keys("ctrl+l")
            wait_until("the location field", location)
            keys("ctrl+a")
            type_text(wanted)
            try:
                wait_until("the location field to hold the path", lambda: location_text() == wanted, timeout=10)
                break
            except desktop.Timeout:
                continue
        else:
            self.fail("the location field never held %r (it holds %r)" % (wanted, location_text()))

        expected = set(os.listdir(folder))

        def file_table():
            # The chooser's own list (the location's completion list has one column).
            for node in walk(dialog):
                if node.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE):
                    table = node.queryTable()
                    if table.nColumns < 2 or table.nRows != len(expected):
                        continue
                    # The name column's cell holds an icon cell and a text cell.
                    cells = [table.getAccessibleAt(r, c) for r in range(table.nRows) for c in range(table.nColumns)]
                    shown = {cell.name for cell in cells}
                    shown |= {cell.getChildAtIndex(i).name for cell in cells for i in range(cell.childCount)}
                    if expected <= shown:
                        return node
                    # Under load the tree view can expose its rows before
                    # their cells have names: the right number of rows with
                    # no name at all is the folder just listed (a wrong
                    # folder would show its own names).
                    if not any(shown):
                        return node
            return None
        def tables_seen():
            seen = []
            for node in walk(dialog):
                if node.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE):
                    table = node.queryTable()
                    names = [table.getAccessibleAt(r, 0).name for r in range(min(table.nRows, 8))]
                    seen.append("%d x %d %r" % (table.nRows, table.nColumns, names))
            return "; ".join(seen) or "none"

        keys("Return")
        try:
            table = wait_until("the folder's files listed", file_table)
        except desktop.Timeout:
            self.fail("the chooser never listed %s; location %r; tables: %s"
                      % (sorted(expected), location_text(), tables_seen()))
        # The location field still holds the folder; the list takes over,
        # and Ctrl+A selects every file in it, as a user would.
        table.queryComponent().grabFocus()
        keys("ctrl+a")
        wait_until("every file selected",
                   lambda: table.querySelection().nSelectedChildren >= len(expected))
        keys("Return")
        wait_window_gone("Choose file(s) to send", pid)

    def rows(self, app, title):
        window = frame_named(app, title)
        return table_rows(window) if window is not None else None

    def wait_row(self, app, title, text):
        return wait_until("%r in %r" % (text, title),
                          lambda: any(r[1] == text for r in (self.rows(app, title) or [])))

    def test_offer_accept_decline_and_refusal(self):
        alice = self.start_client("alice")
        bob = self.start_client("bob")
        alice_app = application(alice.pid)
        bob_app = application(bob.pid)
        wait_until("bob online for alice",
                   lambda: self.rows(alice_app, main_title("alice")) == [["bob", "online"]])
        # bob already has an a.txt: the one that comes is saved next to it.
        saved = os.path.join(bob.env["HOME"], "Documents", "ZelvoMessenger", "files")
        os.makedirs(saved)
        with open(os.path.join(saved, "a.txt"), "wb") as f:
            f.write(b"bob's own")

        files = {"a.txt": b"alpha\n", "b.bin": bytes(range(256)) * 100, "empty": b""}
        folder = self.outbox("three", files)

        # alice: Start Chat with bob, then Send File in the chat window.
        focus(windows_named(main_title("alice"), alice.pid)[0])
        keys("alt+c")
        keys("Tab")
        keys("Down")
        keys("alt+s")
        chat = wait_window("Chat with bob", alice.pid)
        focus(chat)
        keys("alt+f")
        self.choose_all_in(alice_app, alice.pid, folder)

        # bob is asked, and says Yes with its mnemonic: No is the default
        # button, so that a stray Enter never takes files.
        question = wait_window("File Transfer Request", bob.pid)
        focus(question)
        keys("alt+y")
        wait_until("three files saved", lambda: len(os.listdir(saved)) == 4)
        self.assertEqual(digest(os.path.join(saved, "a (1).txt")), hashlib.sha256(files["a.txt"]).hexdigest())
        self.assertEqual(digest(os.path.join(saved, "b.bin")), hashlib.sha256(files["b.bin"]).hexdigest())
        self.assertEqual(digest(os.path.join(saved, "empty")), hashlib.sha256(b"").hexdigest())
        with open(os.path.join(saved, "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"bob's own")
        names = sorted(files)
        self.wait_row(alice_app, "Chat with bob", "3 file(s) sent: " + ", ".join(names))

        # A second offer, declined.
        focus(windows_named("Chat with bob", alice.pid)[0])
        keys("alt+f")
        self.choose_all_in(alice_app, alice.pid, self.outbox("two", {"c.txt": b"gamma", "d.txt": b"delta"}))
        question = wait_window("File Transfer Request", bob.pid)
        focus(question)
        keys("Escape")
        self.wait_row(alice_app, "Chat with bob", "bob declined your file(s): c.txt, d.txt")
        self.assertEqual(sorted(os.listdir(saved)), ["a (1).txt", "a.txt", "b.bin", "empty"])

        # Over the server's limit: refused before bob hears of it.
        focus(windows_named("Chat with bob", alice.pid)[0])
        keys("alt+f")
        self.choose_all_in(alice_app, alice.pid, self.outbox("big", {"big.bin": b"x" * (LIMIT + 1), "small.txt": b"s"}))
        self.wait_row(alice_app, "Chat with bob",
                      "File transfer failed: big.bin is larger than the limit of 97.7 KB.")
        # bob's question would come through the server and a queued call:
        # watched for a while, not read once.
        desktop.keeps_holding("no question for bob", lambda: not windows_named("File Transfer Request", bob.pid))


if __name__ == "__main__":
    unittest.main()
