#!/usr/bin/env python3
"""One client per user, end to end: a second start of the real program, as
the same user, ends at once without a window or a line of output.

While the first client shows only its login dialog nothing changes there.
Once alice is logged in, a second start brings her main window in front of
her other windows, also out of the tray (the icon goes). Connections to the
restore port that carry anything but the exact request change nothing.
When another program holds the port, the client listens on a free port of
its own, which it records in its configuration folder with a token: a second
start goes there, never to the other program.

Every run puts the channel on a port of its own (ZELVO_RESTORE_PORT, given
to every client it starts), which the test holds bound until the client
takes it, so that runs side by side or one soon after another (the port in
TIME_WAIT) never meet. The
default port itself is checked by the unit test of the channel.
"""

import os
import select
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import (Client, focus, keys, request_close, tray_icons,  # noqa: E402
                     wait_until, wait_window, wait_window_gone, windows_named, xdotool)

MAIN_TITLE = "Zelvo Messenger \u2013 alice"
PORT_VARIABLE = "ZELVO_RESTORE_PORT"


def window_manager_running():
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return "window id" in out


def active_window():
    """The window the window manager made active (its client window), or None."""
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return int(out.split("#", 1)[1].split(",")[0].strip(), 16) if "#" in out else None


def input_focus():
    """The top-level window that has the keyboard focus (the focus itself may
    sit in a window of its own inside it), or None."""
    out = subprocess.run(["xdotool", "getwindowfocus"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout.strip()
    return int(out) if out.isdigit() else None


def hidden_state(window):
    """True when the window manager marks the window minimised (hidden)."""
    out = subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return "_NET_WM_STATE_HIDDEN" in out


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
        folder = desktop.start_server(self)
        self.client = Client(os.path.join(folder, "client"), self.server.port, self.pki["ca"])
        self.addCleanup(self.client.stop)
        reserved = desktop.ReservedPort()
        self.addCleanup(reserved.close)
        self.use_port(reserved.port)

    def use_port(self, port):
        """The restore channel's port for every start of the program in this test."""
        self.restore_port = port
        self.client.env[PORT_VARIABLE] = str(port)

    def wait_restored(self, main, chat):
        """Waits until the main window is really back: shown, not minimised,
        the active window with the keyboard focus (a window manager keeps
        the chat dialog above the window it belongs to), or, without a
        window manager, stacked above the chat window."""
        wait_until("the main window shown", lambda: windows_named(MAIN_TITLE, self.client.pid) == [main])
        if window_manager_running():
            wait_until("the main window not minimised", lambda: not hidden_state(main))
            wait_until("the main window active", lambda: active_window() == main)
            wait_until("the keyboard focus in the main window", lambda: input_focus() == main)
        else:
            wait_until("the main window in front", lambda: above(main, chat))

    def assert_stays_in_tray(self, seconds=2.0):
        """The window stays hidden and its icon stays, watched for a while:
        a restore would come through a queued call some time after the
        listener has closed the connection."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.assertFalse(windows_named(MAIN_TITLE, self.client.pid), "the main window came back")
            self.assertEqual(len(tray_icons(self.client.pid)), 1)
            time.sleep(0.05)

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
        # What the request does comes through a queued call: watched for a
        # while, not read once.
        desktop.keeps_holding("only the same login dialog", lambda: windows_named("Login", client.pid) == [login]
                              and not windows_named(MAIN_TITLE, client.pid))

        main = self.log_in(client)
        chat = self.open_chat_with_bob(main)
        wait_until("the chat window above the main window", lambda: above(chat, main))

        if window_manager_running():
            wait_until("the chat window active", lambda: active_window() == chat)
        self.second_start()
        self.wait_restored(main, chat)

        # From the tray: the icon goes and the window is back in front.
        request_close(main)
        wait_window_gone(MAIN_TITLE, client.pid)
        wait_until("one icon in the tray", lambda: len(tray_icons(client.pid)) == 1)
        xdotool("windowraise", str(chat))
        focus(chat)

        if window_manager_running():
            wait_until("the chat window active", lambda: active_window() == chat)

        # Anything but the exact request is dropped: the listener reads it and
        # closes the connection, and the window stays in the tray. The
        # listener serves one connection at a time and hands a request on
        # before it takes the next, so once the last one is closed every
        # earlier one has been dealt with; what the window does then comes
        # through a queued call, so the tray is watched for a while.
        for payload in (b"Restore", b"restore\n", b"", b"x"):
            with socket.create_connection(("127.0.0.1", self.restore_port), timeout=10) as conn:
                conn.sendall(payload)
                conn.shutdown(socket.SHUT_WR)
                self.assertEqual(conn.recv(16), b"", "closed without a reply")
        self.assert_stays_in_tray()

        self.second_start()
        wait_until("the icon removed", lambda: tray_icons(client.pid) == [])
        self.wait_restored(main, chat)
        self.assertIsNone(client.proc.poll())

    def test_port_taken_by_another_program(self):
        other = socket.socket()
        self.addCleanup(other.close)
        other.bind(("127.0.0.1", 0))
        other.listen(5)
        self.use_port(other.getsockname()[1])

        client = self.client.start()
        login = wait_window("Login", client.pid)
        self.assertIsNone(client.proc.poll(), "the client runs on a port of its own")

        self.second_start()
        # The second start has ended: a connection it made to the usual port
        # would be waiting there now.
        readable, _, _ = select.select([other], [], [], 0)
        self.assertEqual(readable, [], "nothing goes to the program that holds the usual port")
        self.assertEqual(windows_named("Login", client.pid), [login])

        # The client works as usual, and a second start finds its window.
        main = self.log_in(client)
        chat = self.open_chat_with_bob(main)
        request_close(main)
        wait_window_gone(MAIN_TITLE, client.pid)
        self.second_start()
        self.wait_restored(main, chat)
        self.assertEqual(select.select([other], [], [], 0)[0], [])


if __name__ == "__main__":
    unittest.main()
