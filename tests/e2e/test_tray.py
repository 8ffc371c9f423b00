#!/usr/bin/env python3
"""The tray icon, end to end: the real client on the test desktop, whose
system tray is trayer, against the reference server.

alice logs in; the close button hides the main window behind exactly one
icon in the tray; a click on the icon brings the window back and the icon
goes; closing again gives one icon, not two; "E&xit" in the icon's menu ends
the client (the server sees alice go) and leaves no icon. A lost connection
while the window sits in the tray removes the icon before the "Connection
Lost" box. On a desktop without a tray the close button leaves the window
where it can be found.
"""

import os
import time
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import (Client, click_tray_icon, focus, keys, request_close,  # noqa: E402
                     tray_icons, wait_until, wait_window, wait_window_gone, windows_named)

MAIN_TITLE = "Zelvo Messenger \u2013 alice"


class Tray(unittest.TestCase):
    def setUp(self):
        folder = desktop.start_server(self)
        self.client = Client(os.path.join(folder, "client"), self.server.port, self.pki["ca"])
        self.addCleanup(self.client.stop)

    def log_in(self):
        client = self.client.start()
        desktop.log_in(client.pid, "alice")
        self.server.wait_for(r"^alice logged in")
        return client, wait_window(MAIN_TITLE, client.pid)

    def to_tray(self, client, window):
        request_close(window)
        wait_window_gone(MAIN_TITLE, client.pid)
        one_icon = lambda: (lambda icons: icons if len(icons) == 1 else None)(tray_icons(client.pid))  # noqa: E731
        wait_until("one icon in the tray", one_icon)
        # One icon, and still one a moment later: not a second one coming.
        return desktop.keeps_holding("one icon in the tray", one_icon)[0]

    def test_close_restore_close_then_exit_from_the_menu(self):
        client, main = self.log_in()
        self.assertEqual(tray_icons(client.pid), [], "no icon while the window is shown")

        icon = self.to_tray(client, main)
        self.assertIsNone(client.proc.poll(), "the client keeps running")

        # A single click leaves the window in the tray; a double click
        # brings it back, and the icon goes.
        click_tray_icon(icon)
        time.sleep(1)
        self.assertFalse(windows_named(MAIN_TITLE, client.pid), "a single click restored the window")
        click_tray_icon(icon, repeat=2)
        wait_window(MAIN_TITLE, client.pid)
        wait_until("the icon removed", lambda: tray_icons(client.pid) == [])

        # Closing again: one icon, not two.
        icon = self.to_tray(client, windows_named(MAIN_TITLE, client.pid)[0] if windows_named(
            MAIN_TITLE, client.pid) else main)

        # Exit from the icon's menu (x is the item's mnemonic).
        mark = self.server.output.mark()
        click_tray_icon(icon, button=3)
        wait_until("the icon's menu", lambda: desktop.menu_item_shown(client.pid, "Exit"))
        keys("x")
        self.assertEqual(client.wait_exit(), 0)
        self.assertIn("Exiting application...", client.output.lines)
        self.server.wait_for(r"^alice disconnected", start=mark)
        self.assertEqual(tray_icons(), [], "no icon left behind")

    def test_lost_connection_in_the_tray_removes_the_icon_before_the_box(self):
        client, main = self.log_in()
        self.to_tray(client, main)

        self.server.stop()
        box = wait_window("Connection Lost", client.pid)
        self.assertEqual(tray_icons(client.pid), [], "the icon went before the box came")
        self.assertFalse(windows_named(MAIN_TITLE, client.pid))
        focus(box)
        keys("Return")
        login = wait_window("Login", client.pid)
        focus(login)
        keys("Escape")
        self.assertEqual(client.wait_exit(), 0)


class NoTray(unittest.TestCase):
    """A desktop of its own, with no tray at all."""

    def setUp(self):
        folder = desktop.start_server(self)
        self.display = desktop.start_private_display(folder)
        self.addCleanup(self.display.stop)
        self.client = Client(os.path.join(folder, "client"), self.server.port, self.pki["ca"])
        self.client.env["DISPLAY"] = self.display.name
        self.addCleanup(self.client.stop)

    def test_close_keeps_the_window_on_screen(self):
        with self.display.current():
            client = self.client.start()
            main = desktop.log_in(client.pid, "alice")
            self.assertFalse(desktop.tray_present())

            request_close(main, display=self.display.name)
            # Set Status (Alt+U) opens after the close request has been handled.
            focus(main)
            keys("alt+u")
            wait_window("Set Status", client.pid)
            self.assertEqual(windows_named(MAIN_TITLE, client.pid), [main], "still shown, not hidden")
            self.assertIsNone(client.proc.poll())


if __name__ == "__main__":
    unittest.main()
