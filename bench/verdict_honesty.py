#!/usr/bin/env python3
"""How honest the repeat tool's verdicts are on this machine, with the work
twins (bench/work_branch.cpp: about 3 % and 5 % more real work inside the
interval). Each of N iterations makes, with the tool's defaults and a seed
of its own:

  --against: the build against itself, against itself started through a
  wrapper script (`exec env PAD=<3000 bytes> TOOL "$@"`), and each twin
  against the build;
  --compare: a run of the build saved, then the build, and each twin,
  compared with it.

A same-build slower/faster is a false call; the twins should be called
slower. With --small, also N same-build --against at each rounds count.

usage: verdict_honesty.py TOOL WORK_3 WORK_5 N [--true-3 COLD,WARM]
       [--true-5 COLD,WARM] [--cpus 3,4] [--load busy|build] [--small 2,3,5,8]
       [--log FILE] [--only against|compare] [--ratios FILE]
--only makes one of the two kinds alone; --ratios appends each comparison's
kind, build, mode, ratio and interval to FILE, one line each, so that a band
of noise can be tried on them afterwards.
--true-3/--true-5 give each twin's true ratio per mode, measured alone, for
the coverage of the intervals. --cpus runs everything under `taskset -c
CPUS`; --load busy adds one busy loop pinned to each of those processors,
--load build a build of this project in a loop on them (two jobs), for the
whole measurement. Prints each rate with its count and 95 % Wilson interval.
"""
import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MODES = ("cold", "warm")
HERE = os.path.dirname(os.path.abspath(__file__))


def wilson(hits, n, z=1.959964):
    if n == 0:
        return (math.nan, math.nan)
    p = hits / n
    centre = (p + z * z / (2 * n)) / (1 + z * z / n)
    half = z * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n)
    return (max(0.0, centre - half), min(1.0, centre + half))


def rate_text(hits, n):
    if n == 0:
        return "none"
    low, high = wilson(hits, n)
    return f"{hits} of {n} ({100 * hits / n:.0f} %, {100 * low:.0f} to {100 * high:.0f} %)"


def run_json(prefix, args, path):
    start = time.monotonic()
    result = subprocess.run(prefix + args + ["--json", path], capture_output=True, text=True, timeout=1800)
    took = time.monotonic() - start
    if result.returncode not in (0, 4):
        sys.exit(f"{args}: status {result.returncode}: {result.stderr}")
    with open(path) as f:
        return json.load(f), took, result.returncode


class Tally:
    def __init__(self, truth):
        self.truth = truth  # per mode, or None
        self.n = 0
        self.called = {m: 0 for m in MODES}
        self.covered = {m: 0 for m in MODES}
        self.any = 0
        self.fail4 = 0
        self.seconds = []
        self.drawings = {m: 0 for m in MODES}
        self.lost = {m: 0 for m in MODES}
        self.loads = []

    def add(self, report, took, status, wanted, kind):
        self.n += 1
        self.seconds.append(report.get("seconds", took) if kind == "against" else took)
        self.loads += [report.get("load_average_start"), report.get("load_average_end")]
        self.fail4 += status == 4
        verdicts = {}
        hits = []
        for r in report["results"]:
            m = r["mode"]
            c = r if kind == "against" else r.get("comparison", {})
            verdict = c.get("verdict") or "none"
            verdicts[m] = verdict
            hit = verdict in wanted
            self.called[m] += hit
            hits.append(hit)
            low, high = c.get("low"), c.get("high")
            truth = self.truth[m] if self.truth else 1.0
            self.covered[m] += low is not None and high is not None and low <= truth <= high
            if kind == "against":
                self.drawings[m] += r["drawings"]
                self.lost[m] += r["lost"]
        self.any += any(hits)
        return verdicts

    def lines(self, name, what):
        out = [f"{name}: {what}: cold {rate_text(self.called['cold'], self.n)}; "
               f"warm {rate_text(self.called['warm'], self.n)}; either {rate_text(self.any, self.n)}; "
               f"exit 4 with --fail-if-slower 1: {rate_text(self.fail4, self.n)}",
               f"{name}: interval holds the true ratio: cold {rate_text(self.covered['cold'], self.n)}; "
               f"warm {rate_text(self.covered['warm'], self.n)}"]
        if any(self.drawings.values()):
            out.append(f"{name}: lost the processor: " + "; ".join(
                f"{m} {self.lost[m]} of {self.drawings[m]}" for m in MODES))
        out.append(f"{name}: seconds per comparison: median {statistics.median(self.seconds):.1f}, "
                   f"{min(self.seconds):.1f} to {max(self.seconds):.1f}")
        numeric = [x for x in self.loads if isinstance(x, (int, float))]
        if numeric:
            out.append(f"{name}: load average met: {min(numeric):.2f} to {max(numeric):.2f}")
        return out


def start_load(kind, cpus, scratch):
    loops = []
    if kind == "busy":
        for cpu in cpus.split(","):
            loops.append(subprocess.Popen(["taskset", "-c", cpu, "sh", "-c", "while :; do :; done"]))
    elif kind == "build":
        source = os.path.dirname(HERE)
        build = os.path.join(scratch, "loop-build")
        script = (f"cmake -S '{source}' -B '{build}' -G 'Unix Makefiles' -DCMAKE_BUILD_TYPE=Release >/dev/null 2>&1; "
                  f"while :; do cmake --build '{build}' --target clean >/dev/null 2>&1; "
                  f"cmake --build '{build}' -j2 >/dev/null 2>&1; done")
        loops.append(subprocess.Popen(["taskset", "-c", cpus, "sh", "-c", script], start_new_session=True))
    return loops


def stop_load(loops):
    for loop in loops:
        try:
            os.killpg(loop.pid, 9)
        except (ProcessLookupError, PermissionError):
            loop.kill()
        loop.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("work_3")
    parser.add_argument("work_5")
    parser.add_argument("n", type=int)
    parser.add_argument("--true-3", default="")
    parser.add_argument("--true-5", default="")
    parser.add_argument("--cpus")
    parser.add_argument("--load", choices=("busy", "build"))
    parser.add_argument("--small", default="")
    parser.add_argument("--log")
    parser.add_argument("--only", choices=("against", "compare"))
    parser.add_argument("--ratios")
    o = parser.parse_args()
    log = open(o.log, "a") if o.log else None
    ratios = open(o.ratios, "a") if o.ratios else None

    def say(line):
        print(line, flush=True)
        if log:
            print(line, file=log, flush=True)

    def truth(text):
        return dict(zip(MODES, (float(x) for x in text.split(",")))) if text else None

    prefix = ["taskset", "-c", o.cpus] if o.cpus else []
    small = [int(x) for x in o.small.split(",") if x]
    t3, t5 = truth(o.true_3), truth(o.true_5)
    kinds = [("against", "same", None), ("against", "wrapper", None), ("against", "work 3 %", t3),
             ("against", "work 5 %", t5), ("compare", "same", None), ("compare", "work 3 %", t3),
             ("compare", "work 5 %", t5)]
    kinds = [x for x in kinds if o.only in (None, x[0])]
    tallies = {(k, name): Tally(t) for k, name, t in kinds}
    small_tallies = {r: Tally(None) for r in small}
    same_words, slower_words = ("slower", "faster"), ("slower",)
    with tempfile.TemporaryDirectory() as scratch:
        wrapper = os.path.join(scratch, "other.sh")
        with open(wrapper, "w") as f:
            f.write(f"#!/bin/sh\nexec env PAD={'x' * 3000} '{os.path.abspath(o.tool)}' \"$@\"\n")
        os.chmod(wrapper, 0o755)
        loops = start_load(o.load, o.cpus or "0", scratch)
        path = os.path.join(scratch, "out.json")
        saved = os.path.join(scratch, "saved.json")
        fail = ["--fail-if-slower", "1"]
        try:
            for i in range(o.n):
                line = f"{i + 1}:"
                for k, name, _ in kinds:
                    tool = {"same": o.tool, "wrapper": o.tool, "work 3 %": o.work_3, "work 5 %": o.work_5}[name]
                    wanted = same_words if name in ("same", "wrapper") else slower_words
                    if k == "against":
                        other = wrapper if name == "wrapper" else o.tool
                        args = [tool, "--against", other, "--seed", str(1000 * (1 + len(line)) + i)] + fail
                    else:
                        if name == "same":
                            run_json(prefix, [o.tool], saved)
                        args = [tool, "--compare", saved] + fail
                    report, took, status = run_json(prefix, args, path)
                    verdicts = tallies[(k, name)].add(report, took, status, wanted, k)
                    for r in report["results"] if ratios else []:
                        c = r if k == "against" else r.get("comparison", {})
                        print(k, name.replace(" ", ""), r["mode"], c.get("ratio"), c.get("low"), c.get("high"),
                              status, file=ratios, flush=True)
                    line += f" {k} {name} {verdicts['cold'][:4]}/{verdicts['warm'][:4]}"
                for r in small:
                    report, took, status = run_json(prefix, [o.tool, "--against", o.tool, "--rounds", str(r),
                                                             "--seed", str(7000 + 100 * r + i)], path)
                    line += f" r{r} {small_tallies[r].add(report, took, status, same_words, 'against')}"
                say(line)
        finally:
            stop_load(loops)
    say(f"{o.n} iterations, the tool's defaults; " + (f"pinned to processors {o.cpus}" if o.cpus else "not pinned") +
        {None: ", no load of its own", "busy": ", one busy loop pinned to each of them throughout",
         "build": ", a build of the project in a loop on them throughout"}[o.load])
    for (k, name), tally in tallies.items():
        what = "called slower/faster" if name in ("same", "wrapper") else "called slower"
        for line in tally.lines(f"{k} {name}", what):
            say(line)
    for r in small:
        for line in small_tallies[r].lines(f"against same, --rounds {r}", "called slower/faster"):
            say(line)


if __name__ == "__main__":
    main()
