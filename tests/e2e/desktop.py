"""Driving the real client on the test desktop (Xvfb) like a user does.

Windows are found with xdotool by their title, keys are typed with xdotool
(XTest), and what a window shows is read through the accessibility tree
(AT-SPI, Debian's pyatspi), the way a screen reader reads it.

pyatspi lives in Debian's own Python; a script that imports this module is
re-run under /usr/bin/python3 when the current interpreter lacks it.
"""

import os
import subprocess
import sys
import tempfile
import time
import warnings

# pyatspi's own calls are deprecated in this GLib; the tree they read is not.
warnings.filterwarnings("ignore", category=DeprecationWarning)

try:
    import pyatspi  # noqa: F401
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath(
            "/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

from gi.repository import GLib  # noqa: E402  (pyatspi's own GLib)

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("ZELVO_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "devserver"))

from harness import OutputWatcher, ReservedPort, ServerProcess  # noqa: E402,F401
import certs  # noqa: E402,F401

DEFAULT_TIMEOUT = 30.0


class Timeout(AssertionError):
    pass


def wait_until(what, predicate, timeout=DEFAULT_TIMEOUT, interval=0.05):
    """Polls predicate() until it returns something true; returns that."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except GLib.GError as error:
            # An accessible object that went away while it was read (a list
            # refilled under the reader): the next poll reads the new one.
            value = None
            if time.monotonic() >= deadline:
                raise Timeout("timed out waiting for %s (last read failed: %s)" % (what, error))
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout("timed out waiting for " + what)
        time.sleep(interval)


def keeps_holding(what, predicate, period=1.5, interval=0.05):
    """Polls predicate() for `period` seconds and fails the first time it is
    false: for checks that something that happened stays so (a second icon
    or window that comes a moment later is caught)."""
    deadline = time.monotonic() + period
    while True:
        value = predicate()
        if not value:
            raise AssertionError("no longer true: %s (read %r)" % (what, value))
        if time.monotonic() >= deadline:
            return value
        time.sleep(interval)


def binary():
    path = os.environ.get("ZELVO_BINARY")
    if not path:
        raise SystemExit("ZELVO_BINARY is not set (run through ctest)")
    return path


def xdotool(*args, check=True):
    res = subprocess.run(["xdotool", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if check and res.returncode != 0:
        raise AssertionError("xdotool %s failed: %s" % (" ".join(args), res.stderr.strip()))
    return res.stdout


def window_title(window):
    """The title as the window sets it (_NET_WM_NAME, else WM_NAME), or None."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    res = subprocess.run(["xprop", "-id", str(window), "_NET_WM_NAME", "WM_NAME"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=env)
    for line in res.stdout.decode("utf-8", "replace").splitlines():
        _, _, value = line.partition(" = ")
        if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
            return value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
    return None


def window_pid(window):
    res = subprocess.run(["xprop", "-id", str(window), "_NET_WM_PID"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    _, _, value = res.stdout.partition(" = ")
    return int(value) if value.strip().isdigit() else None


def windows_named(title, pid=None):
    """Visible top-level windows whose whole title is `title` (optionally of one process)."""
    # Titles that are not Latin-1 exist only as _NET_WM_NAME, which xdotool
    # does not search: list by class and compare the titles here.
    out = xdotool("search", "--onlyvisible", "--name", "--class", ".", check=False)
    found = []
    for w in (int(x) for x in out.split()):
        if window_title(w) != title:
            continue
        if pid is not None and window_pid(w) != pid:
            continue
        found.append(w)
    return found


def wait_window(title, pid=None, timeout=DEFAULT_TIMEOUT):
    return wait_until("a window titled %r" % title, lambda: (windows_named(title, pid) or [None])[0], timeout)


def wait_window_gone(title, pid=None, timeout=DEFAULT_TIMEOUT):
    wait_until("the window %r to close" % title, lambda: not windows_named(title, pid), timeout)


def focus(window):
    """Gives the window the keyboard focus (there is no window manager)."""
    xdotool("windowfocus", "--sync", str(window))


def keys(*names):
    xdotool("key", "--clearmodifiers", *names)


def type_text(text):
    xdotool("type", "--delay", "20", text)


# ---- the accessibility tree ---------------------------------------------------------

def application(pid, timeout=DEFAULT_TIMEOUT):
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None
    return wait_until("the client on the accessibility bus", find, timeout)


def walk(node, depth=0, max_depth=40):
    if node is None or depth > max_depth:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1, max_depth)


def frame_named(app, title):
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.name == title:
            return child
    return None


def table_rows(window):
    """The rows of the first table in `window`, as lists of cell texts."""
    for node in walk(window):
        if node.getRole() != pyatspi.ROLE_TABLE:
            continue
        table = node.queryTable()
        rows = []
        for r in range(table.nRows):
            row = []
            for c in range(table.nColumns):
                cell = table.getAccessibleAt(r, c)
                row.append(cell.name if cell is not None else "")
            rows.append(row)
        return rows
    return None


# Every client of one test process uses this restore port instead of the
# fixed default, so tests running side by side (or one right after another,
# while the last one's connections linger) never meet on it. Held for the
# life of the process.
_RESTORE_RESERVATION = ReservedPort()
RESTORE_PORT = _RESTORE_RESERVATION.port


class Client:
    """The real binary, run in a folder of its own with a fresh home."""

    def __init__(self, folder, server_port, cafile):
        self.folder = folder
        os.makedirs(os.path.join(folder, "home"), exist_ok=True)
        with open(os.path.join(folder, "client.conf"), "w", encoding="utf-8") as f:
            f.write("[server]\nhost = localhost\nport = %d\ncafile = %s\n" % (server_port, cafile))
        os.symlink(os.path.join(SOURCE_DIR, "sounds"), os.path.join(folder, "sounds"))
        self.env = dict(os.environ)
        self.env["HOME"] = os.path.join(folder, "home")
        self.env["XDG_CONFIG_HOME"] = os.path.join(folder, "home", ".config")
        self.env.setdefault("ZELVO_RESTORE_PORT", str(RESTORE_PORT))
        self.proc = None
        self.output = None

    def start(self):
        self.proc = subprocess.Popen([binary()], cwd=self.folder, env=self.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.output = OutputWatcher(self.proc.stdout)
        return self

    @property
    def pid(self):
        return self.proc.pid

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout("the client did not end")
        # Every line the client printed has been collected once its reader ends.
        self.output._thread.join(timeout)
        if status != 0:
            # What the client printed says why (a sanitizer report, a crash).
            sys.stderr.write("the client ended with status %d; its last lines:\n%s\n"
                             % (status, "\n".join(self.output.lines[-80:])))
        return status

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.proc and self.proc.stdout:
            self.proc.stdout.close()


def temp_folder(prefix):
    return tempfile.TemporaryDirectory(prefix=prefix)


DEMO_ACCOUNTS = os.path.join(SOURCE_DIR, "devserver", "demo_accounts.json")


def main_title(user):
    return "Zelvo Messenger \u2013 " + user


def start_server(test, prefix="zelvo-e2e-", seed=DEMO_ACCOUNTS, extra=()):
    """A folder of the test's own, certificates made now and the reference
    server on them, all gone when the test ends. Sets test.tmp, test.pki and
    test.server; returns the folder."""
    test.tmp = temp_folder(prefix)
    test.addCleanup(test.tmp.cleanup)
    folder = test.tmp.name
    test.pki = certs.make_server_pki(os.path.join(folder, "pki"))
    test.server = ServerProcess(os.path.join(folder, "accounts.json"), seed=seed,
                                cert=test.pki["cert"], key=test.pki["key"], extra=extra)
    test.server.start()
    test.addCleanup(test.server.stop)
    return folder


def restart_server(test, while_down=None):
    """The test's reference server goes down in place, dropping every
    client's connection, and comes back on the same port with the same
    accounts. while_down(), when given, runs between the two (a wait until
    the client shows that it lost the server, say). Clients reach it again
    with their client.conf unchanged."""
    test.server.restart(while_down)


def log_in(pid, user, server=None):
    """Logs in as one of the demo users from the login dialog, with the
    keyboard; returns the main window once it shows (and once the server
    has the login, when given)."""
    focus(wait_window("Login", pid))
    type_text(user)
    keys("Tab")
    type_text(user + "-password")
    keys("Return")
    main = wait_window(main_title(user), pid)
    if server is not None:
        server.wait_for(r"^%s logged in" % user)
    return main


# ---- close requests and the system tray (X11 through ctypes) -------------------------

def _x11():
    import ctypes
    import ctypes.util
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XAutoRepeatOn.argtypes = x11.XAutoRepeatOff.argtypes = [ctypes.c_void_p]
    return ctypes, x11


def request_close(window, display=None):
    """What the title bar's close button does: a WM_DELETE_WINDOW message to
    the window (there is no window manager to send it)."""
    ctypes, x11 = _x11()

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    d = x11.XOpenDisplay(display.encode() if display else None)
    if not d:
        raise AssertionError("cannot open the X display")
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(d, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(d, window, 0, 0, ctypes.byref(event))
        x11.XFlush(d)
    finally:
        x11.XCloseDisplay(d)


def key_repeat(on):
    """Turns the display's key repeat on or off (a test that holds a key down
    must not have it typed again)."""
    _, x11 = _x11()
    d = x11.XOpenDisplay(None)
    if not d:
        raise AssertionError("cannot open the X display")
    try:
        (x11.XAutoRepeatOn if on else x11.XAutoRepeatOff)(d)
        x11.XFlush(d)
    finally:
        x11.XCloseDisplay(d)


def tray_present():
    """True when the current display has a system tray."""
    script = os.path.join(SOURCE_DIR, "tests", "support", "tray_ready.py")
    return subprocess.run([sys.executable, script]).returncode == 0


def _children(window):
    res = subprocess.run(["xwininfo", "-children", "-id", str(window)], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    found = []
    for line in res.stdout.splitlines():
        word = line.strip().split(" ", 1)[0]
        if word.startswith("0x"):
            found.append(int(word, 16))
    return found


def _tray_panels():
    res = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True)
    return [int(line.split()[0], 16) for line in res.stdout.splitlines() if '("panel" "trayer")' in line]


def tray_icons(pid=None):
    """The icons in trayer's tray (the windows embedded into it), optionally
    only those of one process, in the tray's order."""
    icons = []
    for panel in _tray_panels():
        for socket_window in _children(panel):
            for plug in _children(socket_window):
                if pid is None or window_pid(plug) == pid:
                    icons.append(plug)
    return icons


def click_tray_icon(icon, button=1, repeat=1):
    xdotool("mousemove", "--window", str(icon), "8", "8")
    xdotool("click", "--repeat", str(repeat), "--delay", "80", str(button))


class PrivateDisplay:
    """An X server of its own, without tray, window manager or anything else."""

    def __init__(self, folder):
        # Xvfb picks a free display number itself and writes it to a pipe:
        # looking for lock files races with another test starting one.
        self.log = open(os.path.join(folder, "xvfb.log"), "w")
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], stdout=self.log, stderr=subprocess.STDOUT,
                                     pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            self.stop()
            raise AssertionError("the private X server did not start")
        self.name = ":%s" % number
        env = dict(os.environ, DISPLAY=self.name)
        wait_until("the private X server", lambda: subprocess.run(
            ["xdpyinfo"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0)

    def current(self):
        """Within the block, the helpers of this module work on this display."""
        import contextlib

        @contextlib.contextmanager
        def switched():
            before = os.environ.get("DISPLAY")
            os.environ["DISPLAY"] = self.name
            try:
                yield self
            finally:
                if before is None:
                    os.environ.pop("DISPLAY", None)
                else:
                    os.environ["DISPLAY"] = before
        return switched()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        self.log.close()


def start_private_display(folder):
    return PrivateDisplay(folder)


def menu_item_shown(pid, name):
    """The menu item `name` of the process, once a shown menu holds it."""
    for node in walk(application(pid)):
        try:
            if node.getRole() == pyatspi.ROLE_MENU_ITEM and node.name == name and \
                    node.getState().contains(pyatspi.STATE_SHOWING):
                return node
        except Exception:
            continue
    return None
