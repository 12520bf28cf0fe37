#!/usr/bin/env python3
"""How honest the repeat tool's --against verdict is on this machine: N
comparisons of a build against itself (any slower/faster is a false call),
and N of each slowed build (bench/spun_branch.cpp: 3 % and 5 % of its own
drawing added inside the interval) against it, which should be called
slower; all with the tool's defaults, each with a seed of its own. With
--small, also N same-build comparisons at each of a few small rounds counts.

usage: verdict_honesty.py TOOL SLOWED_3 SLOWED_5 N [--cpus 12,13] [--load]
       [--small 2,3,5,8] [--log FILE]
--cpus runs every comparison under `taskset -c CPUS`; --load adds one busy
loop pinned to each of those processors for the whole measurement, the
load of a full test run on a 2-core machine. Prints each rate with its count
and 95 % Wilson interval, the share of drawings that lost the processor,
the cold rounds run again and the seconds per comparison.
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile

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
    return f"{hits} of {n} ({100 * hits / n:.0f} %, 95 % interval {100 * low:.0f} to {100 * high:.0f} %)"


def against(prefix, tool, other, seed, scratch, extra=()):
    path = os.path.join(scratch, "rounds.json")
    result = subprocess.run(prefix + [tool, "--against", other, "--seed", str(seed), "--json", path] + list(extra),
                            capture_output=True, text=True, timeout=1800)
    if result.returncode != 0:
        sys.exit(f"{tool} --against {other} --seed {seed}: status {result.returncode}: {result.stderr}")
    with open(path) as f:
        return json.load(f)


class Tally:
    def __init__(self):
        self.n = 0
        self.called = {m: 0 for m in MODES}
        self.any = 0
        self.seconds = []
        self.drawings = {m: 0 for m in MODES}
        self.lost = {m: 0 for m in MODES}
        self.run_again = 0
        self.cold_rounds = 0
        self.loads = []

    def add(self, report, wanted):
        self.n += 1
        self.seconds.append(report["seconds"])
        self.loads += [report.get("load_average_start"), report.get("load_average_end")]
        hits = []
        for r in report["results"]:
            m = r["mode"]
            hit = r["verdict"] in wanted
            self.called[m] += hit
            hits.append(hit)
            self.drawings[m] += r["drawings"]
            self.lost[m] += r["lost"]
            if m == "cold":
                self.run_again += r["run_again"]
                self.cold_rounds += len(r["pairs"])
        self.any += any(hits)
        return {r["mode"]: r["verdict"] for r in report["results"]}

    def lines(self, name, what):
        out = [f"{name}: {what}: cold {rate_text(self.called['cold'], self.n)}; "
               f"warm {rate_text(self.called['warm'], self.n)}; either mode {rate_text(self.any, self.n)}"]
        lost = "; ".join(f"{m} {self.lost[m]} of {self.drawings[m]} ({100 * self.lost[m] / max(1, self.drawings[m]):.0f} %)"
                         for m in MODES)
        out.append(f"{name}: lost the processor: {lost}; cold rounds run again {self.run_again} "
                   f"(over {self.cold_rounds} cold rounds); seconds per comparison: median "
                   f"{statistics.median(self.seconds):.1f}, {min(self.seconds):.1f} to {max(self.seconds):.1f}")
        numeric = [x for x in self.loads if isinstance(x, (int, float))]
        if numeric:
            out.append(f"{name}: load average met: median {statistics.median(numeric):.2f}, "
                       f"{min(numeric):.2f} to {max(numeric):.2f}")
        return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("slowed_3")
    parser.add_argument("slowed_5")
    parser.add_argument("n", type=int)
    parser.add_argument("--cpus")
    parser.add_argument("--load", action="store_true")
    parser.add_argument("--small", default="")
    parser.add_argument("--log")
    o = parser.parse_args()
    log = open(o.log, "a") if o.log else None

    def say(line):
        print(line, flush=True)
        if log:
            print(line, file=log, flush=True)

    prefix = ["taskset", "-c", o.cpus] if o.cpus else []
    loops = []
    if o.load:
        for cpu in (o.cpus or "0").split(","):
            loops.append(subprocess.Popen(["taskset", "-c", cpu, "sh", "-c", "while :; do :; done"]))
    small = [int(x) for x in o.small.split(",") if x]
    tallies = {"same": Tally(), "slowed 5 %": Tally(), "slowed 3 %": Tally()}
    small_tallies = {r: Tally() for r in small}
    try:
        with tempfile.TemporaryDirectory() as scratch:
            for i in range(o.n):
                same = tallies["same"].add(against(prefix, o.tool, o.tool, 1000 + i, scratch), ("slower", "faster"))
                five = tallies["slowed 5 %"].add(against(prefix, o.slowed_5, o.tool, 5000 + i, scratch), ("slower",))
                three = tallies["slowed 3 %"].add(against(prefix, o.slowed_3, o.tool, 3000 + i, scratch),
                                                  ("slower",))
                line = f"{i + 1}: same {same} slowed 5 % {five} slowed 3 % {three}"
                for r in small:
                    report = against(prefix, o.tool, o.tool, 7000 + 100 * r + i, scratch, ["--rounds", str(r)])
                    line += f" same at {r} rounds {small_tallies[r].add(report, ('slower', 'faster'))}"
                say(line)
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    say(f"{o.n} comparisons of each kind, the tool's defaults; " +
        (f"pinned to processors {o.cpus}" if o.cpus else "not pinned") +
        (", one busy loop pinned to each of them throughout" if o.load else ", no load of its own"))
    say_lines = tallies["same"].lines("same build", "called slower/faster")
    say_lines += tallies["slowed 5 %"].lines("slowed 5 %", "called slower")
    say_lines += tallies["slowed 3 %"].lines("slowed 3 %", "called slower")
    for r in small:
        say_lines += small_tallies[r].lines(f"same build, --rounds {r}", "called slower/faster")
    for line in say_lines:
        say(line)


if __name__ == "__main__":
    main()
