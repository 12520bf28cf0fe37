#!/usr/bin/env python3
"""Times the deliverables' own 32-bit code beside the native code.

Runs the 32-bit bb_code_bench (the win32 build's renderer objects, converted
unchanged, and the same sources built for 32-bit Linux) and the 64-bit one
(the native build's) in turn, RUNS times each, and prints:
- paired in one process, each build's code of today against the same build
  of the code at 9c46ce4 (the median of the rounds' ratios, and the range of
  the runs' medians);
- across the two processes, each drawing per clock: its time in units of the
  yardstick timed in its own round, the 32-bit codes over the native code.
Every variant's cells are compared with the old code's after a drawing.

Where this machine cannot run 32-bit x86 programs, the 32-bit harness is
skipped, with a word saying so, and the native pairs are given alone.

usage: code_bench.py --native BB_CODE_BENCH --i386-build DIR [--runs N]
                     [--rounds N] [--no-build]
Run it on the cores it may use: taskset -c A,B python3 bench/code_bench.py ...
"""
import argparse
import errno
import os
import statistics
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIGURES = ("console", "gui")
PAIRS = (("shipped_now", "shipped_before"), ("i386_now", "i386_before"), ("native_now", "native_before"))
PER_CLOCK = (("shipped_now", "native_now"), ("i386_now", "native_now"), ("shipped_before", "native_before"))


def processor():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def load():
    try:
        with open("/proc/loadavg") as average:
            return " ".join(average.read().split()[:3])
    except OSError:
        return "unknown"


def build_32(directory):
    """Configures (win32 first, whose objects it converts) and builds the 32-bit harness."""
    for preset, path in (("win32", os.path.join(SOURCE, "build", "win32")), ("i386", directory)):
        if not os.path.exists(os.path.join(path, "CMakeCache.txt")):
            if path != os.path.join(SOURCE, "build", preset):
                return f"{path} is not configured"
            subprocess.run(["cmake", "--preset", preset], cwd=SOURCE, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", directory, "--target", "bb_code_bench", "--parallel", "2"], check=True,
                   stdout=subprocess.DEVNULL)
    return None


def runs_32_bit(harness):
    """None when the harness runs natively here, else why not."""
    try:
        done = subprocess.run([harness, "--probe"], capture_output=True, text=True, timeout=60)
    except OSError as error:
        if error.errno == errno.ENOEXEC:
            return f"this machine cannot run 32-bit x86 programs ({error.strerror})"
        return f"{harness} could not be started ({error.strerror})"
    if done.returncode != 0 or done.stdout.strip() != "runs":
        return f"this machine cannot run 32-bit x86 programs (the probe ended with status {done.returncode})"
    return None


def run(harness, rounds, units, cells):
    done = subprocess.run([harness, f"--rounds={rounds}"], capture_output=True, text=True)
    run_units = {}
    for line in done.stdout.splitlines():
        words = line.split()
        if words[:1] == ["unit"]:
            _, figure, variant, round_number, value = words
            run_units.setdefault((figure, variant), []).append(float(value))
        elif words[:1] == ["cells"]:
            cells.append(line)
    if done.returncode != 0:
        sys.stdout.write(done.stdout + done.stderr)
        raise SystemExit(f"FAIL: {harness} ended with status {done.returncode}")
    for key, values in run_units.items():
        units.setdefault(key, []).append(values)


def report(units, runs):
    print("paired in one process, today's code over 9c46ce4's (median of all rounds' ratios; range of the runs' medians):")
    for figure in FIGURES:
        for now, before in PAIRS:
            if (figure, now) not in units:
                continue
            medians, ratios = [], []
            for now_run, before_run in zip(units[(figure, now)], units[(figure, before)]):
                run_ratios = [a / b for a, b in zip(now_run, before_run)]
                ratios += run_ratios
                medians.append(statistics.median(run_ratios))
            print(f"  {figure:7} {now:12} / {before:14} {statistics.median(ratios):.3f}"
                  f"  ({min(medians):.3f} to {max(medians):.3f}, {len(ratios)} rounds)")
    print("per clock, across the two processes (median yardstick units over all rounds):")
    for figure in FIGURES:
        for code, native in PER_CLOCK:
            if (figure, code) not in units or (figure, native) not in units:
                continue
            code_units = [value for run_values in units[(figure, code)] for value in run_values]
            native_units = [value for run_values in units[(figure, native)] for value in run_values]
            print(f"  {figure:7} {code:14} / {native:13} {statistics.median(code_units) / statistics.median(native_units):.3f}"
                  f"  ({statistics.median(code_units):.4f} / {statistics.median(native_units):.4f})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True, help="the 64-bit bb_code_bench")
    parser.add_argument("--i386-build", required=True, help="the i386 build that holds the 32-bit bb_code_bench")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--no-build", action="store_true", help="use the 32-bit harness as it is built")
    args = parser.parse_args()

    harness_32 = os.path.join(args.i386_build, "bench", "bb_code_bench")
    skipped = build_32(args.i386_build) if not args.no_build else None
    if skipped is None and not os.path.exists(harness_32):
        skipped = f"{harness_32} is not built"
    if skipped is None:
        skipped = runs_32_bit(harness_32)
    cpus = sorted(os.sched_getaffinity(0))
    print(f"processor: {processor()}; {len(cpus)} cores allowed ({','.join(map(str, cpus))}); load average {load()}")
    if skipped:
        print(f"32-bit code: skipped: {skipped}")
    units, cells = {}, []
    for _ in range(args.runs):
        if not skipped:
            run(harness_32, args.rounds, units, cells)
        run(args.native, args.rounds, units, cells)
    different = [line for line in cells if not line.endswith(" equal")]
    print(f"cells: {len(cells) - len(different)} comparisons equal to 9c46ce4's code and the known fingerprint"
          + (f", {len(different)} DIFFERENT" if different else ""))
    report(units, args.runs)
    print(f"load average at end: {load()}")
    return 1 if different else 0


if __name__ == "__main__":
    sys.exit(main())
