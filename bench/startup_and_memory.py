#!/usr/bin/env python3
"""Start-up time to the login dialog and resident memory of an idle main
window, for the real client on the test desktop:

    tests/support/with_services.sh python3 bench/startup_and_memory.py BUILD/zelvo_messenger [RUNS] [--json FILE]

Start-up: from process start until the "Login" window is mapped (xdotool
polling every 2 ms), median and range over RUNS starts (default 7). Memory:
alice logs in against the reference server (TLS, demo accounts), bob's row is
shown, then after two idle seconds VmRSS is read from /proc; the client then
exits with Alt+X and /usr/bin/time -v reports its peak RSS.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

import desktop  # noqa: E402  (re-runs under Debian's Python for pyatspi)
from desktop import (Client, ServerProcess, application, focus, frame_named, keys, table_rows,  # noqa: E402
                     type_text, wait_until, wait_window, windows_named)


def measure_startup(client_folder, runs):
    client = Client(client_folder, 9, "")  # no settings: start-up ends in the login dialog
    times = []
    for _ in range(runs):
        start = time.monotonic()
        proc = subprocess.Popen([desktop.binary()], cwd=client.folder, env=client.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        while not windows_named("Login", proc.pid):
            time.sleep(0.002)
        times.append(time.monotonic() - start)
        proc.kill()
        proc.wait()
    return times


def vm_rss_kib(pid):
    with open("/proc/%d/status" % pid, encoding="ascii") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    args = sys.argv[1:]
    json_path = None
    if "--json" in args:
        at = args.index("--json")
        json_path = args[at + 1]
        del args[at:at + 2]
    figures = {}
    os.environ["ZELVO_BINARY"] = os.path.abspath(args[0])
    runs = int(args[1]) if len(args) > 1 else 7
    with tempfile.TemporaryDirectory(prefix="zelvo-bench-") as folder:
        times = measure_startup(os.path.join(folder, "startup"), runs)
        print("start to login dialog: median %.0f ms (min %.0f, max %.0f, %d runs)" % (
            statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000, len(times)))
        figures["startup_ms"] = statistics.median(times) * 1000

        pki = desktop.certs.make_server_pki(os.path.join(folder, "pki"))
        server = ServerProcess(os.path.join(folder, "accounts.json"),
                               seed=os.path.join(desktop.SOURCE_DIR, "devserver", "demo_accounts.json"),
                               cert=pki["cert"], key=pki["key"]).start()
        try:
            client = Client(os.path.join(folder, "session"), server.port, pki["ca"])
            time_log = os.path.join(folder, "time.txt")
            client.proc = subprocess.Popen(["/usr/bin/time", "-v", "-o", time_log, desktop.binary()],
                                           cwd=client.folder, env=client.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
            login = wait_window("Login")
            focus(login)
            type_text("alice")
            keys("Tab")
            type_text("alice-password")
            keys("Return")
            title = "Zelvo Messenger \u2013 alice"
            wait_window(title)
            pid = desktop.window_pid(windows_named(title)[0])
            app = application(pid)
            wait_until("contacts", lambda: table_rows(frame_named(app, title)) == [["bob", "offline"]])
            time.sleep(2)  # idle
            print("idle main window: VmRSS %.1f MiB" % (vm_rss_kib(pid) / 1024))
            figures["idle_rss_mib"] = vm_rss_kib(pid) / 1024
            focus(windows_named(title)[0])
            keys("alt+x")
            client.proc.wait(30)
            with open(time_log, encoding="utf-8") as f:
                for line in f:
                    if "Maximum resident set size" in line:
                        print("whole run, /usr/bin/time -v: %s MiB peak RSS" % (
                            "%.1f" % (int(line.split(":")[1]) / 1024)))
        finally:
            server.stop()
    if json_path:
        import json
        with open(json_path, "w", encoding="utf-8") as f:
            json.dump(figures, f)


if __name__ == "__main__":
    main()
