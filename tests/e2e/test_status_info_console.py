#!/usr/bin/env python3
"""The user's status, server information, the command console and an alert,
end to end against the reference server (TLS, demo accounts).

alice logs in; bob is online from another client. alice sets her status to
"away" with Alt+U and bob is told so; Alt+I shows the server's figures over
the encrypted connection; Alt+V opens the console, where /online is answered
in a row; /alert makes the server send an alert, which pops up its box.
"""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import (Client, application, focus, frame_named, keys, table_rows,  # noqa: E402
                     type_text, wait_until, wait_window, wait_window_gone)
from scripted import ScriptedPeer  # noqa: E402

MAIN_TITLE = "Zelvo Messenger \u2013 alice"


class StatusInfoConsole(unittest.TestCase):
    def setUp(self):
        folder = desktop.start_server(self, extra=["--size-limit", "1048576", "--blackfiles", "exe,bat",
                                                 "--max-status-length", "42"])
        self.client = Client(os.path.join(folder, "client"), self.server.port, self.pki["ca"])
        self.addCleanup(self.client.stop)

    def next_message(self, peer, **members):
        """Reads bob's lines until one has all the given members."""
        while True:
            line = peer.readline()
            self.assertIsNotNone(line, "bob's connection ended while waiting for %r" % members)
            message = json.loads(line)
            if all(message.get(k) == v for k, v in members.items()):
                return message

    def test_status_server_info_console_and_alert(self):
        client = self.client.start()
        main = desktop.log_in(client.pid, "alice")
        self.server.wait_for(r"^alice logged in")

        bob = ScriptedPeer(connect=("localhost", self.server.port), cafile=self.pki["ca"])
        self.addCleanup(bob.close)
        bob.send('{"action": "login", "user": "bob", "pass": "bob-password"}')
        bob.expect('{"status": "ok"}')
        app = application(client.pid)
        wait_until("bob online in alice's list",
                   lambda: (lambda w: w is not None and table_rows(w) == [["bob", "online"]])(
                       frame_named(app, MAIN_TITLE)))

        # Set Status: Alt+U, Alt+P to the preset choice, down to "away", Alt+A applies.
        focus(main)
        keys("alt+u")
        status = wait_window("Set Status", client.pid)
        focus(status)
        keys("alt+p")
        keys("Down", "Down", "Down")
        keys("alt+a")
        wait_window_gone("Set Status", client.pid)
        self.next_message(bob, action="contact_status", user="alice", status_text="away")
        settings_file = os.path.join(client.env["XDG_CONFIG_HOME"], "ZelvoMessenger", "user_settings.json")
        with open(settings_file, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["status"], "away")

        # Server information over the TLS session.
        focus(main)
        keys("alt+i")
        info = wait_window("Server Information", client.pid)
        rows = wait_until("the server information rows",
                          lambda: (lambda w: table_rows(w) if w is not None else None)(
                              frame_named(app, "Server Information")))
        self.assertEqual(rows, [["Hostname", "localhost"], ["Port", str(self.server.port)], ["Encrypted", "Yes"],
                                ["Registered Users", "2"], ["Users Online", "2"],
                                ["File Size Limit", "1.0 MB"], ["Blacklisted Extensions", ".exe, .bat"],
                                ["Max Status Length", "42"]])
        focus(info)
        keys("Escape")
        wait_window_gone("Server Information", client.pid)

        # The console: a command and its reply row.
        focus(main)
        keys("alt+v")
        console = wait_window("Server Side Commands", client.pid)
        focus(console)
        type_text("/online")
        keys("Return")

        def console_rows():
            window = frame_named(app, "Server Side Commands")
            return table_rows(window) if window is not None else None

        rows = wait_until("the reply row", lambda: console_rows() or None)
        self.assertEqual(len(rows), 1)
        self.assertEqual(rows[0][0], "Online: alice, bob")
        self.assertRegex(rows[0][1], r"^[A-Z][a-z]+day, [A-Z][a-z]+ \d+(st|nd|rd|th), \d{4} at \d{1,2}:\d\d [AP]M$")

        # An alert sent from the console reaches everyone online and pops up.
        type_text("/alert Lunch is served")
        keys("Return")
        self.next_message(bob, action="server_alert", message="Lunch is served")
        alert = wait_window("Server Alert", client.pid)
        wait_until("the alert's reply row", lambda: len(console_rows() or []) == 2)
        self.assertEqual(console_rows()[1][0], "Alert sent to 2 user(s).")
        focus(alert)
        keys("Return")
        wait_window_gone("Server Alert", client.pid)
        self.assertIsNone(client.proc.poll(), "the client is still running")


if __name__ == "__main__":
    unittest.main()
