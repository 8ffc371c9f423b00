#!/usr/bin/env python3
"""Start-up of the real client: a client.conf it cannot use, and closing the
first login dialog."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import Client, focus, keys, wait_window  # noqa: E402


class StartUp(unittest.TestCase):
    def setUp(self):
        self.tmp = desktop.temp_folder("zelvo-e2e-")
        self.addCleanup(self.tmp.cleanup)
        # Nothing listens there; neither case connects.
        self.client = Client(os.path.join(self.tmp.name, "client"), 9, "")
        self.addCleanup(self.client.stop)

    def test_unusable_client_conf_is_reported_and_ends_the_client(self):
        with open(os.path.join(self.client.folder, "client.conf"), "w", encoding="utf-8") as f:
            f.write("[server]\nhost = localhost\nport = twenty\n")
        client = self.client.start()
        box = wait_window("Configuration Error", client.pid)
        line = client.output.wait_for(r"client\.conf").string
        focus(box)
        keys("Return")
        self.assertNotEqual(client.wait_exit(), 0)
        self.assertEqual(len([x for x in client.output.lines if "client.conf" in x]), 1, client.output.lines)
        # The whole line: which file, which line of it and what is wrong there.
        self.assertEqual(line, 'Error in client.conf, line 3: the port "twenty" is not a whole number from 1 to 65535')

    def test_closing_the_first_login_dialog_ends_normally(self):
        client = self.client.start()
        login = wait_window("Login", client.pid)
        focus(login)
        keys("Escape")
        self.assertEqual(client.wait_exit(), 0)
        settings = os.path.join(client.env["XDG_CONFIG_HOME"], "ZelvoMessenger", "user_settings.json")
        self.assertFalse(os.path.exists(settings), "nothing to save without a login")


if __name__ == "__main__":
    unittest.main()
