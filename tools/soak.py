#!/usr/bin/env python3
"""The soak rounds of tools/soak.sh: the real client (bob) on a test desktop,
the reference server, and a scripted peer (alice) that sends messages and a
file and then kicks bob; bob logs in again. Prints the client's descriptors,
threads and private memory at round 0 and every 100 rounds; exits non-zero
when they grow, or when the client crashes or a sanitizer reports."""

import base64
import os
import queue
import re
import socket
import ssl
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import desktop  # noqa: E402  (re-runs this script under Debian's Python for pyatspi)
from desktop import Client, focus, keys, log_in, main_title, wait_until, wait_window  # noqa: E402
from harness import ServerProcess  # noqa: E402
import certs  # noqa: E402
import wire  # noqa: E402

REPORT_EVERY = 100
RESTART_EVERY = int(os.environ.get("ZELVO_SOAK_RESTART_EVERY", "100"))
# Growth allowed between round 0 and any later report: a few descriptors and
# threads for work under way, and memory for caches that fill once (fonts,
# GTK, the sanitizer's own tables).
MORE_DESCRIPTORS = 8
MORE_THREADS = 4
MORE_MEMORY_KB = 64 * 1024
SANITIZER = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: ")


class Peer:
    """alice over TLS, speaking the wire protocol; lines she receives are queued."""

    def __init__(self, port, cafile):
        context = ssl.create_default_context(cafile=cafile)
        raw = socket.create_connection(("localhost", port), timeout=30)
        self.sock = context.wrap_socket(raw, server_hostname="localhost")
        self.sock.settimeout(None)
        self.lines = wire.SocketLineReader(self.sock)
        self.inbox = queue.Queue()
        self.send({"action": "login", "user": "alice", "pass": "alice-password"})
        reply = wire.decode(self.lines.readline())
        if reply.get("status") != "ok":
            raise SystemExit("alice cannot log in: %r" % reply)
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        try:
            while (line := self.lines.readline()) is not None:
                self.inbox.put(wire.decode(line))
        except (OSError, ValueError):
            pass
        self.inbox.put(None)

    def send(self, message):
        self.sock.sendall(wire.encode(message))

    def wait_action(self, action, timeout=30.0):
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise SystemExit("alice got no %s" % action)
            message = self.inbox.get(timeout=remaining)
            if message is None:
                raise SystemExit("alice's connection ended while waiting for %s" % action)
            if isinstance(message, dict) and message.get("action") == action:
                return message

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def figures(pid):
    fds = len(os.listdir("/proc/%d/fd" % pid))
    threads = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Threads:"):
                threads = int(line.split()[1])
    private = 0
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                private += int(line.split()[1])
    return fds, threads, private


def check_client(client):
    status = client.proc.poll()
    bad = [line for line in client.output.lines if SANITIZER.search(line)]
    if status is not None or bad:
        print("\n".join(client.output.lines[-60:]), file=sys.stderr)
        raise SystemExit("the client %s" % ("ended with status %d" % status if status is not None
                                              else "reported: " + bad[0]))


def one_round(n, client, server, peer, saved):
    # Messages, then a small file, accepted in the question box.
    for k in range(3):
        peer.send({"action": "msg", "to": "bob", "msg": "round %d message %d" % (n, k),
                   "time": time.strftime("%Y-%m-%d %H:%M:%S")})
    content = ("round %d\n" % n).encode() * 50
    tid = "soak-%d" % n
    peer.send({"action": "file_offer", "to": "bob", "transfer_id": tid,
               "files": [{"filename": "soak.txt", "size": len(content)}]})
    question = wait_window("File Transfer Request", client.pid)
    focus(question)
    # No is the question's default: Yes is chosen by its mnemonic.
    keys("alt+y")
    peer.wait_action("file_accepted")
    peer.send({"action": "file_data", "to": "bob", "transfer_id": tid,
               "files": [{"filename": "soak.txt", "data": base64.b64encode(content).decode()}]})
    path = os.path.join(saved, "soak.txt")
    wait_until("the file of round %d" % n,
               lambda: os.path.exists(path) and open(path, "rb").read() == content)
    os.remove(path)

    # The connection is lost, and bob logs in again.
    if n % RESTART_EVERY == RESTART_EVERY - 1:
        peer.close()
        server.stop()
        server.start()
    else:
        peer.send({"action": "admin_cmd", "cmd": "kick bob"})
    box = wait_window("Connection Lost", client.pid)
    focus(box)
    keys("Return")
    mark = server.output.mark()
    log_in(client.pid, "bob")
    server.wait_for(r"^bob logged in", start=mark)
    if peer.sock.fileno() == -1:
        peer = Peer(server.port, server_ca)
    return peer


def main():
    global server_ca
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    with desktop.temp_folder("zelvo-soak-") as folder:
        pki = certs.make_server_pki(os.path.join(folder, "pki"))
        server_ca = pki["ca"]
        server = ServerProcess(os.path.join(folder, "accounts.json"), seed=desktop.DEMO_ACCOUNTS,
                               cert=pki["cert"], key=pki["key"])
        server.start()
        client = Client(os.path.join(folder, "bob"), server.port, pki["ca"])
        try:
            # A restarted server must come back on the same port.
            server.args += ["--port", str(server.port)]
            client.start()
            log_in(client.pid, "bob", server)
            saved = os.path.join(client.env["HOME"], "Documents", "ZelvoMessenger", "files")
            peer = Peer(server.port, pki["ca"])
            first = None
            grew = []
            started = time.monotonic()
            for n in range(rounds + 1):
                if n % REPORT_EVERY == 0 or n == rounds:
                    check_client(client)
                    now = figures(client.pid)
                    first = first or now
                    print("round %5d: %3d descriptors, %3d threads, %7d KiB private  (%.0f s)"
                          % (n, now[0], now[1], now[2], time.monotonic() - started), flush=True)
                    if (now[0] > first[0] + MORE_DESCRIPTORS or now[1] > first[1] + MORE_THREADS
                            or now[2] > first[2] + MORE_MEMORY_KB):
                        # Reported at the end, so the figures of every round are seen.
                        grew.append("round %d: %r" % (n, now))
                if n == rounds:
                    break
                peer = one_round(n, client, server, peer, saved)
            check_client(client)
            if grew:
                raise SystemExit("the client grew beyond round 0 %r at %s" % (first, ", ".join(grew)))
            print("soak: %d rounds clean" % rounds)
        finally:
            client.stop()
            server.stop()


if __name__ == "__main__":
    main()
