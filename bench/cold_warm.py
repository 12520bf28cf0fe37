#!/usr/bin/env python3
"""The high-resolution edition's printed number against a warm drawing, in
interleaved pairs so that a shared machine's changing load falls on both:
each pair runs the edition once in a pseudo-terminal (as process_figures.py
does; its one timed drawing meets the surface's pages fresh) and then has
branchbench_repeat time a third drawing in a fresh process of its own (the
pages resident, caches and predictors warm).

usage: cold_warm.py [--pairs N] BUILD_DIR [EDITION]
  BUILD_DIR  a native build with tools/branchbench_repeat
  EDITION    the edition to run (default BUILD_DIR/editions/hires/branchbench_hires)
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import process_figures  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=31)
    parser.add_argument("build")
    parser.add_argument("edition", nargs="?")
    args = parser.parse_args()
    edition = os.path.abspath(args.edition or os.path.join(args.build, "editions/hires/branchbench_hires"))
    tool = os.path.join(args.build, "tools/branchbench_repeat")

    cold, warm, faults, rss = [], [], [], []
    with tempfile.TemporaryDirectory() as scratch:
        measures = os.path.join(scratch, "measures")
        report = os.path.join(scratch, "warm.json")
        for _ in range(args.pairs):
            _, status, peak_kib, minor_faults, output = process_figures.run_once([edition], b"x", measures)
            number = process_figures.printed_number(output)
            if status != 0 or number is None:
                print(f"run failed: status {status}, output {output!r}")
                return 1
            cold.append(number)
            faults.append(minor_faults)
            rss.append(peak_kib)
            subprocess.run([tool, "--edition", "hires", "--mode", "warm", "--repeat", "1", "--warmup", "2",
                            "--json", report], capture_output=True, check=True)
            with open(report) as f:
                warm.append(json.load(f)["results"][0]["times"][0])
    ratio = statistics.median(cold) / statistics.median(warm)
    print(f"{os.path.basename(edition)}, {args.pairs} pairs, medians: printed (cold) "
          f"{1e3 * statistics.median(cold):.3f} ms, warm drawing {1e3 * statistics.median(warm):.3f} ms, "
          f"ratio {ratio:.2f}; process minor faults {statistics.median(faults):.0f}; peak RSS {max(rss)} KiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
