#!/usr/bin/env python3
"""One client per user, end to end: a second start of the real program, as
the same user, ends at once without a window or a line of output.

While the first client shows only its login dialog nothing changes there.
Once alice is logged in, a second start brings her main window in front of
her other windows, also out of the tray (the icon goes). Connections to the
restore port that carry anything but the exact request change nothing.
When another program holds the port, the client still runs and a second
start still ends silently.
"""

import os
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import (Client, focus, keys, request_close, tray_icons,  # noqa: E402
                     wait_until, wait_window, wait_window_gone, windows_named, xdotool)

MAIN_TITLE = "Zelvo Messenger \u2013 alice"
RESTORE_PORT = 48951


def port_is_free():
    probe = socket.socket()
    try:
        probe.bind(("127.0.0.1", RESTORE_PORT))
        return True
    except OSError:
        return False
    finally:
        probe.close()


def window_manager_running():
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return "window id" in out


def active_window():
    """The window the window manager made active (its client window), or None."""
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return int(out.split("#", 1)[1].split(",")[0].strip(), 16) if "#" in out else None


def above(upper, lower):
    """True when `upper` is stacked above `lower`. A window manager keeps the
    order of its clients in _NET_CLIENT_LIST_STACKING (bottom-most first);
    without one, xwininfo lists the root's children top-most first."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    if "#" in out:
        order = [int(w.strip(), 16) for w in out.split("#", 1)[1].split(",")][::-1]
    else:
        out = subprocess.run(["xwininfo", "-root", "-children"], stdout=subprocess.PIPE, text=True).stdout
        order = [int(line.split()[0], 16) for line in out.splitlines() if line.strip().startswith("0x")]
    return upper in order and lower in order and order.index(upper) < order.index(lower)


class SingleInstance(unittest.TestCase):
    def setUp(self):
        self.assertTrue(port_is_free(), "port %d is in use before the test" % RESTORE_PORT)
        folder = desktop.start_server(self)
        self.client = Client(os.path.join(folder, "client"), self.server.port, self.pki["ca"])
        self.addCleanup(self.client.stop)

    def second_start(self):
        """The program started again by the same user, in the same place."""
        res = subprocess.run([desktop.binary()], cwd=self.client.folder, env=self.client.env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             timeout=desktop.DEFAULT_TIMEOUT)
        self.assertEqual(res.returncode, 0, res.stderr)
        self.assertEqual(res.stdout, "", "a second start prints nothing")

    def log_in(self, client):
        desktop.log_in(client.pid, "alice")
        self.server.wait_for(r"^alice logged in")
        return wait_window(MAIN_TITLE, client.pid)

    def open_chat_with_bob(self, main):
        """A window of the client's own above the main window, with the focus."""
        focus(main)
        keys("alt+c")
        keys("Tab")
        keys("Down")
        keys("alt+s")
        chat = wait_window("Chat with bob", self.client.pid)
        focus(chat)
        return chat

    def test_second_start_brings_the_main_window_forward(self):
        client = self.client.start()

        # Only the login dialog: the second start ends and nothing changes.
        login = wait_window("Login", client.pid)
        self.second_start()
        self.assertEqual(windows_named("Login", client.pid), [login])
        self.assertFalse(windows_named(MAIN_TITLE, client.pid))

        main = self.log_in(client)
        chat = self.open_chat_with_bob(main)
        wait_until("the chat window above the main window", lambda: above(chat, main))

        self.second_start()
        if window_manager_running():
            # A window manager keeps a dialog above the window it belongs to,
            # so the main window comes to the front as the active one.
            wait_until("the main window active", lambda: active_window() == main)
        else:
            wait_until("the main window in front", lambda: above(main, chat))
        self.assertEqual(windows_named(MAIN_TITLE, client.pid), [main])

        # From the tray: the icon goes and the window is back in front.
        request_close(main)
        wait_window_gone(MAIN_TITLE, client.pid)
        wait_until("one icon in the tray", lambda: len(tray_icons(client.pid)) == 1)
        xdotool("windowraise", str(chat))

        # Anything but the exact request is dropped: the listener reads it and
        # closes the connection, and the window stays in the tray.
        for payload in (b"Restore", b"restore\n", b""):
            with socket.create_connection(("127.0.0.1", RESTORE_PORT), timeout=10) as conn:
                conn.sendall(payload)
                conn.shutdown(socket.SHUT_WR)
                self.assertEqual(conn.recv(16), b"", "closed without a reply")
        self.assertFalse(windows_named(MAIN_TITLE, client.pid))
        self.assertEqual(len(tray_icons(client.pid)), 1)

        self.second_start()
        wait_window(MAIN_TITLE, client.pid)
        wait_until("the icon removed", lambda: tray_icons(client.pid) == [])
        wait_until("the main window in front", lambda: above(main, chat))
        self.assertIsNone(client.proc.poll())

    def test_port_taken_by_another_program(self):
        other = socket.socket()
        self.addCleanup(other.close)
        other.bind(("127.0.0.1", RESTORE_PORT))
        other.listen(5)

        client = self.client.start()
        login = wait_window("Login", client.pid)
        self.assertIsNone(client.proc.poll(), "the client runs without its channel")

        self.second_start()
        # The second start's request went to whoever holds the port.
        other.settimeout(desktop.DEFAULT_TIMEOUT)
        conn, _ = other.accept()
        with conn:
            self.assertEqual(conn.recv(1024), b"restore")
        self.assertEqual(windows_named("Login", client.pid), [login])

        # The client works as usual.
        self.log_in(client)


if __name__ == "__main__":
    unittest.main()
