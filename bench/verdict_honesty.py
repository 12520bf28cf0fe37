#!/usr/bin/env python3
"""How honest the repeat tool's verdict is on this machine, under the load it
meets: N comparisons of a build against itself (any slower/faster is a false
call) and N of the slowed build (bench/spun_branch.cpp) against it (each
should be called slower), one after the other, each with a seed of its own.
With --old-compare each same-build pair is also compared the saved-file way
(a run saved with --json, a second run with --compare), for that method's
rate on the same machine and load.

usage: verdict_honesty.py TOOL SLOWED N [--old-compare] [--log FILE]
Prints each rate with its 95 % Wilson interval, the slowdown of the slowed
build as the paired rounds measured it, and the load met.
"""
import argparse
import json
import math
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from verdict_band import band_verdict  # noqa: E402

MODES = ("cold", "warm")


def wilson(hits, n, z=1.959964):
    if n == 0:
        return (math.nan, math.nan)
    p = hits / n
    centre = (p + z * z / (2 * n)) / (1 + z * z / n)
    half = z * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n)
    return (max(0.0, centre - half), min(1.0, centre + half))


def rate_text(hits, n):
    low, high = wilson(hits, n)
    return f"{hits} of {n} ({100 * hits / n:.1f} %, 95 % interval {100 * low:.1f} to {100 * high:.1f} %)"


def against(tool, other, seed, scratch):
    path = os.path.join(scratch, "rounds.json")
    result = subprocess.run([tool, "--against", other, "--seed", str(seed), "--json", path],
                            capture_output=True, text=True, timeout=900)
    if result.returncode != 0:
        sys.exit(f"{tool} --against {other} --seed {seed}: status {result.returncode}: {result.stderr}")
    with open(path) as f:
        report = json.load(f)
    return report


def order_paired_verdict(pairs, resamples=2000):
    """What the verdict would be with the order's effect cancelled: the k-th
    round run this-first paired with the k-th run other-first, the geometric
    mean of their two ratios taken per pair, its median bootstrapped."""
    first = [p["this"] / p["other"] for p in pairs if p["first"] == "this"]
    second = [p["this"] / p["other"] for p in pairs if p["first"] == "other"]
    paired = [math.sqrt(a * b) for a, b in zip(first, second)]
    if len(paired) < 2:
        return "inconclusive"
    draw = random.Random(19)
    medians = sorted(statistics.median(draw.choices(paired, k=len(paired))) for _ in range(resamples))
    return band_verdict(medians[resamples // 40], medians[resamples - 1 - resamples // 40])


def median_interval(values, resamples=2000):
    """A 95 % bootstrap interval of the median of values."""
    draw = random.Random(23)
    medians = sorted(statistics.median(draw.choices(values, k=len(values))) for _ in range(resamples))
    return medians[resamples // 40], medians[resamples - 1 - resamples // 40]


OLD_LINE = re.compile(r"^  (cold|warm)\s+ratio ([0-9.]+).*: (.*)$")


def old_compare(tool, scratch):
    """The saved-file way: {mode: called different} for one pair of runs."""
    saved = os.path.join(scratch, "saved.json")
    args = ["--repeat", "21", "--warmup", "2"]
    first = subprocess.run([tool] + args + ["--json", saved], capture_output=True, text=True, timeout=900)
    second = subprocess.run([tool] + args + ["--compare", saved], capture_output=True, text=True, timeout=900)
    if first.returncode != 0 or second.returncode != 0:
        sys.exit(f"the saved-file comparison failed: {first.stderr} {second.stderr}")
    called = {}
    for line in second.stdout.splitlines():
        m = OLD_LINE.match(line)
        if m:
            words = m.group(3)
            called[m.group(1)] = words.startswith(("significantly", "slower", "faster"))
    return called


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("slowed")
    parser.add_argument("n", type=int)
    parser.add_argument("--old-compare", action="store_true")
    parser.add_argument("--log")
    o = parser.parse_args()
    log = open(o.log, "a") if o.log else None
    same_false = {m: 0 for m in MODES}
    same_any = 0
    slow_called = {m: 0 for m in MODES}
    slow_ratios = {m: [] for m in MODES}
    slow_rounds = {m: [] for m in MODES}
    old_false = {m: 0 for m in MODES}
    old_any = 0
    paired_same = {m: 0 for m in MODES}
    paired_slow = {m: 0 for m in MODES}
    loads = []
    with tempfile.TemporaryDirectory() as scratch:
        for i in range(o.n):
            same = against(o.tool, o.tool, 1000 + i, scratch)
            slow = against(o.slowed, o.tool, 5000 + i, scratch)
            loads += [same.get("load_average_start"), slow.get("load_average_end")]
            same_verdicts = {r["mode"]: r["verdict"] for r in same["results"]}
            slow_verdicts = {r["mode"]: r["verdict"] for r in slow["results"]}
            for m in MODES:
                same_false[m] += same_verdicts[m] in ("slower", "faster")
                slow_called[m] += slow_verdicts[m] == "slower"
            same_any += any(v in ("slower", "faster") for v in same_verdicts.values())
            for r in slow["results"]:
                slow_ratios[r["mode"]].append(r["median_ratio"])
                slow_rounds[r["mode"]] += [p["this"] / p["other"] for p in r["pairs"]]
                paired_slow[r["mode"]] += order_paired_verdict(r["pairs"]) == "slower"
            for r in same["results"]:
                paired_same[r["mode"]] += order_paired_verdict(r["pairs"]) in ("slower", "faster")
            line = f"{i + 1}: load {same.get('load_average_start')} same {same_verdicts} slowed {slow_verdicts}"
            if o.old_compare:
                called = old_compare(o.tool, scratch)
                for m in MODES:
                    old_false[m] += called.get(m, False)
                old_any += any(called.values())
                line += f" old-compare {called}"
            print(line, flush=True)
            if log:
                print(line, file=log, flush=True)
    n = o.n
    numeric = [x for x in loads if isinstance(x, (int, float))]
    lines = [f"comparisons: {n} same-build, {n} slowed-build, 21 rounds each, noise band 1 %"]
    if numeric:
        lines.append(f"load average met: median {statistics.median(numeric):.2f}, "
                     f"from {min(numeric):.2f} to {max(numeric):.2f}")
    for m in MODES:
        lines.append(f"{m}: same build called slower/faster: {rate_text(same_false[m], n)}")
    lines.append(f"either mode: same build called slower/faster: {rate_text(same_any, n)}")
    for m in MODES:
        lines.append(f"{m}: slowed build called slower: {rate_text(slow_called[m], n)}; "
                     f"its median per-comparison ratio {statistics.median(slow_ratios[m]):.4f}")
    for m in MODES:
        low, high = median_interval(slow_rounds[m])
        lines.append(f"{m}: the slowed build's slowdown over all {len(slow_rounds[m])} paired rounds: median ratio "
                     f"{statistics.median(slow_rounds[m]):.4f} (95 % interval {low:.4f} to {high:.4f})")
    for m in MODES:
        lines.append(f"{m}, order paired (offline): same build called slower/faster: "
                     f"{rate_text(paired_same[m], n)}; slowed build called slower: {rate_text(paired_slow[m], n)}")
    if o.old_compare:
        for m in MODES:
            lines.append(f"{m}: saved-file --compare, same build called different: {rate_text(old_false[m], n)}")
        lines.append(f"either mode: saved-file --compare called different: {rate_text(old_any, n)}")
    for line in lines:
        print(line)
        if log:
            print(line, file=log)


if __name__ == "__main__":
    main()
