#!/usr/bin/env python3
"""A 256 MiB file sent and received through the reference server by two
processes running the client's transfer code (bench_file_transfer), with the
baselines of the same run: a plain loopback socket copy of the file, and
memcpy of the file_data line.

    python3 bench/file_transfer.py build/bench/bench/bench_file_transfer [MiB] [--json FILE]

With --json, the figures are also written to FILE (bench/report.sh reads them).
"""

import hashlib
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "devserver"))

from harness import ServerProcess  # noqa: E402


def run(args):
    out = subprocess.run(args, check=True, stdout=subprocess.PIPE, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def main():
    args = sys.argv[1:]
    json_path = None
    if "--json" in args:
        at = args.index("--json")
        json_path = args[at + 1]
        del args[at:at + 2]
    program = os.path.abspath(args[0])
    mib = int(args[1]) if len(args) > 1 else 256
    with tempfile.TemporaryDirectory(prefix="zelvo-bench-transfer-") as tmp:
        source = os.path.join(tmp, "big.bin")
        with open(source, "wb") as f:
            for _ in range(mib):
                f.write(os.urandom(1 << 20))
        size = mib << 20

        raw = run([program, "raw", source])
        # The receive path writes into a folder in memory (tmpfs) where there
        # is one, so that it measures the program, not the disk.
        shm = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
        with tempfile.TemporaryDirectory(prefix="zelvo-bench-decode-", dir=shm) as decoded:
            decode = run([program, "decode", source, decoded])

        server = ServerProcess(os.path.join(tmp, "accounts.json"),
                               seed=os.path.join(HERE, "..", "devserver", "demo_accounts.json"),
                               extra=["--size-limit", "0", "--host", "127.0.0.1"])
        server.start()
        try:
            folder = os.path.join(tmp, "received")
            receiver = subprocess.Popen([program, "receive", str(server.port), "bob", "bob-password", folder],
                                        stdout=subprocess.PIPE, text=True)
            server.wait_for(r"^bob logged in")
            send = run([program, "send", str(server.port), "alice", "alice-password", "bob", source])
            out, _ = receiver.communicate(timeout=600)
            receive = json.loads(out.strip().splitlines()[-1])
        finally:
            server.stop()
        intact = sha256(os.path.join(folder, "big.bin")) == sha256(source)

    mb = 1 << 20
    raw_rate = raw["bytes"] / raw["seconds"] / mb
    line = receive["line_bytes"]
    print("file: %d MiB, file_data line: %.1f MiB, received intact: %s" % (mib, line / mb, intact))
    print("raw loopback socket copy of the file:   %8.1f MiB/s" % raw_rate)
    send_rate = size / send["seconds"] / mb
    print("send (file_data streamed, file bytes):  %8.1f MiB/s  = %.2f x raw" % (send_rate, send_rate / raw_rate))
    recv_rate = line / receive["read_seconds"] / mb
    print("receive, line read after accepting:     %8.1f MiB/s  = %.2f x raw (includes the server relaying)"
          % (recv_rate, recv_rate / raw_rate))
    save_rate = line / receive["save_seconds"] / mb
    print("receive, decode into the file:          %8.1f MiB/s of line" % save_rate)
    memcpy_rate = decode["line_bytes"] / decode["memcpy_seconds"] / mb
    dec_rate = decode["line_bytes"] / decode["save_seconds"] / mb
    parse_rate = decode["line_bytes"] / decode["parse_seconds"] / mb
    print("memcpy of the line:                     %8.1f MiB/s" % memcpy_rate)
    print("decode + write, line in memory:         %8.1f MiB/s  = %.2f x memcpy" % (dec_rate, dec_rate / memcpy_rate))
    print("parse (find the members), line:         %8.1f MiB/s  = %.2f x memcpy" % (parse_rate, parse_rate / memcpy_rate))
    b64_rate = decode["base64_bytes"] / decode["base64_seconds"] / mb
    path_rate = decode["line_bytes"] / (decode["parse_seconds"] + decode["save_seconds"]) / mb
    print("plain Base64 decoder, into memory:      %8.1f MiB/s of text" % b64_rate)
    print("receive path (parse + decode + write):  %8.1f MiB/s of line = %.2f x the plain decoder (target >= 0.5)"
          % (path_rate, path_rate / b64_rate))
    send_extra = (send["peak_kib"] - send["idle_kib"]) / 1024
    recv_extra = (receive["peak_kib"] - receive["idle_kib"]) / 1024
    print("sender peak above idle:                 %8.1f MiB (target < 4)" % send_extra)
    print("receiver peak above idle:               %8.1f MiB = %.2f x the line (target < 1.5)"
          % (recv_extra, recv_extra * mb / line))
    if json_path:
        with open(json_path, "w", encoding="utf-8") as f:
            json.dump({"mib": mib, "intact": intact, "raw_mib_s": raw_rate, "send_mib_s": send_rate,
                       "receive_read_mib_s": recv_rate, "receive_save_mib_s": save_rate,
                       "memcpy_mib_s": memcpy_rate, "decode_write_mib_s": dec_rate, "parse_mib_s": parse_rate,
                       "base64_mib_s": b64_rate, "receive_path_mib_s": path_rate,
                       "sender_extra_mib": send_extra, "receiver_extra_mib": recv_extra,
                       "line_mib": line / mb}, f)


if __name__ == "__main__":
    main()
