#!/usr/bin/env python3
"""A first session, end to end: the real client on the test desktop against
the reference server (TLS, demo accounts).

Starts with no settings: the "Login" dialog appears; alice logs in by typing;
the main window "Zelvo Messenger – alice" lists bob offline; bob logs in from
another client and alice's row for him turns online; the server goes away:
the "Connection Lost" box, then the login dialog again; closing it ends the
client with status 0. A server that goes down in place and comes back on
its port takes the next login.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import (Client, application, focus, frame_named, keys, table_rows,  # noqa: E402
                     type_text, wait_until, wait_window, wait_window_gone, windows_named)
from scripted import ScriptedPeer  # noqa: E402

MAIN_TITLE = "Zelvo Messenger \u2013 alice"


def shown_frame(app, title):
    """The window of that title that is on screen now: the tree may still
    hold an earlier one that is gone."""
    for i in reversed(range(app.childCount)):
        child = app.getChildAtIndex(i)
        if child is not None and child.name == title and child.getState().contains(desktop.pyatspi.STATE_SHOWING):
            return child
    return None


def shown_rows(app):
    window = shown_frame(app, MAIN_TITLE)
    return table_rows(window) if window is not None else None


class FirstSession(unittest.TestCase):
    def setUp(self):
        folder = desktop.start_server(self)
        self.client = Client(os.path.join(folder, "client"), self.server.port, self.pki["ca"])
        self.addCleanup(self.client.stop)

    def rows(self, app):
        window = frame_named(app, MAIN_TITLE)
        return table_rows(window) if window is not None else None

    def test_login_presence_connection_lost_and_close(self):
        client = self.client.start()

        # No settings yet: the login dialog, with empty fields.
        login = wait_window("Login", client.pid)
        settings_file = os.path.join(client.env["XDG_CONFIG_HOME"], "ZelvoMessenger", "user_settings.json")
        self.assertFalse(os.path.exists(settings_file))
        focus(login)
        type_text("alice")
        keys("Tab")
        type_text("alice-password")
        keys("Return")  # Enter in the password field logs in

        wait_window(MAIN_TITLE, client.pid)
        self.assertFalse(windows_named("Login", client.pid))
        self.server.wait_for(r"^alice logged in")

        # The contacts, as a screen reader reads them.
        app = application(client.pid)
        rows = wait_until("bob in alice's contact list", lambda: (self.rows(app) or None))
        self.assertEqual(rows, [["bob", "offline"]])

        # bob comes online from another client: alice's row follows.
        bob = ScriptedPeer(connect=("localhost", self.server.port), cafile=self.pki["ca"])
        self.addCleanup(bob.close)
        bob.send('{"action": "login", "user": "bob", "pass": "bob-password"}')
        bob.expect('{"status": "ok"}')
        wait_until("bob shown online", lambda: self.rows(app) == [["bob", "online"]])

        # The server goes away: the box, then the login dialog again.
        self.server.stop()
        box = wait_window("Connection Lost", client.pid)
        client.output.wait_for(r"^Server closed connection\.$|^Disconnected from server\.$")
        self.assertFalse(windows_named(MAIN_TITLE, client.pid), "the main window is hidden")
        focus(box)
        keys("Return")
        login = wait_window("Login", client.pid)
        wait_window_gone("Connection Lost", client.pid)

        # Closing the login dialog ends the client normally.
        focus(login)
        keys("Escape")
        self.assertEqual(client.wait_exit(), 0)
        # The listener reports the lost connection once, with one of its two lines.
        self.assertEqual(client.output.lines.count("Server closed connection.")
                         + client.output.lines.count("Disconnected from server."), 1)

    def test_server_restarted_in_place_takes_the_next_login(self):
        client = self.client.start()
        self.log_in_as_alice(client)
        self.server.wait_for(r"^alice logged in")
        mark = self.server.output.mark()

        def lost():
            # While the server is down: the box, then the login dialog.
            box = wait_window("Connection Lost", client.pid)
            client.output.wait_for(r"^Server closed connection\.$|^Disconnected from server\.$")
            focus(box)
            keys("Return")
            wait_window("Login", client.pid)
            wait_window_gone("Connection Lost", client.pid)

        desktop.restart_server(self, while_down=lost)
        # The same client.conf reaches the server again, with the same account.
        self.log_in_as_alice(client)
        self.server.wait_for(r"^alice logged in", start=mark)
        app = application(client.pid)
        wait_until("the contacts of the new session", lambda: shown_rows(app) == [["bob", "offline"]])

    def log_in_as_alice(self, client, remember=False):
        login = wait_window("Login", client.pid)
        focus(login)
        type_text("alice")
        keys("Tab")
        type_text("alice-password")
        if remember:
            keys("alt+r")  # the focus moves to the check box
            keys("alt+l")
        else:
            keys("Return")
        wait_window(MAIN_TITLE, client.pid)

    def test_logout_then_login_again_then_exit(self):
        client = self.client.start()
        self.log_in_as_alice(client, remember=True)
        app = application(client.pid)
        wait_until("the contacts", lambda: self.rows(app) == [["bob", "offline"]])

        # Logout: back to the login dialog, which now shows the remembered name.
        focus(windows_named(MAIN_TITLE, client.pid)[0])
        keys("alt+o")
        self.server.wait_for(r"^alice disconnected")
        wait_window("Login", client.pid)
        self.assertFalse(windows_named(MAIN_TITLE, client.pid))
        login_dialog = wait_until("the new login dialog", lambda: shown_frame(app, "Login"))

        def fields():
            """What the dialog's text fields hold, as a screen reader reads
            them: the name field's text, the password field's length."""
            names, password_lengths = [], []
            for node in desktop.walk(login_dialog):
                if node.getRole() == desktop.pyatspi.ROLE_TEXT:
                    names.append(node.queryText().getText(0, -1))
                elif node.getRole() == desktop.pyatspi.ROLE_PASSWORD_TEXT:
                    password_lengths.append(node.queryText().characterCount)
            return names, password_lengths

        wait_until("the remembered name and password filled in",
                   lambda: fields() == (["alice"], [len("alice-password")]))

        # The remembered password is filled in: Login logs in again, and
        # the server sees a second login. The list is read from the main
        # window that is on screen now, not the first session's.
        mark = self.server.output.mark()
        focus(windows_named("Login", client.pid)[0])
        keys("alt+l")
        self.server.wait_for(r"^alice logged in", start=mark)
        wait_window(MAIN_TITLE, client.pid)

        def new_rows():
            window = shown_frame(app, MAIN_TITLE)
            return table_rows(window) if window is not None else None

        wait_until("the contacts of the new session", lambda: new_rows() == [["bob", "offline"]])
        self.assertIsNone(client.proc.poll(), "the new session keeps the client running")

        # Exit ends the client normally.
        focus(windows_named(MAIN_TITLE, client.pid)[0])
        keys("alt+x")
        self.assertEqual(client.wait_exit(), 0)
        self.assertIn("Exiting application...", client.output.lines)
        self.assertEqual(client.output.lines.count("Server closed connection."), 0)


if __name__ == "__main__":
    unittest.main()
