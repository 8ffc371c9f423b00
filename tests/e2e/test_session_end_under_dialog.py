#!/usr/bin/env python3
"""A session that ends while one of its dialogs is open, end to end.

alice logs in and opens "Add Contact" with Alt+A; the server goes away while
the entry box is up. The entry box closes, then the "Connection Lost" box
shows, Enter brings the login dialog, and closing it ends the client with
status 0 (no crash, nothing of the old session left on screen).
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import (Client, focus, keys, wait_window,  # noqa: E402
                     wait_window_gone, windows_named)

MAIN_TITLE = "Zelvo Messenger \u2013 alice"


class EndUnderDialog(unittest.TestCase):
    def setUp(self):
        folder = desktop.start_server(self)
        self.client = Client(os.path.join(folder, "client"), self.server.port, self.pki["ca"])
        self.addCleanup(self.client.stop)

    def test_connection_lost_while_add_contact_is_open(self):
        client = self.client.start()
        main = desktop.log_in(client.pid, "alice")
        self.server.wait_for(r"^alice logged in")

        focus(main)
        keys("alt+a")
        wait_window("Add Contact", client.pid)

        self.server.stop()
        box = wait_window("Connection Lost", client.pid)
        self.assertFalse(windows_named("Add Contact", client.pid), "the entry box closed before the box")
        self.assertFalse(windows_named(MAIN_TITLE, client.pid), "the main window is hidden")
        focus(box)
        keys("Return")

        login = wait_window("Login", client.pid)
        wait_window_gone("Connection Lost", client.pid)
        self.assertFalse(windows_named("Add Contact", client.pid))
        self.assertFalse(windows_named(MAIN_TITLE, client.pid))
        self.assertIsNone(client.proc.poll(), "the client is still running")

        focus(login)
        keys("Escape")
        self.assertEqual(client.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
