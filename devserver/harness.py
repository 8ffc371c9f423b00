"""Helpers for tests that need the reference server.

    from harness import ServerProcess, ServerThread

ReservedPort holds a loopback port for a program the test starts.
ServerProcess runs zelvo_server.py as a child process (what end-to-end tests
want: the real command line, its printed codes).  ServerThread runs the same
server inside the test process on a background event loop.
"""

import asyncio
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import zelvo_server  # noqa: E402
from accounts import AccountStore  # noqa: E402

SERVER_SCRIPT = os.path.join(HERE, "zelvo_server.py")
SCRIPTED_SCRIPT = os.path.join(HERE, "scripted.py")


class OutputWatcher:
    """Collects a child's standard output lines and waits for patterns in them."""

    def __init__(self, stream):
        self.lines = []
        self._cond = threading.Condition()
        self._closed = False
        self._thread = threading.Thread(target=self._pump, args=(stream,), daemon=True)
        self._thread.start()

    def _pump(self, stream):
        for raw in stream:
            with self._cond:
                self.lines.append(raw.rstrip("\r\n"))
                self._cond.notify_all()
        with self._cond:
            self._closed = True
            self._cond.notify_all()

    def wait_for(self, pattern, timeout=15.0, start=0):
        """The first match of `pattern` in a line from index `start` on."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        index = start
        with self._cond:
            while True:
                while index < len(self.lines):
                    m = regex.search(self.lines[index])
                    if m:
                        return m
                    index += 1
                remaining = deadline - time.monotonic()
                if self._closed or remaining <= 0:
                    raise TimeoutError("no line matching %r; output so far:\n%s" % (
                        pattern, "\n".join(self.lines[-30:])))
                self._cond.wait(remaining)

    def mark(self):
        with self._cond:
            return len(self.lines)


class ReservedPort:
    """A loopback port this process keeps bound, without listening, until
    close(): the system gives it to nobody else (no port 0 pick, no outgoing
    connection), connects to it are refused, and a program under test that
    binds it with address reuse (the client's restore channel, the release
    service) takes it at once. A port bound and released again could be
    anyone's by the time the program binds it."""

    def __init__(self):
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._socket.bind(("127.0.0.1", 0))
        self.port = self._socket.getsockname()[1]

    def close(self):
        self._socket.close()


class ServerProcess:
    """The reference server as a child process on a port it picks itself.

    ServerProcess(accounts=path, seed={...} or path, cert=..., key=..., extra=[...])
    """

    def __init__(self, accounts, seed=None, cert=None, key=None, extra=(), cwd=None,
                 python=sys.executable):
        self.args = [python, "-u", SERVER_SCRIPT, "--port", "0", "--accounts", accounts]
        if seed is not None:
            if not isinstance(seed, str):
                path = accounts + ".seed.json"
                with open(path, "w", encoding="utf-8") as f:
                    json.dump(seed, f)
                seed = path
            self.args += ["--seed", seed]
        if cert:
            self.args += ["--cert", cert, "--key", key]
        self.args += list(extra)
        self.cwd = cwd
        self.proc = None
        self.output = None
        self.port = None

    def start(self, timeout=15.0):
        self.proc = subprocess.Popen(self.args, cwd=self.cwd, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.output = OutputWatcher(self.proc.stdout)
        self.port = int(self.output.wait_for(r"^listening on (\d+)$", timeout).group(1))
        return self

    def wait_for(self, pattern, timeout=15.0, start=0):
        return self.output.wait_for(pattern, timeout, start)

    def go_down(self, timeout=15.0):
        """The server drops every connection and stops listening, keeping
        its port and accounts (SIGUSR1); returns once it has."""
        mark = self.output.mark()
        self.proc.send_signal(signal.SIGUSR1)
        self.wait_for(r"^stopped listening on %d\b" % self.port, timeout, mark)

    def come_up(self, timeout=15.0):
        """The server listens again on its port (SIGUSR2); returns once it does."""
        mark = self.output.mark()
        self.proc.send_signal(signal.SIGUSR2)
        self.wait_for(r"^listening on %d$" % self.port, timeout, mark)

    def restart(self, while_down=None, timeout=15.0):
        """go_down(), then while_down() if given (say, a wait until a client
        has seen its connection end), then come_up()."""
        self.go_down(timeout)
        if while_down is not None:
            while_down()
        self.come_up(timeout)

    def code_for(self, kind, user, start=0, timeout=15.0):
        """The last printed code: kind is "verification" or "reset"."""
        m = self.wait_for(r"^%s code for %s: (\d{6})$" % (kind, re.escape(user)), timeout, start)
        return m.group(1)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc and self.proc.stdout:
            self.proc.stdout.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class ServerThread:
    """The server on an event loop in a background thread of this process."""

    def __init__(self, config=None, seed=None, accounts=None):
        self.config = config or zelvo_server.Config(port=0, accounts=None, host="127.0.0.1")
        self.accounts = accounts if accounts is not None else AccountStore(self.config.accounts)
        if seed is not None:
            zelvo_server.apply_seed(self.accounts, seed)
        self.logs = []
        self.server = zelvo_server.ChatServer(self.config, self.accounts, log=self.logs.append)
        self.loop = asyncio.new_event_loop()
        self._thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.port = None

    def start(self):
        self._thread.start()
        self.port = self.call(self.server.start)
        return self

    def call(self, func, *args):
        """Run func(*args) (a coroutine function or plain function) on the server's loop."""
        async def run():
            result = func(*args)
            if asyncio.iscoroutine(result):
                result = await result
            return result
        return asyncio.run_coroutine_threadsafe(run(), self.loop).result(30)

    def stop(self):
        self.call(self.server.stop)
        self.loop.call_soon_threadsafe(self.loop.stop)
        self._thread.join(10)
        self.loop.close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
