#!/usr/bin/env python3
"""Runs every benchmark of build/bench and prints one table (see report.sh).

    python3 bench/report.py BUILD [--quick]

Every figure is set against a baseline measured in the same run (memcpy, a
plain socket copy, the plain decoder, the first rows of the same window),
or, where the target is an absolute figure (milliseconds, MiB, messages a
second), against that target alone.
"""

import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def gbench(build, name, bench_filter, extra=()):
    """Runs one Google Benchmark program; {benchmark name: its JSON record}."""
    program = os.path.join(build, "bench", name)
    out = subprocess.run([program, "--benchmark_filter=" + bench_filter, "--benchmark_format=json", *extra],
                         check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return {b["name"]: b for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"}


def ms(record):
    """Real time of one iteration in milliseconds, whatever unit it was reported in."""
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[record.get("time_unit", "ns")]
    return record["real_time"] * scale


class Table:
    def __init__(self):
        self.rows = []

    def ratio(self, figure, value, unit, baseline_name, baseline, target_ratio, higher_is_better=True):
        r = value / baseline if baseline else float("nan")
        if target_ratio is None:  # no target of its own: shown for comparison
            holds, target = None, "-"
        else:
            holds = r >= target_ratio if higher_is_better else r <= target_ratio
            target = ("at least " if higher_is_better else "at most ") + "%.2fx" % target_ratio
        self.rows.append((figure, "%.1f %s" % (value, unit), "%s %.1f %s" % (baseline_name, baseline, unit),
                          "%.2fx" % r, target, holds))

    def absolute(self, figure, value, unit, target, higher_is_better=False, baseline_text="-", ratio_text="-"):
        holds = value >= target if higher_is_better else value < target
        self.rows.append((figure, "%.1f %s" % (value, unit), baseline_text, ratio_text,
                          ("at least " if higher_is_better else "under ") + "%g %s" % (target, unit), holds))

    def failed(self, figure, why):
        self.rows.append((figure, "not measured: " + why, "-", "-", "-", False))

    def print(self):
        head = ("figure", "value", "baseline (same run)", "ratio", "target", "holds")
        body = [head] + [r[:5] + ({True: "yes", False: "NO", None: "-"}[r[5]],) for r in self.rows]
        widths = [max(len(str(row[i])) for row in body) for i in range(len(head))]
        line = lambda row: "| " + " | ".join(str(c).ljust(w) for c, w in zip(row, widths)) + " |"  # noqa: E731
        print(line(head))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for row in body[1:]:
            print(line(row))


def main():
    build = os.path.abspath(sys.argv[1])
    quick = "--quick" in sys.argv[2:]
    mib = 1 << 20
    t = Table()
    errors = 0

    def section(figure, fn):
        nonlocal errors
        try:
            fn()
        except Exception as e:  # one broken benchmark leaves the rest of the table
            errors += 1
            t.failed(figure, "%s: %s" % (type(e).__name__, e))

    def net():
        b = gbench(build, "bench_net", "BM_Memcpy/67108864|BM_MemcpyFresh/67108864|BM_WireWriterAscii/67108864"
                                       "|BM_LineReader/67108864/4096|BM_FileCopyRawSocket|BM_FileDataStreamed")
        memcpy = b["BM_Memcpy/67108864"]["bytes_per_second"] / mib
        # The writer builds a whole new message each round: its baseline
        # copies into a buffer allocated each round too.
        t.ratio("wire writer, a 64 MiB ASCII message", b["BM_WireWriterAscii/67108864"]["bytes_per_second"] / mib,
                "MiB/s", "memcpy into a new buffer", b["BM_MemcpyFresh/67108864"]["bytes_per_second"] / mib, 0.5)
        t.ratio("line reader, 64 MiB in 4 KiB lines", b["BM_LineReader/67108864/4096"]["bytes_per_second"] / mib,
                "MiB/s", "memcpy", memcpy, 0.5)
        raw = [v for k, v in b.items() if k.startswith("BM_FileCopyRawSocket")][0]
        streamed = [v for k, v in b.items() if k.startswith("BM_FileDataStreamed")][0]
        t.ratio("file_data send, 256 MiB through a socket", streamed["bytes_per_second"] / mib, "MiB/s",
                "raw socket copy", raw["bytes_per_second"] / mib, None)
        t.absolute("file_data send: memory above idle", streamed["peak_extra_KiB"] / 1024, "MiB", 4)

    def base64():
        b = gbench(build, "bench_base64", "BM_(Memcpy|Decode|Encode)/67108864")
        memcpy = b["BM_Memcpy/67108864"]["bytes_per_second"] / mib
        t.ratio("base64 decode, 64 MiB", b["BM_Decode/67108864"]["bytes_per_second"] / mib, "MiB/s", "memcpy", memcpy,
                None)
        t.ratio("base64 encode, 64 MiB", b["BM_Encode/67108864"]["bytes_per_second"] / mib, "MiB/s", "memcpy", memcpy,
                None)

    def listener():
        b = gbench(build, "bench_listener", "BM_ListenerLoop")
        loop = [v for k, v in b.items() if k.startswith("BM_ListenerLoop")][0]
        t.absolute("session listener, small messages", loop["items_per_second"], "msg/s", 300000,
                   higher_is_better=True)

    def chat_log():
        b = gbench(build, "bench_chat_log", ".")
        plain = [v for k, v in b.items() if k.startswith("BM_PlainAppend")][0]
        log = [v for k, v in b.items() if k.startswith("BM_HistoryLog")][0]
        t.ratio("chat history log, entries written", log["items_per_second"], "entries/s", "plain file append",
                plain["items_per_second"], None)

    def history():
        b = gbench(build, "bench_history", ".")

        def pick(prefix):
            return [v for k, v in b.items() if k.startswith(prefix)][0]

        plain_read, opened, whole = pick("BM_PlainRead"), pick("BM_OpenHistory"), pick("BM_ReadWholeHistory")
        plain_search, search, common = pick("BM_PlainSearch"), pick("BM_SearchHistory"), pick("BM_SearchCommonWord")
        base = "plain read of its files %.1f ms" % ms(plain_read)
        t.absolute("history window: newest rows of 100,000 entries", ms(opened), "ms", 100, baseline_text=base,
                   ratio_text="%.2fx" % (ms(opened) / ms(plain_read)))
        t.absolute("history: memory held, all 100,000 entries read, x the files", whole["memory_x"], "x", 2,
                   baseline_text="files %.1f MiB" % whole["file_mib"])
        t.ratio("search of 1,000,000 entries (a rare word)", ms(search), "ms", "plain scan of the files",
                ms(plain_search), 3, higher_is_better=False)
        t.absolute("search of 1,000,000 entries (a rare word)", ms(search), "ms", 1000)
        t.absolute("search of 1,000,000 entries (a word in each, 1,000 kept)", ms(common), "ms", 1000)

    def ui_chat():
        b = gbench(build, "bench_ui_chat", "BM_AppendRows|BM_PacedFlood")
        rows = [v for k, v in b.items() if k.startswith("BM_AppendRows")][0]
        t.ratio("chat window: an append at row 100,000", rows["us_per_append_last_1k"], "us", "at row 1",
                rows["us_per_append_first_1k"], 1.5, higher_is_better=False)
        paced = [v for k, v in b.items() if k.startswith("BM_PacedFlood")][0]
        t.absolute("event loop: longest stall, 1,000 msg/s for 10 s", paced["worst_timer_late_ms"], "ms", 50)

    def ui_contacts():
        b = gbench(build, "bench_ui_contacts", ".")
        memcpy = [v for k, v in b.items() if k.startswith("BM_MemcpyContactText")][0]
        base = "memcpy of the texts %.3f ms" % ms(memcpy)
        load = b["BM_LoadContacts/paint:1"]
        search = b["BM_SearchKeystroke/narrow:1"]
        t.absolute("contact list: 10,000 contacts loaded and painted", ms(load), "ms", 50, baseline_text=base,
                   ratio_text="%.0fx" % (ms(load) / ms(memcpy)))
        t.absolute("contact list: a search keystroke", ms(search), "ms", 50, baseline_text=base,
                   ratio_text="%.0fx" % (ms(search) / ms(memcpy)))

    def ui_stall():
        b = {k.split("/iterations:")[0]: v for k, v in gbench(build, "bench_ui_stall", ".").items()}
        idle = b["BM_IdleLoop"]["worst_late_ms"]
        base = "idle loop %.1f ms" % idle
        t.absolute("event loop: longest stall, idle for 2 s", idle, "ms", 50)
        rows = [("BM_ReceiveStall", "receiving a 64 MiB transfer"), ("BM_UploadStall", "uploading 64 MiB")]
        rows += [("BM_AccountRequestStall/%d" % n, "account request (%s), answered after 2 s" % what)
                 for n, what in enumerate(("create account", "verify the code", "request a reset code",
                                           "reset the password"))]
        for name, what in rows:
            late = b[name]["worst_late_ms"]
            t.absolute("event loop: longest stall, " + what, late, "ms", 50, baseline_text=base,
                       ratio_text="%.1fx" % (late / idle) if idle else "-")

    def transfer():
        with tempfile.TemporaryDirectory(prefix="zelvo-report-") as tmp:
            out = os.path.join(tmp, "transfer.json")
            subprocess.run([sys.executable, os.path.join(HERE, "file_transfer.py"),
                            os.path.join(build, "bench", "bench_file_transfer"), "16" if quick else "64",
                            "--json", out], check=True, stdout=subprocess.DEVNULL)
            with open(out, encoding="utf-8") as f:
                r = json.load(f)
        if not r["intact"]:
            raise RuntimeError("the received file differs from the sent one")
        # Both from the same process, over the same held line, each the best
        # of a few warm runs (bench_file_transfer decode).
        t.ratio("file_data receive: parse + decode + write (tmpfs)", r["receive_path_mib_s"], "MiB/s",
                "plain base64 decoder", r["base64_mib_s"], 0.5)
        t.ratio("file_data send through the server", r["send_mib_s"], "MiB/s", "raw socket copy", r["raw_mib_s"], None)
        t.absolute("file_data receive: memory above idle, x the line", r["receiver_extra_mib"] / r["line_mib"], "x",
                   1.5)
        t.absolute("file_data send: memory above idle (through the server)", r["sender_extra_mib"], "MiB", 4)

    def startup():
        with tempfile.TemporaryDirectory(prefix="zelvo-report-") as tmp:
            out = os.path.join(tmp, "startup.json")
            subprocess.run(["/usr/bin/python3", os.path.join(HERE, "startup_and_memory.py"),
                            os.path.join(build, "zelvo_messenger"), "3" if quick else "7", "--json", out],
                           check=True, stdout=subprocess.DEVNULL)
            with open(out, encoding="utf-8") as f:
                r = json.load(f)
        t.absolute("start to the login dialog (median)", r["startup_ms"], "ms", 300)
        t.absolute("idle main window, resident memory", r["idle_rss_mib"], "MiB", 60)

    section("wire writer / line reader / file_data send", net)
    section("base64", base64)
    section("session listener", listener)
    section("chat history log", chat_log)
    section("chat history read back", history)
    section("chat window", ui_chat)
    section("contact list", ui_contacts)
    section("event loop stalls", ui_stall)
    section("file transfer through the reference server", transfer)
    section("start-up and memory", startup)
    t.print()
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
