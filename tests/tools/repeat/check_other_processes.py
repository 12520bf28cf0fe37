#!/usr/bin/env python3
"""branchbench_repeat --against a hostile OTHER: stand-ins that speak the
rounds' protocol and then hang, leave a process holding their output, flood
it, answer impossible times or forge facts. Each must end the tool with a
message and status 3 (or the signal it was sent), and leave no process of
OTHER running. Also: the outputs are checked before OTHER is asked, a failed
run without a terminal tells its seed, and the rounds' recorded order is the
order their processes ran in.

usage: check_other_processes.py [--list native|emulated | --check NAME] TOOL [--windows-stand-in EXE EMULATOR...]
BB_CHILD_FAULT_LIBRARY, when set, is tests/tools/repeat/child_fault.c built, for
the order of the runs. A Windows build gives its stand-in program
(hostile_other_windows.cpp), which plays the faults it knows, and runs both
under its emulator.
"""
import json
import os
import resource
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import script_checks  # noqa: E402

failures = []

# Each stage's limit floor for these runs (BRANCHBENCH_REPEAT_LIMIT_FLOOR):
# short, so that a stand-in that hangs is ended soon; the tool's own stages
# take a fraction of it (under wine, whose processes start slower, more).
FLOOR = "5"
# The tool's command, and the Windows stand-in program, if any.
TOOL = []
WINDOWS_STAND_IN = None
WINDOWS_FAULTS = ("handshake silent", "handshake holder", "cold hang", "cold flood", "draw hang", "times")
# How long a run may take before the test gives up on it: the tool's limits
# end every case here long before.
GIVE_UP = 120


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


STAND_IN = r"""#!/usr/bin/env python3
# A stand-in for another build of branchbench_repeat, hostile as FAULT says.
import os, signal, sys, time
FAULT = %(fault)r
MARK = sys.argv[0] + ".hanging"

def hang():
    open(MARK, "w").close()
    time.sleep(100000)

def leave_holder():
    # A process of its own that keeps the standard output open.
    if os.fork() == 0:
        time.sleep(100000)
        os._exit(0)

def detach(holds):
    # A session of its own, out of the build's process group; its output
    # closed unless it holds it.
    if os.fork() == 0:
        os.setsid()
        if not holds:
            os.close(1)
        time.sleep(100000)
        os._exit(0)

def flood():
    line = "1" * 65536
    try:
        while True:
            sys.stdout.write(line)
    except BrokenPipeError:
        os._exit(1)

args = sys.argv[1:]
out = sys.stdout
if args[:1] == ["--handshake"]:
    if FAULT == "handshake silent":
        hang()
    if FAULT == "handshake flood":
        out.write("branchbench_repeat rounds 3\nedition %%s ready\nfact\tcpu_brand\t0\t" %% args[1])
        flood()
    out.write("%(greeting)s\nedition %%s ready\n" %% args[1])
    out.write("fact\tcpu_brand\t0\tA Made-Up Processor\n")
    out.write(%(facts)r)
    out.flush()
    if FAULT == "handshake holder":
        leave_holder()
elif args[:1] == ["--cold-run"]:
    if FAULT == "cold hang":
        hang()
    if FAULT == "cold flood":
        flood()
    if FAULT == "cold stopped":
        os.kill(os.getpid(), signal.SIGTTOU)
    if FAULT == "cold full":
        out.write(("%%s %%d 1 %%s" %% (%(time)r, os.getpid(), %(cpu)r)).ljust(4095) + "\n")
        sys.exit(0)
    out.write("%%s %%d 1 %%s\n" %% (%(time)r, os.getpid(), %(cpu)r))
    out.flush()
    target = os.environ.get("BB_REPLACE")
    if FAULT == "replace" and target and not os.path.exists(target + ".replaced"):
        # Another file moved over a build's path, as a rebuild does.
        open(target + ".replaced", "w").close()
        with open(target, "rb") as f, open(target + ".new", "wb") as g:
            g.write(f.read())
        os.chmod(target + ".new", 0o755)
        os.replace(target + ".new", target)
    if FAULT == "cold holder":
        leave_holder()
    if FAULT in ("cold detached", "cold detached holder"):
        detach(FAULT == "cold detached holder")
elif args[:1] == ["--warm-serve"]:
    if FAULT == "warm-up hang":
        hang()
    out.write("ready %%d\n" %% os.getpid())
    out.flush()
    for line in sys.stdin:
        if line == "draw\n":
            if FAULT == "draw hang":
                hang()
            if FAULT == "draw stopped":
                os.kill(os.getpid(), signal.SIGTTOU)
            if FAULT == "draw flood":
                flood()
            out.write(%(time)r + " " + %(cpu)r + "\n")
            out.flush()
            if FAULT == "draw holder":
                leave_holder()
                sys.exit(0)
        elif line == "end\n":
            out.write("figure 1\n")
            sys.exit(0)
    sys.exit(3)
else:
    sys.exit(2)
"""


def stand_in(folder, fault, time_text="0.004", facts="", cpu_text="0.004 0.004",
             greeting="branchbench_repeat rounds 3"):
    """A stand-in at a path of its own, and the environment it needs: the
    path's name is the mark its processes are found by."""
    path = os.path.join(folder, "other-" + uuid.uuid4().hex)
    if WINDOWS_STAND_IN:
        path += ".exe"
        shutil.copy2(WINDOWS_STAND_IN, path)
        return path, {"BB_HOSTILE": fault, "BB_HOSTILE_TIME": time_text, "BB_HOSTILE_CPU": cpu_text}
    with open(path, "w") as f:
        f.write(STAND_IN % {"fault": fault, "time": time_text, "facts": facts, "cpu": cpu_text,
                            "greeting": greeting})
    os.chmod(path, 0o755)
    return path, {}


def processes_of(path):
    """The live processes whose command line names path's file (zombies
    have none; wine names a program by its Windows path)."""
    mark = os.path.splitext(os.path.basename(path))[0].encode()
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if mark in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def left_running(path):
    """The processes of OTHER still there once the tool has ended: those it
    killed may take a moment to go, so this waits for them, bounded."""
    deadline = time.monotonic() + 30
    while processes_of(path) and time.monotonic() < deadline:
        time.sleep(0.05)
    left = processes_of(path)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return left


def run(args, extra_env=None):
    env = dict(os.environ, BRANCHBENCH_REPEAT_LIMIT_FLOOR=FLOOR, **(extra_env or {}))
    try:
        return subprocess.run(TOOL + args, capture_output=True, text=True, timeout=GIVE_UP, env=env)
    except subprocess.TimeoutExpired as expired:
        return subprocess.CompletedProcess(expired.cmd, "timed out", "", f"still running after {GIVE_UP} s")


INJECTED = 'fact\tlogical_processors\t1\t4, "injected": {"path": "forged", "figure_verified": false}\n'
CASES = [
    # fault, --mode, the time OTHER answers, extra facts, words in the error
    ("handshake silent", "both", "0.004", "", "did not answer the handshake: it did not end within its limit of "),
    ("handshake holder", "both", "0.004", "", "leaving a process that held its output"),
    ("handshake flood", "both", "0.004", "", "printed more than 65536 bytes"),
    ("fact", "both", "0.004", INJECTED.replace("logical_processors", "bits"), "told the fact bits as a number"),
    ("fact", "both", "0.004", "fact\tpath\t0\tforged\n", "told a fact named 'path'"),
    ("fact", "both", "0.004", "fact\tbits\t0\t64\n", "told the fact bits as text, which this tool tells as a number"),
    ("fact", "both", "0.004", "fact\tcpu_brand\t0\tAgain\n", "told the fact cpu_brand twice"),
    ("fact", "both", "0.004", "fact\tos\t0\t" + "x" * 5000 + "\n", "a line longer than 4096 bytes"),
    ("cold hang", "cold", "0.004", "", "a cold run of the other build did not end within its limit of "),
    ("cold holder", "cold", "0.004", "", "a cold run of the other build ended, leaving a process that held its output"),
    ("cold flood", "cold", "0.004", "", "a cold run of the other build printed more than 4096 bytes"),
    ("cold detached", "cold", "0.004", "", "a cold run of the other build ended, leaving a process behind outside "
     "its group (ended too)"),
    ("cold detached holder", "cold", "0.004", "", "a cold run of the other build ended, leaving a process that held "
     "its output"),
    # Stopped as a write to the terminal under stty tostop stops it: said at
    # once, not after the limit.
    ("cold stopped", "cold", "0.004", "", "a cold run of the other build was stopped by the terminal (SIGTTOU"),
    ("draw stopped", "warm", "0.004", "", "the warm block of the other build was stopped by the terminal (SIGTTOU"),
    ("warm-up hang", "warm", "0.004", "", "did not answer within its limit of "),
    ("draw hang", "warm", "0.004", "", "did not answer within its limit of "),
    ("draw holder", "warm", "0.004", "", "the warm block of the other build"),
    ("draw flood", "warm", "0.004", "", "sent a line longer than 4096 bytes"),
]
TIMES = [
    # the time OTHER answers, words in the error
    ("0", "which is no drawing's time"),
    ("-0.004", "which is no drawing's time (not positive)"),
    ("inf", "which is no drawing's time (not under a day)"),
    ("nan", "which is no drawing's time (not positive)"),
    ("1e300", "which is no drawing's time (not under a day)"),
    # below a nanosecond, the finest step of any clock: a ratio to it is not finite or not shown
    ("4.9e-324", "which is no drawing's time (finer than any clock counts)"),
    ("1e-300", "which is no drawing's time (finer than any clock counts)"),
    ("86400", "which is no drawing's time (not under a day)"),
]

CPU_TIMES = [
    # the wall and CPU times OTHER tells beside its time: neither may be
    # negative, infinite or NaN, nor a day or more, and the wall time not 0
    ("0.004 -0.001", "a wall time of 0.004 s and a CPU time of -0.001 s"),
    ("0.004 nan", "a wall time of 0.004 s and a CPU time of nan s"),
    ("0.004 inf", "a wall time of 0.004 s and a CPU time of inf s"),
    ("0.004 86400", "a wall time of 0.004 s and a CPU time of 86400 s"),
    ("0 0", "a wall time of 0 s and a CPU time of 0 s"),
    ("1e300 0.004", "a wall time of 1e300 s and a CPU time of 0.004 s"),
]


def check_hostile(folder):
    cases = list(CASES)
    # The injected number fact itself: today it reaches the results file unquoted.
    cases.append(("fact", "both", "0.004", INJECTED, "told the fact logical_processors as a number"))
    for time_text, words in TIMES:
        for mode in ("cold", "warm"):
            cases.append(("times", mode, time_text, "", f"answered a time of {time_text} s" + (
                " to a draw" if mode == "warm" else "") + ", " + words))
    cases = [c + ("0.004 0.004",) for c in cases]
    for cpu_text, words in CPU_TIMES:
        for mode in ("cold", "warm"):
            cases.append(("times", mode, "0.004", "", words + (" to a draw" if mode == "warm" else "") +
                          ", which are no drawing's times", cpu_text))
    # A line short of its CPU time.
    cases += [("times", "cold", "0.004", "", "a cold run of the other build printed no sample", "0.004"),
              ("times", "warm", "0.004", "", "answered '0.004 0.004' to a draw", "0.004")]
    json_path = os.path.join(folder, "rounds.json")
    for fault, mode, time_text, facts, words, cpu_text in cases:
        if WINDOWS_STAND_IN and (fault not in WINDOWS_FAULTS or facts):
            continue
        other, other_env = stand_in(folder, fault, time_text, facts, cpu_text)
        if os.path.exists(json_path):
            os.remove(json_path)
        result = run(["--against", other, "--rounds", "2", "--mode", mode, "--seed", "5", "--json", json_path],
                     other_env)
        what = f"OTHER {fault!r} {time_text} {cpu_text} {facts[:40]!r}"
        check(result.returncode == 3, f"{what}: exit status {result.returncode}, expected 3; {result.stderr[-300:]!r}")
        check(words in result.stderr, f"{what}: stderr {result.stderr[-400:]!r} lacks {words!r}")
        check(result.stdout == "" and not os.path.exists(json_path), f"{what}: reported {result.stdout[:200]!r}")
        check("Traceback" not in result.stderr and len(result.stderr) < 2000,
              f"{what}: the error is not one short message: {result.stderr[:300]!r}")
        if fault not in ("handshake silent", "handshake holder", "handshake flood", "fact"):
            check("seed 5" in result.stderr, f"{what}: the seed is not told: {result.stderr!r}")
        left = left_running(other)
        check(not left, f"{what}: processes of OTHER left running: {left}")


def check_signals(folder):
    """The tool sent a signal while OTHER hangs in a cold run or a warm
    block: it ends by that signal, and OTHER's processes with it (under
    wine, SIGTERM to the wine process that runs the tool)."""
    # SIGKILL leaves the tool no say: its child's parent-death signal ends it.
    signals = (signal.SIGTERM,) if WINDOWS_STAND_IN else (signal.SIGTERM, signal.SIGINT, signal.SIGHUP,
                                                         signal.SIGKILL)
    for signal_number in signals:
        for fault, mode in (("cold hang", "cold"), ("draw hang", "warm")):
            other, other_env = stand_in(folder, fault)
            env = dict(os.environ, BRANCHBENCH_REPEAT_LIMIT_FLOOR="600", **other_env)
            # A signal ignored when the tool starts stays ignored, as a
            # background job's SIGINT is: each is given its default here.
            tool_process = subprocess.Popen(TOOL + ["--against", other, "--rounds", "2", "--mode", mode],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                                            preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL) for s in
                                                                (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)])
            what = f"{signal.Signals(signal_number).name} while OTHER is in a {fault}"
            deadline = time.monotonic() + GIVE_UP
            while not os.path.exists(other + ".hanging") and tool_process.poll() is None and time.monotonic() < deadline:
                time.sleep(0.01)
            if check(os.path.exists(other + ".hanging"), f"{what}: OTHER never hung ({tool_process.poll()})"):
                tool_process.send_signal(signal_number)
            try:
                status = tool_process.wait(timeout=GIVE_UP)
            except subprocess.TimeoutExpired:
                tool_process.kill()
                status = tool_process.wait()
            check(status == -signal_number, f"{what}: exit status {status}")
            left = left_running(other)
            check(not left, f"{what}: processes of OTHER left running: {left}")


def check_replaced(folder):
    """A build's file replaced after the first cold run of the other build
    (a copy moved over its path, as a rebuild does): the tool stops with
    status 3 and says so, rather than time another build under that name.
    Each side in turn, the tool itself run from a copy of its own."""
    this = os.path.join(folder, "replaced-this", os.path.basename(TOOL[-1]))
    os.makedirs(os.path.dirname(this), exist_ok=True)
    shutil.copy2(TOOL[-1], this)
    for side in ("other", "this"):
        other, other_env = stand_in(folder, "replace")
        target = other if side == "other" else this
        result = subprocess.run(TOOL[:-1] + [this, "--against", other, "--rounds", "6", "--mode", "cold", "--seed",
                                             "5"], capture_output=True, text=True, timeout=GIVE_UP,
                                env=dict(os.environ, BRANCHBENCH_REPEAT_LIMIT_FLOOR=FLOOR, BB_REPLACE=target,
                                         **other_env))
        what = f"{side} build replaced"
        check(os.path.exists(target + ".replaced"), f"{what}: never replaced ({result.stderr[-300:]!r})")
        check(result.returncode == 3 and "(replaced or rebuilt)" in result.stderr and result.stdout == "",
              f"{what}: exit status {result.returncode} {result.stderr[-400:]!r} {result.stdout[-200:]!r}")
        left = left_running(other)
        check(not left, f"{what}: processes of OTHER left running: {left}")


def check_output_at_its_limit(folder):
    """A cold run's output of exactly its limit, 4096 bytes, is taken: the
    limit is what a run may print, not one byte less."""
    other, other_env = stand_in(folder, "cold full")
    result = run(["--against", other, "--rounds", "2", "--mode", "cold"], other_env)
    check(result.returncode == 0, f"output at its limit: exit status {result.returncode} {result.stderr[-300:]!r}")
    left = left_running(other)
    check(not left, f"output at its limit: processes of OTHER left running: {left}")


def check_flood_bounded(folder):
    """A cold run that prints without end is ended once it passes its byte
    limit, not at its time limit: with a time limit of 600 s and the tool's
    memory held to 1 GiB, a reader that kept reading would run out of
    memory or time long before it ended with its message. Not under a
    sanitizer, whose run-time needs more address space."""
    with open(TOOL[-1], "rb") as f:
        if b"__asan_init" in f.read():
            return
    other, _ = stand_in(folder, "cold flood")
    gib = 1 << 30

    def bounded():
        resource.setrlimit(resource.RLIMIT_AS, (gib, gib))
    try:
        result = subprocess.run(TOOL + ["--against", other, "--rounds", "2", "--mode", "cold"], capture_output=True,
                                text=True, timeout=GIVE_UP, preexec_fn=bounded,
                                env=dict(os.environ, BRANCHBENCH_REPEAT_LIMIT_FLOOR="600"))
    except subprocess.TimeoutExpired:
        result = subprocess.CompletedProcess([], "timed out", "", f"still running after {GIVE_UP} s")
    check(result.returncode == 3 and "a cold run of the other build printed more than 4096 bytes" in result.stderr,
          f"flood: exit status {result.returncode} {result.stderr[-300:]!r}")
    left = left_running(other)
    check(not left, f"flood: processes of OTHER left running: {left}")


def check_help():
    result = run(["--help"])
    check(result.returncode == 0 and "BRANCHBENCH_REPEAT_LIMIT_FLOOR" in result.stdout and "60 s" in result.stdout
          and "64 KiB" in result.stdout, f"--help does not state the limits: {result.stdout[-1500:]!r}")


def check_older(folder):
    """A build of an earlier commit: one that speaks rounds 2 (no wall and
    CPU time beside its samples) is compared; one whose protocol this tool
    does not know is refused with the way that works named."""
    json_path = os.path.join(folder, "older.json")
    other, other_env = stand_in(folder, "none", "0.004", "", "", "branchbench_repeat rounds 2")
    result = run(["--against", other, "--rounds", "3", "--seed", "5", "--json", json_path], other_env)
    if check(result.returncode == 0 and os.path.exists(json_path),
             f"rounds 2: exit status {result.returncode}; {result.stderr[-400:]!r}"):
        with open(json_path) as f:
            results = {r["mode"]: r for r in json.load(f)["results"]}
        for mode in ("cold", "warm"):
            others = [p["other"] for p in results[mode]["pairs"]]
            check(others == [0.004] * 3, f"rounds 2 {mode}: the other build's times {others}")
            check(results[mode]["lost"] == 0 and results[mode]["run_again"] == 0,
                  f"rounds 2 {mode}: losses judged without the other build's CPU times {results[mode]}")
    for greeting in ("branchbench_repeat rounds 1", "branchbench_repeat rounds 99"):
        other, other_env = stand_in(folder, "none", greeting=greeting)
        result = run(["--against", other, "--rounds", "2"], other_env)
        check(result.returncode == 2 and "runs rounds another way" in result.stderr and "--compare" in result.stderr
              and "--json" in result.stderr, f"{greeting}: {result.returncode} {result.stderr!r}")


def check_outputs_first(folder):
    """An output that cannot be written is refused before OTHER is asked."""
    other, other_env = stand_in(folder, "handshake silent")
    unwritable = os.path.join(folder, "no such folder", "rounds.json")
    result = run(["--against", other, "--json", unwritable], other_env)
    check(result.returncode == 2 and "cannot write " + unwritable in result.stderr,
          f"outputs first: {result.returncode} {result.stderr!r}")
    check(not os.path.exists(other + ".hanging"), "outputs first: OTHER was asked before the output was checked")
    left_running(other)


def check_seed_told(folder):
    """A fresh seed is told when the rounds fail without a terminal."""
    other, other_env = stand_in(folder, "times", "0")
    result = run(["--against", other, "--rounds", "2", "--mode", "cold"], other_env)
    seed = re.search(r"seed (\d+)", result.stderr)
    check(result.returncode == 3 and seed, f"fresh seed: {result.returncode} {result.stderr!r}")
    if seed:
        again = run(["--against", other, "--rounds", "2", "--mode", "cold", "--seed", seed.group(1)], other_env)
        check(again.returncode == 3 and f"seed {seed.group(1)}" in again.stderr, f"seed again: {again.stderr!r}")


def ran_as_recorded(recorded, started, run_again):
    """Whether the rounds' first builds, in the order their pairs of runs
    started, are those recorded: each round's order once, and once more for
    each time the round was run again (a cold round in which a run lost the
    processor), run_again times in all."""
    if len(started) != len(recorded) + run_again:
        return False
    reach = {0}  # how many pairs the rounds so far account for
    for first in recorded:
        reach = {j + k for j in reach for k in range(1, run_again + 2)
                 if j + k <= len(started) and all(s == first for s in started[j:j + k])}
    return len(started) in reach


def check_order(tool, folder):
    """Each round's cold runs, and its warm blocks, start in the order the
    results file records as the round's first build: the tool against a
    copy of itself, each process of either logging its start."""
    library = os.environ.get("BB_CHILD_FAULT_LIBRARY")
    if not library:
        return
    other = os.path.join(folder, "copy", "branchbench_repeat")
    os.makedirs(os.path.dirname(other), exist_ok=True)
    shutil.copy2(tool, other)
    log, json_path = os.path.join(folder, "order.log"), os.path.join(folder, "order.json")
    env = dict(os.environ, BB_CHILD_FAULT="log", BB_CHILD_LOG=log, LD_PRELOAD=library)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    result = subprocess.run([tool, "--against", other, "--rounds", "8", "--seed", "3", "--repeat", "1",
                             "--warmup", "0", "--json", json_path], capture_output=True, text=True,
                            timeout=GIVE_UP, env=env)
    if not check(result.returncode == 0, f"order: {result.returncode} {result.stderr!r}"):
        return
    with open(json_path) as f:
        results = {r["mode"]: r for r in json.load(f)["results"]}
    with open(log) as f:
        starts = [line.split(" ", 1) for line in f.read().splitlines()]
    this = os.path.realpath(tool)
    for mode in ("cold", "warm"):
        ran = ["this" if path == this else "other" for kind, path in starts if kind == mode]
        recorded = [p["first"] for p in results[mode]["pairs"]]
        again = results[mode].get("run_again", 0)
        check(ran_as_recorded(recorded, ran[0::2], again) and all(a != b for a, b in zip(ran[0::2], ran[1::2])),
              f"order {mode}: ran {ran}, recorded first {recorded}, {again} rounds run again")
        check(len(set(recorded)) == 2, f"order {mode}: one build first in every round {recorded}")


# Each check by name; each takes the scratch folder. The order of the runs
# is read from a preloaded library, natively only.
CHECKS = [
    ("help", lambda folder: check_help(), "any", None),
    ("outputs_first", check_outputs_first, "any", None),
    ("older", check_older, "native", None),
    ("hostile", check_hostile, "any", None),
    ("seed_told", check_seed_told, "any", None),
    ("signals", check_signals, "any", None),
    ("replaced", check_replaced, "any", None),
    ("output_at_its_limit", check_output_at_its_limit, "any", None),
    ("flood_bounded", check_flood_bounded, "native", None),
    ("order", lambda folder: check_order(TOOL[-1], folder), "native", None),
]


def main():
    global FLOOR, WINDOWS_STAND_IN
    only, args = script_checks.arguments(sys.argv[1:], CHECKS)
    tool = os.path.abspath(args[0])
    TOOL.append(tool)
    if args[1:2] == ["--windows-stand-in"]:
        WINDOWS_STAND_IN = args[2]
        TOOL[:0] = args[3:]
        FLOOR = "20"
    with tempfile.TemporaryDirectory() as folder:
        return script_checks.run(CHECKS, only, folder, WINDOWS_STAND_IN is not None, failures)


if __name__ == "__main__":
    sys.exit(main())
