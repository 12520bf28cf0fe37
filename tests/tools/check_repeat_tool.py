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
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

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


def children_of(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return f.read().split()
    except OSError:
        return []


def check_results_file_kept(tool, wrong_tool, scratch, emulated):
    """An existing --json file is replaced only by a successful run; nothing
    else touches it, and no temporary file is left beside it."""
    folder = os.path.join(scratch, "kept")
    os.mkdir(folder)
    path = os.path.join(folder, "runs.json")
    earlier = '{"earlier": "results"}\n'

    def interrupted(args):
        # Ended by SIGTERM once its first cold run's process is there.
        child = subprocess.Popen(tool + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while not children_of(child.pid) and child.poll() is None and time.monotonic() < deadline:
            time.sleep(0.005)
        child.send_signal(signal.SIGTERM)
        return child.wait(timeout=120)

    cases = [
        ("usage error", lambda args: run(tool, ["--repeat", "0"] + args).returncode, 2, False),
        ("unknown edition", lambda args: run(tool, ["--repeat", "2", "--edition", "x"] + args).returncode, 2, False),
        ("wrong figure", lambda args: run(wrong_tool, ["--repeat", "1", "--mode", "warm"] + args).returncode, 1,
         False),
        ("success", lambda args: run(tool, ["--repeat", "1", "--mode", "warm", "--edition", "ticks"] + args).returncode,
         0, True),
    ]
    if not emulated:
        cases.append(("SIGTERM during the cold runs",
                      lambda args: interrupted(["--repeat", "1000000", "--mode", "cold"] + args), -signal.SIGTERM,
                      False))
    for what, run_it, expected_status, replaced in cases:
        with open(path, "w") as f:
            f.write(earlier)
        status = run_it(["--json", path])
        check(status == expected_status, f"existing file, {what}: exit status {status}, expected {expected_status}")
        content = None
        if check(os.path.exists(path), f"existing file, {what}: removed"):
            with open(path) as f:
                content = f.read()
        if content is None:
            pass
        elif replaced:
            check(content != earlier and json.loads(content).get("tool") == "branchbench_repeat",
                  f"existing file, {what}: not replaced by the results: {content[:80]!r}")
        else:
            check(content == earlier, f"existing file, {what}: changed to {content[:80]!r}")
        check(sorted(os.listdir(folder)) in ([], ["runs.json"]), f"existing file, {what}: left {os.listdir(folder)}")


def check_failed_children(tool, scratch):
    """What the tool says when a cold run's process ends badly: the cold
    runs' processes are made to fail by child_fault.c, loaded into them."""
    library = os.environ.get("BB_CHILD_FAULT_LIBRARY")
    if not library:
        return
    copy = os.path.join(scratch, "copy", "branchbench_repeat")
    os.mkdir(os.path.dirname(copy))
    cases = [
        ("exit-3", tool, ["a cold run exited with status 3\n"]),
        ("signal", tool, ["a cold run was killed by signal 15\n"]),
        # The tool deletes its own executable (a copy) before main.
        ("unlink-self", tool[:-1] + [copy],
         ["a cold run could not be started: " + copy, "No such file or directory\n"]),
    ]
    for fault, command, messages in cases:
        shutil.copy2(tool[-1], copy)
        env = dict(os.environ, BB_CHILD_FAULT=fault, LD_PRELOAD=library)
        # A sanitizer's run-time otherwise insists on being loaded first.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        result = run(command, ["--repeat", "2", "--mode", "cold"], env=env)
        check(result.returncode == 3, f"{fault}: exit status {result.returncode}, expected 3")
        check(all(m in result.stderr for m in messages) and "-1" not in result.stderr,
              f"{fault}: stderr {result.stderr!r}")
        check(result.stdout == "", f"{fault}: printed {result.stdout!r}")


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
        check_results_file_kept(tool, wrong_tool, scratch, emulated)
        if not emulated:
            check_failed_children(tool, scratch)
        if not emulated:
            check_progress_on_a_terminal(tool)
    for failure in failures:
        print("FAIL:", failure)
    print("all checks passed" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
