"""Every case of one GoogleTest program run in one start of the program,
each still a CTest test of its own. Under an emulator (wine, qemu-i386) a
start costs seconds; a case, milliseconds.

    gtest_batch.py list --program P --name NAME --ctest-file F [--filter F]
                        [--timeout S] [--console] [--setup-property P V]... -- RUNNER...
        lists the cases (RUNNER P --gtest_list_tests) and writes the CTest
        file: a test NAME.run_cases that runs them all, as the fixture that
        a test NAME.Suite.Case of each case requires.
    gtest_batch.py run --program P --name NAME [--timeout S] [--console] -- RUNNER...
        runs the listed cases and writes each one's result and output.
    gtest_batch.py report --program P --name NAME CASE
        prints one case's output and exits 0 when it passed, 1 when it
        failed, ran not or has no result (the program changed since the
        run, say), 77 when it was skipped.

The run passes whenever it got a result for every case, failed ones
included: their own tests fail. A case that outlives its time is killed and
fails; so does a case during which the program ended (a crash): the cases
after it run in a new start. The results come from the program's XML
report; what it printed is split at the cases' start lines."""
import argparse
import json
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pty_harness  # noqa: E402

SKIPPED = 77
POLL = 0.2  # seconds between looks at a running program's output


def paths(program, name):
    """The files of a program's batch, beside the program."""
    base = os.path.join(os.path.dirname(os.path.abspath(program)), name)
    return {"cases": base + ".cases", "results": base + ".results.json", "base": base}


def cmake_quote(text):
    """A CMake bracket argument holding text as it is."""
    equals = "="
    while "]" + equals + "]" in text:
        equals += "="
    return "[" + equals + "[" + text + "]" + equals + "]"


def parse_listing(output):
    """The cases of a --gtest_list_tests output, Suite.Case, in order."""
    cases, suite = [], None
    for line in output.splitlines():
        if not line.strip() or line.startswith("Running main()"):
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip().rstrip(".")
        elif suite:
            cases.append(suite + "." + line.split("#")[0].strip())
    return cases


def list_cases(args):
    command = args.runner + [args.program, "--gtest_list_tests"]
    if args.filter:
        command.append("--gtest_filter=" + args.filter)
    # Into files: what the program leaves running (wine's background
    # programs) could hold a pipe open, and its reader waiting, for seconds.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                timeout=args.timeout).returncode
        out.seek(0)
        err.seek(0)
        output, errors = (stream.read().decode("utf-8", "replace") for stream in (out, err))
    cases = parse_listing(output)
    if status != 0 or not cases:
        print("gtest_batch: listing %s ended with status %d and %d cases:\n%s%s" % (
            args.program, status, len(cases), shown(output), shown(errors)))
        return 1
    files = paths(args.program, args.name)
    with open(files["cases"], "w") as out:
        out.write("\n".join(cases) + "\n")
    me = [sys.executable, os.path.abspath(__file__)]
    common = ["--program", args.program, "--name", args.name]
    setup = args.name + ".run_cases"
    run = me + ["run"] + common + ["--timeout", str(args.timeout)] + (["--console"] if args.console else [])
    lines = ["add_test(%s %s)" % (cmake_quote(setup), " ".join(cmake_quote(a) for a in run + ["--"] + args.runner))]
    # The run's own bound: each case is bounded inside it.
    properties = ["FIXTURES_SETUP", args.name + ".cases", "TIMEOUT", str(args.timeout * len(cases) + 120)]
    for key, value in args.setup_property:
        properties += [key, value]
    lines.append("set_tests_properties(%s PROPERTIES %s)" % (
        cmake_quote(setup), " ".join(cmake_quote(p) for p in properties)))
    for case in cases:
        test = cmake_quote(args.name + "." + case)
        lines.append("add_test(%s %s)" % (test, " ".join(cmake_quote(a) for a in me + ["report"] + common + ["--", case])))
        lines.append("set_tests_properties(%s PROPERTIES FIXTURES_REQUIRED %s SKIP_RETURN_CODE %d TIMEOUT 60%s)" % (
            test, cmake_quote(args.name + ".cases"), SKIPPED,
            " DISABLED TRUE" if re.search(r"(^|\.)DISABLED_", case) else ""))
    with open(args.ctest_file, "w") as out:
        out.write("\n".join(lines) + "\n")
    return 0


# What a console under wine shows is drawn with cursor movements: a move to
# the right stands for spaces, the rest is dropped, before the lines are read.
CURSOR_RIGHT = re.compile(rb"\x1b\[(\d*)C")
OTHER_CONTROL = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07]*\x07|\x1b[()][0-9A-Za-z]|\r")
MARK = re.compile(r"^\[ *(RUN|OK|FAILED|SKIPPED) *\] ([A-Za-z0-9_./]+)", re.M)


def plain_text(data):
    data = CURSOR_RIGHT.sub(lambda m: b" " * int(m.group(1) or 1), data)
    return OTHER_CONTROL.sub(b"", data).decode("utf-8", "replace")


def shown(text):
    """Text from the program made safe for a terminal: control characters
    but line ends and tabs written as escapes."""
    return re.sub(r"[\x00-\x08\x0b-\x1f\x7f-\x9f]", lambda m: "\\x%02x" % ord(m.group()), text)


def marks(text):
    """(kind, case, offset) of each case's start and end line."""
    return [(m.group(1), m.group(2), m.start()) for m in MARK.finditer(text)]


def descendants(pid):
    """The processes below pid, found through their parents."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parents[int(entry)] = int(stat.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found, frontier = [], [pid]
    while frontier:
        parent = frontier.pop()
        children = [child for child, up in parents.items() if up == parent]
        found += children
        frontier += children
    return found


def kill_tree(pid):
    for process in [pid] + descendants(pid):
        try:
            os.kill(process, signal.SIGKILL)
        except OSError:
            pass


def start(command, console, log_path):
    """Starts command with its output to the log; on a console (a
    pseudo-terminal, copied to the log as it comes) when asked. Returns
    (pid, master or None, log file)."""
    log = open(log_path, "wb")
    if console:
        pid, master, slave, _ = pty_harness.spawn_on_pty(command, size=None)
        os.close(slave)
        return pid, master, log
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
    return process.pid, None, log


def copy_pending(master, log, wait):
    """Copies what the terminal holds to the log, waiting up to wait
    seconds for the first of it."""
    while master is not None and select.select([master], [], [], wait)[0]:
        data = pty_harness._read(master)
        if not data:
            break
        log.write(data)
        log.flush()
        wait = 0.05


def run_segment(command, console, timeout, log_path):
    """Runs the program once on cases; returns (exit status or None when a
    case outlived its time, all it printed)."""
    pid, master, log = start(command, console, log_path)
    progress, progress_at, status = -1, time.time(), None
    while True:
        copy_pending(master, log, POLL if master is not None else 0)
        done, raw = os.waitpid(pid, os.WNOHANG)
        if done:
            status = pty_harness.exit_code(raw)
            # What the program wrote just before its end can reach the
            # terminal after it.
            copy_pending(master, log, 0.5)
            break
        if master is None:
            time.sleep(POLL)
        with open(log_path, "rb") as seen:
            count = len(marks(plain_text(seen.read())))
        if count != progress:
            progress, progress_at = count, time.time()
        elif time.time() - progress_at > timeout:
            kill_tree(pid)
            os.waitpid(pid, 0)
            break
    log.close()
    if master is not None:
        os.close(master)
    with open(log_path, "rb") as seen:
        return status, plain_text(seen.read())


def xml_results(path):
    """{case: (result, detail)} from a GoogleTest XML report, {} without one."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError):
        return {}
    found = {}
    for case in root.iter("testcase"):
        name = case.get("classname", "") + "." + case.get("name", "")
        failures = [f.get("message", "") or (f.text or "") for f in case.findall("failure")]
        if failures:
            found[name] = ("failed", "\n".join(failures))
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            found[name] = ("skipped", "")
        elif case.get("status") == "run" and case.get("result", "completed") == "completed":
            found[name] = ("passed", "")
        else:
            found[name] = ("failed", "not run (status %s, result %s)" % (case.get("status"), case.get("result")))
    return found


def split_output(text):
    """{case: what it printed, from its start line to its end line (or up
    to the next case's start when it has none)}."""
    found = marks(text)
    pieces = {}
    for index, (kind, case, offset) in enumerate(found):
        if kind != "RUN":
            continue
        end = len(text)
        for later_kind, later_case, later_offset in found[index + 1:]:
            if later_kind == "RUN":
                end = later_offset
                break
            if later_case == case:
                line_end = text.find("\n", later_offset)
                end = len(text) if line_end < 0 else line_end + 1
                break
        pieces[case] = text[offset:end]
    return pieces


def run_cases(args):
    files = paths(args.program, args.name)
    if os.path.exists(files["results"]):
        os.remove(files["results"])
    with open(files["cases"]) as listed:
        cases = [line.strip() for line in listed if line.strip() and "DISABLED_" not in line]
    results, remaining, segment = {}, list(cases), 0
    # The program runs in its own folder, as a test of its own would.
    os.chdir(os.path.dirname(os.path.abspath(args.program)))
    while remaining:
        segment += 1
        # Relative to the program's folder, so that wine's view of the path
        # is the same file.
        xml_name = "%s.run%d.xml" % (args.name, segment)
        if os.path.exists(xml_name):
            os.remove(xml_name)
        command = args.runner + [args.program, "--gtest_color=no", "--gtest_output=xml:" + xml_name,
                                 "--gtest_filter=" + ":".join(remaining)]
        started = time.time()
        status, text = run_segment(command, args.console, args.timeout, files["base"] + ".log")
        print("=== %s: %d cases, %.1f s, status %s" % (args.name, len(remaining), time.time() - started, status))
        reported = xml_results(xml_name)
        # A status the failures do not explain (a crash at exit, say) fails
        # the cases that passed.
        unexplained = status != 0 and not any(reported.get(case, ("",))[0] == "failed" for case in remaining)
        pieces = split_output(text)
        ended = [case for kind, case, _ in marks(text) if kind != "RUN"]
        got = []
        for case in remaining:
            if case in reported:
                result, detail = reported[case]
                if result == "passed" and unexplained:
                    result, detail = "failed", "the program ended with status %s after its cases passed" % status
            elif case in ended:
                # No report (the program ended early): the case's own end line.
                kind = [kind for kind, name, _ in marks(text) if name == case][-1]
                result = {"OK": "passed", "SKIPPED": "skipped"}.get(kind, "failed")
                detail = "" if result != "failed" else "its end line says it failed"
            else:
                continue
            results[case] = {"result": result, "detail": detail, "output": pieces.get(case, "")}
            got.append(case)
        remaining = [case for case in remaining if case not in got]
        if not remaining:
            break
        started_ones = [case for kind, case, _ in marks(text) if kind == "RUN"]
        if status == SKIPPED and not started_ones:
            for case in remaining:
                results[case] = {"result": "skipped", "detail": "the runner skipped the program", "output": text}
            break
        if not started_ones or remaining[0] not in started_ones:
            # Ended before this case began: no later start would do better.
            for case in remaining:
                results[case] = {"result": "failed", "output": text,
                                 "detail": "the program ended with status %s before this case started" % status}
            break
        why = ("ran longer than %d s and was killed" % args.timeout if status is None
               else "the program ended with status %s during this case" % status)
        results[remaining[0]] = {"result": "failed", "detail": why, "output": pieces.get(remaining[0], "")}
        print("=== %s: %s %s" % (args.name, shown(remaining[0]), why))
        remaining = remaining[1:]
    info = os.stat(args.program)
    with open(files["results"] + ".new", "w") as out:
        json.dump({"program": os.path.abspath(args.program), "mtime_ns": info.st_mtime_ns, "size": info.st_size,
                   "cases": results}, out)
    os.replace(files["results"] + ".new", files["results"])
    failed = sorted(case for case, found in results.items() if found["result"] == "failed")
    print("=== %s: %d passed, %d failed, %d skipped" % (
        args.name, sum(found["result"] == "passed" for found in results.values()), len(failed),
        sum(found["result"] == "skipped" for found in results.values())))
    for case in failed:
        print("    failed: " + shown(case))
    return 0


def report(args):
    files = paths(args.program, args.name)
    try:
        with open(files["results"]) as saved:
            found = json.load(saved)
    except (OSError, ValueError):
        print("FAIL: no results at %s: %s.run_cases did not end its run" % (files["results"], args.name))
        return 1
    info = os.stat(args.program)
    if (found.get("mtime_ns"), found.get("size")) != (info.st_mtime_ns, info.st_size):
        print("FAIL: %s changed after its cases ran; run %s.run_cases again" % (args.program, args.name))
        return 1
    case = found["cases"].get(args.case)
    if case is None:
        print("FAIL: %s has no result for %s" % (files["results"], shown(args.case)))
        return 1
    sys.stdout.write(shown(case["output"]))
    if case["detail"]:
        print("\n%s: %s" % (shown(args.case), shown(case["detail"])))
    return {"passed": 0, "skipped": SKIPPED}.get(case["result"], 1)


def main():
    argv = sys.argv[1:]
    runner = argv[argv.index("--") + 1:] if "--" in argv else []
    argv = argv[:argv.index("--")] if "--" in argv else argv
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=("list", "run", "report"))
    parser.add_argument("--program", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--ctest-file")
    parser.add_argument("--filter")
    parser.add_argument("--timeout", type=int, default=300)
    parser.add_argument("--console", action="store_true")
    parser.add_argument("--setup-property", nargs=2, action="append", default=[])
    parser.add_argument("case", nargs="?")
    args = parser.parse_args(argv)
    args.runner = runner
    args.program = os.path.abspath(args.program)
    if args.mode == "report":
        args.case = args.case or (runner[0] if len(runner) == 1 else None)
        if not args.case:
            parser.error("report takes one case")
        return report(args)
    return list_cases(args) if args.mode == "list" else run_cases(args)


if __name__ == "__main__":
    sys.exit(main())
