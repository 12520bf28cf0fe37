#!/usr/bin/env python3
"""Process-level figures of a console edition: runs it RUNS times in a
pseudo-terminal with a key already waiting (answering the terminal's cursor
query), and prints the medians of the
wall time from start to exit, of the drawing time the program itself printed,
and of their difference (start-up, printing, key wait and exit), plus the
peak resident memory and minor page faults of the whole process as GNU time
reports them (/usr/bin/time, Debian's package time).

usage: process_figures.py [--runs N] [--unit s|ms] [--line] PROGRAM [ARG...]
  --unit  what the program prints: seconds (hires) or milliseconds (ticks, gui)
For a reference, "/bin/echo 0" gives the cost of starting and ending a
trivial process the same way.
"""
import argparse
import os
import pty
import re
import signal
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import pty_harness  # noqa: E402

TIME = "/usr/bin/time"


def run_once(command, typed, measures):
    master, slave = pty.openpty()
    os.write(master, typed)  # what the program waits for, already typed
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.setsid()
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.close(master)
        # GNU time forks a small child for the program: its peak RSS is the
        # program's, not that of this script's copy before the exec.
        os.execv(TIME, [TIME, "-o", measures, "-f", "%M %R"] + command)
    os.close(slave)
    answered = [0]

    def answer(seen):
        # Each cursor query answered as a terminal does.
        while seen.count(b"\x1b[6n") > answered[0]:
            os.write(master, b"\x1b[1;1R")
            answered[0] += 1

    output = pty_harness.drain(master, quiet=5, limit=600, step=answer)
    deadline = time.perf_counter() + 5
    done, status = os.waitpid(pid, os.WNOHANG)
    while done == 0 and time.perf_counter() < deadline:
        time.sleep(0.0005)
        done, status = os.waitpid(pid, os.WNOHANG)
    if done == 0:  # still running 5 s after its output stopped: it did not take the input
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(master)
        return 0.0, -1, 0, 0, output
    wall = time.perf_counter() - start
    os.close(master)
    with open(measures) as f:
        peak_kib, minor_faults = (int(field) for field in f.read().split()[-2:])
    return wall, status, peak_kib, minor_faults, output


def printed_number(output):
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", " ", output.decode("latin-1"))
    # Two-byte escapes too: the console saves and restores the cursor and
    # colours with ESC 7 and ESC 8, whose digit is no part of the number.
    text = re.sub(r"\x1b[0-9=>A-Za-z]", " ", text)
    number = re.search(r"-?[0-9]+(\.[0-9]*)?([eE][-+]?[0-9]+)?", text)
    return float(number.group(0)) if number else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=21)
    parser.add_argument("--unit", choices=["s", "ms"], default="s")
    parser.add_argument("--line", action="store_true", help="type a line ended with Enter (gui), not a key")
    parser.add_argument("program")
    parser.add_argument("arguments", nargs="*")
    args = parser.parse_args()

    walls, drawings, rss, faults = [], [], [], []
    measures = tempfile.NamedTemporaryFile(prefix="process_figures").name
    for _ in range(args.runs):
        wall, status, peak_kib, minor_faults, output = run_once([os.path.abspath(args.program)] + args.arguments, b"x\r" if args.line else b"x", measures)
        number = printed_number(output)
        if status != 0 or number is None:
            print(f"run failed: status {status}, output {output!r}")
            return 1
        walls.append(wall)
        drawings.append(number if args.unit == "s" else number / 1000.0)
        rss.append(peak_kib)
        faults.append(minor_faults)
    os.unlink(measures)
    overheads = [w - d for w, d in zip(walls, drawings)]
    ms = lambda values: f"{1000 * statistics.median(values):.2f} ms"
    print(f"{os.path.basename(args.program)}, {args.runs} runs, medians: wall {ms(walls)}, "
          f"drawing as printed {ms(drawings)}, rest of the process {ms(overheads)}; "
          f"peak RSS {max(rss)} KiB (median {statistics.median(rss):.0f}); "
          f"minor faults {statistics.median(faults):.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
