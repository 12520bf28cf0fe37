#!/usr/bin/env python3
"""Runs branchbench_repeat and checks its arguments, its statistics and JSON,
cold runs in fresh processes against warm runs in one, and that a wrong
drawing is never reported.

usage: check_repeat_tool.py TOOL WRONG_WORK_TOOL [EMULATOR...]
WRONG_WORK_TOOL is the same program built to draw from another start vector.
"""
import json
import math
import os
import statistics
import subprocess
import sys
import tempfile

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(command, args, **kwargs):
    return subprocess.run(command + args, capture_output=True, text=True, timeout=600, **kwargs)


def close(a, b):
    return a == b or (a is not None and b is not None and math.isclose(a, b, rel_tol=1e-9, abs_tol=1e-15))


def check_argument_errors(tool, scratch):
    unwritable = os.path.join(scratch, "no such folder", "runs.json")
    cases = [
        ([], "--repeat N is needed"),
        (["--repeat", "0"], "--repeat needs a whole number"),
        (["--repeat", "-3"], "--repeat needs a whole number"),
        (["--repeat", "3x"], "--repeat needs a whole number"),
        (["--repeat"], "value is missing"),
        (["--repeat", "2", "--warmup", "-1"], "--warmup needs a whole number"),
        (["--repeat", "2", "--edition", "fast"], "unknown edition 'fast'"),
        (["--repeat", "2", "--mode", "hot"], "unknown mode 'hot'"),
        (["--repeat", "2", "--runs", "2"], "unexpected argument '--runs'"),
        (["--repeat", "2", "--json", unwritable], "cannot write " + unwritable),
    ]
    for args, message in cases:
        result = run(tool, args)
        check(result.returncode == 2, f"{args}: exit status {result.returncode}, expected 2")
        check(message in result.stderr, f"{args}: stderr {result.stderr!r} lacks {message!r}")
        check(result.stdout == "", f"{args}: printed {result.stdout!r}")


def check_runs(tool, scratch, edition, unit, emulated):
    path = os.path.join(scratch, f"{edition}.json")
    runs, warmup = 4, 2
    result = run(tool, ["--edition", edition, "--repeat", str(runs), "--warmup", str(warmup), "--json", path])
    if not check(result.returncode == 0, f"{edition}: exit status {result.returncode}, stderr {result.stderr!r}"):
        return
    check(f"{edition} edition, figure verified" in result.stdout, f"{edition}: table {result.stdout!r}")
    check(result.stderr == "", f"{edition}: progress written to a standard error that is no terminal: {result.stderr!r}")
    with open(path) as f:
        report = json.load(f)
    check(report.get("tool") == "branchbench_repeat" and report.get("edition") == edition and
          report.get("unit") == unit and report.get("warmup") == warmup and report.get("figure_verified") is True,
          f"{edition}: header {({k: v for k, v in report.items() if k != 'results'})}")
    modes = {r.get("mode"): r for r in report.get("results", [])}
    if not check(sorted(modes) == ["cold", "warm"], f"{edition}: modes {sorted(modes)}"):
        return
    for mode, r in modes.items():
        times = r.get("times", [])
        check(r.get("runs") == runs and len(times) == runs and len(r.get("processes", [])) == runs,
              f"{edition} {mode}: {r.get('runs')} runs, {len(times)} times, warm-ups must not be reported")
        check(all(isinstance(t, (int, float)) and t >= 0 for t in times), f"{edition} {mode}: times {times}")
        if unit == "ms":
            check(all(float(t).is_integer() for t in times), f"{edition} {mode}: milliseconds {times} not whole")
        median = statistics.median(times)
        expected = {
            "min": min(times), "max": max(times), "median": median, "mean": statistics.fmean(times),
            "stddev": statistics.stdev(times), "mad": statistics.median(abs(t - median) for t in times),
        }
        for key, value in expected.items():
            check(close(r.get(key), value), f"{edition} {mode}: {key} {r.get(key)}, from the times {value}")
    cold, warm = modes["cold"]["processes"], modes["warm"]["processes"]
    check(len(set(cold)) == runs, f"{edition}: cold runs share processes {cold}")
    check(len(set(warm)) == 1, f"{edition}: warm runs in several processes {warm}")
    check(not set(cold) & set(warm), f"{edition}: a cold run in the warm runs' process {cold} {warm}")


def check_single_mode_and_run(tool, scratch):
    path = os.path.join(scratch, "single.json")
    result = run(tool, ["--edition", "ticks", "--mode", "warm", "--repeat", "1", "--json", path])
    if check(result.returncode == 0, f"single run: exit status {result.returncode} {result.stderr!r}"):
        with open(path) as f:
            results = json.load(f)["results"]
        check([r["mode"] for r in results] == ["warm"], f"--mode warm gave {results}")
        check(results[0]["stddev"] is None and results[0]["mad"] == 0, f"one run: {results[0]}")


def check_wrong_work(wrong_tool, scratch):
    for args in (["--edition", "hires"], ["--edition", "gui"], ["--edition", "ticks", "--mode", "warm"]):
        path = os.path.join(scratch, "wrong.json")
        result = run(wrong_tool, args + ["--repeat", "2", "--json", path])
        check(result.returncode == 1, f"wrong work {args}: exit status {result.returncode}, expected 1")
        check("differs from the known one; no time is reported" in result.stderr,
              f"wrong work {args}: stderr {result.stderr!r}")
        check(result.stdout == "", f"wrong work {args}: reported {result.stdout!r}")
        check(not os.path.exists(path), f"wrong work {args}: {path} left behind")


def check_progress_on_a_terminal(tool):
    import pty
    leader, follower = pty.openpty()
    result = subprocess.run(tool + ["--repeat", "2"], stdout=subprocess.PIPE, stderr=follower, timeout=120)
    os.close(follower)
    seen = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    os.close(leader)
    check(result.returncode == 0, f"terminal: exit status {result.returncode}")
    check(b"cold run 2 of 2" in seen and b"warm run 2 of 2" in seen, f"terminal: progress {seen!r}")
    check(b"figure verified" in result.stdout, "terminal: the table belongs on standard output")


def main():
    tool = sys.argv[3:] + [sys.argv[1]]
    wrong_tool = sys.argv[3:] + [sys.argv[2]]
    emulated = len(sys.argv) > 3
    with tempfile.TemporaryDirectory() as scratch:
        check_argument_errors(tool, scratch)
        for edition, unit in (("hires", "s"), ("ticks", "ms"), ("gui", "ms")):
            check_runs(tool, scratch, edition, unit, emulated)
        check_single_mode_and_run(tool, scratch)
        check_wrong_work(wrong_tool, scratch)
        if not emulated:
            check_progress_on_a_terminal(tool)
    for failure in failures:
        print("FAIL:", failure)
    print("all checks passed" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
