#!/usr/bin/env python3
"""Account self-service, end to end: the real client on the test desktop
against the reference server (TLS).

From the login dialog a new account is created with an e-mail address; the
server prints the verification code, which is typed into the verification
dialog; with automatic login the client logs the new account in. After
logging out, the password is reset with the printed reset code, and the
account logs in with the new password.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import (Client, focus, keys, type_text, wait_window,  # noqa: E402
                     wait_window_gone, windows_named)

MAIN_TITLE = "Zelvo Messenger \u2013 dora"


class AccountSelfService(unittest.TestCase):
    def setUp(self):
        folder = desktop.start_server(self)
        self.client = Client(os.path.join(folder, "client"), self.server.port, self.pki["ca"])
        self.addCleanup(self.client.stop)

    def answer_box(self, title, pid):
        box = wait_window(title, pid)
        focus(box)
        keys("Return")
        wait_window_gone(title, pid)

    def test_create_verify_log_in_then_reset_and_log_in(self):
        client = self.client.start()
        pid = client.pid

        login = wait_window("Login", pid)
        focus(login)
        keys("alt+c")  # "Create Account..."
        create = wait_window("Create New Account", pid)
        focus(create)
        keys("alt+u")
        type_text("dora")
        keys("alt+e")
        type_text("dora@example.com")
        keys("alt+p")
        type_text("dora-pw")
        keys("Tab")
        type_text("dora-pw")
        keys("Return")  # Create is the default button; automatic login is checked

        code = self.server.code_for("verification", "dora")
        self.answer_box("Verification Required", pid)
        verify = wait_window("Account Verification", pid)
        focus(verify)
        type_text(" %s " % code)  # the code is trimmed
        keys("Return")
        self.answer_box("Success", pid)

        wait_window(MAIN_TITLE, pid)
        self.server.wait_for(r"^dora logged in")
        self.assertFalse(windows_named("Login", pid))

        # Log out, then reset the password from the login dialog.
        focus(windows_named(MAIN_TITLE, pid)[0])
        keys("alt+o")
        login = wait_window("Login", pid)
        mark = self.server.output.mark()
        focus(login)
        keys("alt+f")  # "Forgot Password?"
        reset = wait_window("Reset Password", pid)
        focus(reset)
        type_text("dora@example.com")
        keys("Tab", "space")  # "Request Reset Code"
        code = self.server.code_for("reset", "dora", start=mark)
        self.answer_box("Code Sent", pid)
        focus(reset)
        type_text(code)  # the focus is in the code field already
        keys("Tab")
        type_text("new-pw")
        keys("Tab", "space")  # "Change Password"
        self.answer_box("Success", pid)
        wait_window_gone("Reset Password", pid)
        self.server.wait_for(r"^Password of dora changed by reset", start=mark)

        # The login dialog still shows the remembered account: type the new password.
        login = wait_window("Login", pid)
        focus(login)
        keys("alt+p", "ctrl+a")
        type_text("new-pw")
        keys("Return")
        wait_window(MAIN_TITLE, pid)
        self.server.wait_for(r"^dora logged in", start=mark)

        focus(windows_named(MAIN_TITLE, pid)[0])
        keys("alt+x")
        self.assertEqual(client.wait_exit(), 0, "\n".join(client.output.lines[-40:]))


if __name__ == "__main__":
    unittest.main()
