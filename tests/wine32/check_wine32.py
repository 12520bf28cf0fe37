#!/usr/bin/env python3
"""The deliverables run whole under 32-bit wine: the executables packed in
the release zip, unpacked here as a user gets them.

    check_wine32.py prefix TOOLS --prefix DIR
        makes the wine prefix that the other checks share.
    check_wine32.py console TOOLS --prefix DIR --package ZIP --edition hires|ticks
        in a pseudo-terminal: the line shows, the wait goes on until a key
        ends it with status 0; with the output redirected to a file the file
        holds exactly the line; Ctrl+C ends the wait through the system's
        default handling of the control event.
    check_wine32.py gui TOOLS --prefix DIR --package ZIP
        started by cmd with its input and output redirected to files: a
        line, empty input and input without a line end each give exactly
        the digits and CR LF, and status 0.
    check_wine32.py repeat TOOLS --prefix DIR --package ZIP
        branchbench_repeat.exe with its output redirected: cold and warm
        runs of each edition with --json (the JSON parses, the figure is
        verified, every sample is there; the machine facts say Windows,
        wine and 32 bits, in the plot and the Markdown too), its argument
        errors (status 2, a usage error in one line), --version and --csv -.

TOOLS: --wine (wine32's i386 loader) --wineserver W [--qemu Q], the loader
run under qemu-i386 when --qemu names it, natively otherwise.

The times are no measurement (emulated, or on a test run's shared
processors): only the format and the behaviour are checked."""
import argparse
import json
import os
import re
import signal
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
import zipfile

import wine32
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_harness  # noqa: E402
from pty_harness import check, failures  # noqa: E402
from results_schema import schema_errors  # noqa: E402

WAIT = 120  # seconds for anything to happen in one run

LINE = {
    # a blank unless the text starts with '-', the "%.16g" seconds, CR LF
    "hires": re.compile(rb"\A( ?)(-?[0-9][0-9.e+-]*)\r\n\Z"),
    # the milliseconds, CR LF
    "ticks": re.compile(rb"\A()([0-9]+)\r\n\Z"),
    "gui": re.compile(rb"\A()(-?[0-9]+)\r\n\Z"),
}
# The number as the console shows it, once the terminal's control
# sequences are taken out.
SHOWN = re.compile(rb"(-?[0-9][0-9.e+-]*)")
CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def shown_number(data):
    return SHOWN.search(CONTROL.sub(b"", data))

def msvcrt_g16(value):
    """msvcrt's "%.16g": Python's, with the exponent written with at least
    three digits."""
    text = "%.16g" % value
    match = re.fullmatch(r"(.*e[+-])(\d+)", text)
    return match.group(1) + match.group(2).zfill(3) if match else text


def check_number(edition, text, what):
    """The number's text is the edition's own form of a time in range."""
    text = text.decode("ascii")
    if edition == "hires":
        value = float(text)
        check(msvcrt_g16(value) == text, "%s: %r is not the \"%%.16g\" text of %r" % (what, text, value))
        check(0 < value < WAIT, "%s: %s seconds is out of range" % (what, text))
    else:
        check(text == str(int(text)), "%s: %r has leading zeros" % (what, text))
        check(0 <= int(text) < WAIT * 1000, "%s: %s milliseconds is out of range" % (what, text))


def check_line(edition, data, what):
    match = LINE[edition].match(data)
    if not check(match, "%s: %r is not one line of the edition's form" % (what, data)):
        return
    blank, number = match.groups()
    if edition == "hires":
        check(blank == (b"" if number.startswith(b"-") else b" "),
              "%s: the blank before %r is wrong" % (what, number))
    check_number("ticks" if edition == "gui" else edition, number, what)


def read_until(master, pattern, deadline):
    return pty_harness.read_until(master, pattern, deadline - time.time())


def wait_for_exit(pid, master, deadline):
    """The exit status once the process has ended, None at the deadline.
    Other wine processes may hold the terminal open: the end is the
    process's own, not the terminal's."""
    return pty_harness.follow(pid, master, deadline - time.time())[0]


def end(pid):
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except OSError:
        pass


def console_run(args, edition, program, what, redirect, keys):
    """One run in a pseudo-terminal. Returns the exit status and what went to
    the redirected output and errors."""
    work = tempfile.mkdtemp()
    out_path = os.path.join(work, "out") if redirect else None
    err_path = os.path.join(work, "err")
    debug = "-all,fixme+console"  # the default control handler says when it ends a process
    pid, master = wine32.start_in_pty(args.tools, args.prefix, [program], out_path, err_path, debug)
    deadline = time.time() + WAIT
    try:
        if redirect:
            while time.time() < deadline and not (os.path.exists(out_path) and os.path.getsize(out_path)):
                read_until(master, lambda s: False, time.time() + 0.2)
            shown = read_until(master, lambda s: False, time.time() + 0.5)
            check(not shown_number(shown), "%s: the number showed on the terminal: %r" % (what, shown))
        else:
            shown = read_until(master, lambda s: shown_number(s) and s.endswith(b"\n"), deadline)
            match = shown_number(shown)
            if not check(match, "%s: the line did not show: %r" % (what, shown[-300:])):
                return None, b"", b""
            check_number(edition, match.group(1), what + " (shown)")
            print("%s: shown %r" % (what, match.group(1)))
        # The wait goes on by itself; then the key, typed a moment later.
        status = wait_for_exit(pid, master, time.time() + 1.0)
        check(status is None, "%s: ended with status %s before a key was typed" % (what, status))
        os.write(master, keys)
        status = wait_for_exit(pid, master, deadline)
        check(status is not None, "%s: %r did not end the wait" % (what, keys))
    finally:
        end(pid)
        os.close(master)
    output = b""
    if out_path:
        with open(out_path, "rb") as f:
            output = f.read()
    with open(err_path, "rb") as f:
        errors = f.read()
    return status, output, errors


def unpack(package, scratch):
    with zipfile.ZipFile(package) as archive:
        archive.extractall(scratch)
        tops = {name.split("/")[0] for name in archive.namelist()}
    if len(tops) != 1:
        print("FAIL: %s holds %s, not one folder" % (package, sorted(tops)))
        sys.exit(1)
    return os.path.join(scratch, tops.pop())


def console(args, folder):
    edition = args.edition
    program = os.path.join(folder, "branchbench_%s.exe" % edition)
    default_handler = re.compile(rb"default_ctrl_handler.*event 0\b")
    rows = [
        # what, output redirected to a file, keys typed, expected status
        ("a key", False, b"x", 0),
        ("Enter", False, b"\r", 0),
        ("output to a file, a key", True, b"x", 0),
    ]
    for what, redirect, keys, expected in rows:
        status, output, errors = console_run(args, edition, program, what, redirect, keys)
        print("%s: status %s, output %r" % (what, status, output))
        check(status == expected, "%s: exit status %s, expected %d" % (what, status, expected))
        check(not default_handler.search(errors), "%s: ended by the control handler: %r" % (what, errors))
        if redirect:
            check_line(edition, output, what)
    # Ctrl+C is no key: it raises the control event, which the program's
    # handler passes on to the default one, which ends the process (wine's
    # with status 0, and saying so).
    status, _, errors = console_run(args, edition, program, "Ctrl+C", False, b"\x03")
    print("Ctrl+C: status %s, %r" % (status, default_handler.search(errors)))
    check(status is not None, "Ctrl+C did not end the process")
    check(default_handler.search(errors), "Ctrl+C did not reach the default control handler: %r" % errors)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def gui(args, folder):
    program = os.path.join(folder, "branchbench_gui.exe")
    rows = [("a line", b"abc\r\n"), ("empty input", b""), ("no line end", b"abc")]
    for what, data in rows:
        work = tempfile.mkdtemp()
        with open(os.path.join(work, "in.txt"), "wb") as source:
            source.write(data)
        line = "%s < in.txt > out.txt" % windows_path(program)  # no blanks in the scratch paths
        started = wine32.run_redirected(args.tools, args.prefix, "cmd", ["/c", line], cwd=work)
        check(started.returncode == 0, "%s: exit status %d, %r" % (what, started.returncode, started.stderr[-300:]))
        with open(os.path.join(work, "out.txt"), "rb") as out:
            output = out.read()
        print("%s: status %d, output %r" % (what, started.returncode, output))
        check_line("gui", output, what)


def check_windows_facts(what, report, plot, markdown):
    """The 32-bit tool's machine facts: Windows, under wine, 32 bits; in the
    JSON, the plot and the Markdown."""
    check(report.get("schema") == 4 and report.get("os") == "Windows" and report.get("bits") == 32,
          "%s: facts %r" % (what, {k: v for k, v in report.items() if k != "results"}))
    errors = schema_errors(report)
    check(not errors, "%s: against its schema: %r" % (what, errors[:5]))
    check(report.get("emulation", "").startswith("wine "), "%s: emulation %r" % (what, report.get("emulation")))
    check(all(report.get(key, 0) is None and report.get(key + "_note") == "not measured"
              for key in ("load_average_start", "load_average_end", "steal_percent")),
          "%s: load %r" % (what, [report.get(key) for key in ("load_average_start", "load_average_end", "steal_percent")]))
    check(report.get("cpu_brand") and report.get("logical_processors", 0) >= 1, "%s: processor %r, %r" % (
        what, report.get("cpu_brand"), report.get("logical_processors")))
    try:
        root = ElementTree.parse(plot).getroot()
        with open(markdown, encoding="utf-8") as f:
            text = f.read()
    except (OSError, ElementTree.ParseError) as error:
        check(False, "%s: plot or Markdown unreadable: %s" % (what, error))
        return
    points = [c for c in root.iter("{http://www.w3.org/2000/svg}circle") if c.get("class") == "sample"]
    check(len(points) == sum(len(r.get("times", [])) for r in report.get("results", [])),
          "%s: %d points in the plot" % (what, len(points)))
    shown = " ".join("".join(t.itertext()) for t in root.iter("{http://www.w3.org/2000/svg}text"))
    check(report.get("cpu_brand", "?") in shown and "Windows" in shown, "%s: plot labels %r" % (what, shown))
    check("| %s |" % report.get("emulation") in text and "| %s |" % report.get("cpu_brand") in text,
          "%s: Markdown facts %r" % (what, text[-600:]))


def repeat(args, folder):
    program = os.path.join(folder, "branchbench_repeat.exe")
    work = tempfile.mkdtemp()
    rows = [
        # edition, mode, measured runs, warm-up runs
        ("hires", "both", 2, 1),
        ("ticks", "cold", 1, 0),
        ("gui", "warm", 3, 0),
    ]
    for edition, mode, runs, warmup in rows:
        what = "%s %s" % (edition, mode)
        path = os.path.join(work, "%s-%s.json" % (edition, mode))
        plot, markdown = path[:-5] + ".svg", path[:-5] + ".md"
        started = wine32.run_redirected(args.tools, args.prefix, program, [
            "--edition", edition, "--mode", mode, "--repeat", str(runs), "--warmup", str(warmup),
            "--json", windows_path(path), "--plot", windows_path(plot), "--markdown", windows_path(markdown)])
        print("%s: status %d, %r" % (what, started.returncode, started.stdout[-300:]))
        if not check(started.returncode == 0, "%s: exit status %d, %r" % (what, started.returncode,
                                                                         started.stderr[-300:])):
            continue
        check(b"%s edition, figure verified" % edition.encode() in started.stdout, "%s: table %r" % (
            what, started.stdout))
        try:
            with open(path, "rb") as f:
                report = json.load(f)
        except (OSError, ValueError) as error:
            check(False, "%s: no JSON results: %s" % (what, error))
            continue
        check(report.get("edition") == edition and report.get("figure_verified") is True,
              "%s: header %r" % (what, {k: v for k, v in report.items() if k != "results"}))
        check_windows_facts(what, report, plot, markdown)
        modes = [r.get("mode") for r in report.get("results", [])]
        check(modes == (["cold", "warm"] if mode == "both" else [mode]), "%s: modes %r" % (what, modes))
        for result in report.get("results", []):
            times = result.get("times", [])
            check(result.get("runs") == runs and len(times) == runs and len(result.get("processes", [])) == runs,
                  "%s %s: %r runs, %d times, expected %d" % (what, result.get("mode"), result.get("runs"),
                                                             len(times), runs))
            check(all(isinstance(t, (int, float)) and t >= 0 for t in times), "%s: times %r" % (what, times))
            if result.get("mode") == "cold":
                check(len(set(result.get("processes", []))) == runs, "%s: cold runs share a process %r" % (
                    what, result.get("processes")))
    # The zip's tool against itself, in interleaved rounds.
    path = os.path.join(work, "rounds.json")
    started = wine32.run_redirected(args.tools, args.prefix, program, [
        "--against", windows_path(program), "--rounds", "3", "--seed", "3", "--repeat", "2", "--warmup", "1",
        "--json", windows_path(path)])
    print("against itself: status %d, %r" % (started.returncode, started.stdout[-300:]))
    if check(started.returncode == 0, "against itself: exit status %d, %r" % (started.returncode,
                                                                             started.stderr[-300:])):
        try:
            with open(path, "rb") as f:
                report = json.load(f)
        except (OSError, ValueError) as error:
            report = {}
            check(False, "against itself: no JSON results: %s" % error)
        errors = schema_errors(report)
        check(not errors, "against itself: against its schema: %r" % errors[:5])
        check(report.get("schema") == 4 and report.get("kind") == "rounds" and report.get("seed") == 3 and
              report.get("against", {}).get("cpu_brand") == report.get("cpu_brand"),
              "against itself: %r" % {k: v for k, v in report.items() if k != "results"})
        for result in report.get("results", []):
            pairs = result.get("pairs", [])
            check(len(pairs) == 3 and all(p.get("this", 0) > 0 and p.get("other", 0) > 0 for p in pairs),
                  "against itself %s: pairs %r" % (result.get("mode"), pairs))
            check(result.get("verdict") in ("slower", "faster", "within", "inconclusive"),
                  "against itself %s: verdict %r" % (result.get("mode"), result.get("verdict")))
        check([r.get("mode") for r in report.get("results", [])] == ["cold", "warm"], "against itself: modes")
    errors = [
        # arguments, words in the error, whether it is a usage error (one line and a hint)
        (["--against", windows_path(os.path.join(work, "none.exe"))], b"is not a build of branchbench_repeat", False),
        (["--repeat", "0"], b"--repeat needs a whole number", True),
        (["--repeat=2", "--edition=fast"], b"--edition needs an edition: hires, ticks or gui, not 'fast'", True),
        (["--repeat", "2", "--json", windows_path(os.path.join(work, "none", "runs.json"))], b"cannot write", False),
    ]
    for arguments, message, usage in errors:
        started = wine32.run_redirected(args.tools, args.prefix, program, arguments)
        check(started.returncode == 2, "%r: exit status %d, expected 2" % (arguments, started.returncode))
        check(message in started.stderr, "%r: errors %r lack %r" % (arguments, started.stderr, message))
        check(started.stdout == b"", "%r: printed %r" % (arguments, started.stdout))
        if usage:
            check(started.stderr.count(b"\n") == 1 and started.stderr.endswith(b" (try --help)\r\n"),
                  "%r: not one line with a hint: %r" % (arguments, started.stderr))
    started = wine32.run_redirected(args.tools, args.prefix, program, ["--version"])
    check(started.returncode == 0 and re.fullmatch(rb"branchbench_repeat [0-9]+\.[0-9]+\.[0-9]+\r\n"
                                                   rb"commit ([0-9a-f]{40}|unknown) \(tree modified: (yes|no|unknown)\)\r\n"
                                                   rb"built [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\r\n", started.stdout),
          "--version: %d %r" % (started.returncode, started.stdout))
    # The samples as CSV on the standard output, the table on standard error.
    started = wine32.run_redirected(args.tools, args.prefix, program,
                                    ["--edition=gui", "--mode=warm", "--repeat=2", "--csv", "-"])
    lines = started.stdout.decode("utf-8", "replace").splitlines()
    check(started.returncode == 0 and lines[:1] == ["mode,run,process,time,unit"] and
          [line.split(",")[:2] + line.split(",")[4:] for line in lines[1:]] == [["warm", "1", "ms"], ["warm", "2", "ms"]]
          and b"gui edition, figure verified" in started.stderr,
          "--csv -: %d %r %r" % (started.returncode, started.stdout, started.stderr[-300:]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["prefix", "console", "gui", "repeat"])
    parser.add_argument("--wine")
    parser.add_argument("--wineserver")
    parser.add_argument("--qemu")
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--package")
    parser.add_argument("--edition", choices=["hires", "ticks"])
    args = parser.parse_args()
    args.tools = wine32.Tools(args.wine, args.wineserver, args.qemu)
    wine32.enter_namespace(args.tools)

    if args.mode == "prefix":
        started = time.time()
        wine32.create_prefix(args.tools, args.prefix)
        print("prefix made in %.0f s" % (time.time() - started))
        return 0
    # The server is ended on every way out, a signal from ctest's timeout
    # included.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    with tempfile.TemporaryDirectory() as scratch:
        folder = unpack(args.package, scratch)
        wine32.start_server(args.tools, args.prefix)
        try:
            if args.mode == "console":
                console(args, folder)
            elif args.mode == "repeat":
                repeat(args, folder)
            else:
                gui(args, folder)
        finally:
            wine32.stop_server(args.tools, args.prefix)
    print("FAILED: %d checks" % len(failures) if failures else "ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
