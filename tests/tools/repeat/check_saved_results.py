#!/usr/bin/env python3
"""Saved results as an attacker or a damaged disk might leave them: the
repeat tool refuses each with status 2 and a reason, never crashes, and
shows no text of the file raw on a terminal or as markup.

usage: check_saved_results.py [--list native|emulated | --check NAME] TOOL [EMULATOR...]
"""
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import script_checks  # noqa: E402

failures = []
A_FOLDER = object()  # a saved file's place taken by a folder


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(tool, args):
    try:
        return subprocess.run(tool + args, capture_output=True, timeout=600)
    except subprocess.TimeoutExpired as timeout:
        return subprocess.CompletedProcess(timeout.cmd, "timed out", timeout.stdout or b"", timeout.stderr or b"")


def save(path, report, text=None):
    with open(path, "w") as f:
        f.write(text if text is not None else json.dumps(report))


def check_refused(tool, scratch, good):
    saved = os.path.join(scratch, "saved.json")
    warm = good["results"][0]
    two_million = dict(warm, times=[0.001] * 2000000)
    cases = [
        # saved file, extra arguments, words in the error
        (dict(good, schema="2"), [], "gives its schema as something other than a number"),
        # A number fact is a number: a text in its place is refused, not shown.
        (dict(good, load_average_start="\x1b[2J0.5"), [], "gives the fact load_average_start as something other"),
        (dict(good, clock_resolution_s="1e-9"), [], "gives the fact clock_resolution_s as something other"),
        (dict(good, unit="ms"), [], "give times in 'ms', not in s"),
        (dict(good, results=[dict(warm, times=[0.001, 5e-324])]), [], "sample that is no time: 5e-324"),
        (dict(good, results=[dict(warm, times=[0.001, 1.79e308])]), [], "sample that is no time: 1.79"),
        (dict(good, results=[dict(warm, times=[0.001, -0.001])]), [], "sample that is no time"),
        (dict(good, results=[warm, warm]), [], "lists its warm runs twice"),
        (dict(good, results=[dict(warm, times=[0.001] * 6)]), ["--fail-if-slower", "5"],
         "--fail-if-slower needs 7 saved warm runs"),
        (good, ["--fail-if-slower", "5", "--repeat", "6"], "--fail-if-slower needs --repeat 7 or more"),
        (dict(good, results=[two_million]), [], "more than 1000000 samples for its warm runs"),
        (None, [], "larger than 128 MiB"),
        ('{"schema": 1e999}', [], "beyond the range of a double"),
        (A_FOLDER, [], "is a folder, not a file"),
    ]
    folder = os.path.join(scratch, "folder")
    os.mkdir(folder)
    for content, extra, message in cases:
        path = folder if content is A_FOLDER else saved
        if content is A_FOLDER:
            pass
        elif content is None:
            # Samples enough to pass the size limit, in the layout the tool writes.
            head = json.dumps(dict(good, results=[]))[:-3]
            body = ", ".join(["0.0012345678901234567"] * 6000000)
            save(saved, None, head + '[{"mode": "warm", "times": [' + body + "]}]}")
        else:
            save(saved, content if not isinstance(content, str) else None,
                 content if isinstance(content, str) else None)
        result = run(tool, ["--edition", "hires", "--mode", "warm", "--repeat", "7", "--compare", path] + extra)
        what = f"saved file refused for {message!r}"
        check(result.returncode == 2, f"{what}: exit status {result.returncode}, expected 2")
        check(message.encode() in result.stderr, f"{what}: stderr {result.stderr[-300:]!r}")
        check(result.stdout == b"", f"{what}: printed {result.stdout[:200]!r}")
    # --table holds each file's unit to the edition as --compare does: a
    # hires file marked ms would show as milliseconds beside seconds.
    ms = os.path.join(scratch, "ms.json")
    save(ms, dict(good, unit="ms"))
    save(saved, good)
    for files in ([ms], [saved, ms]):
        result = run(tool, ["--edition", "hires", "--table"] + files)
        what = f"--table of {[os.path.basename(f) for f in files]}"
        check(result.returncode == 2 and b"ms.json give times in 'ms', not in s as the hires edition does" in
              result.stderr and result.stdout == b"",
              f"{what}: exit status {result.returncode} {result.stderr[-300:]!r} {result.stdout[:200]!r}")


def check_escaped(tool, scratch, good):
    saved = os.path.join(scratch, "hostile.json")
    markdown, plot = os.path.join(scratch, "hostile.md"), os.path.join(scratch, "hostile.svg")
    hostile = "\x1b]0;owned\x07\x1b[31mCPU\nfake line <script>alert(1)</script><img src=x onerror=alert(1)>|`"
    # The load line of the saved run too (an unmeasured value's note), and a
    # direction override there.
    save(saved, dict(good, cpu_brand=hostile, os="\x9b31m", load_average_start=None,
                     load_average_start_note="\x1b[2J\u202e0.5"))
    result = run(tool, ["--edition", "hires", "--mode", "warm", "--repeat", "7", "--compare", saved, "--markdown",
                        markdown, "--plot", plot])
    if not check(result.returncode == 0, f"hostile facts: exit status {result.returncode} {result.stderr!r}"):
        return
    out = result.stdout
    check(b"\x1b" not in out and b"\x07" not in out and b"\x9b" not in out,
          f"hostile facts: control characters on standard output: {out[-400:]!r}")
    check(b"\\x1b]0;owned\\x07\\x1b[31mCPU\\x0afake line" in out, f"hostile facts: not shown escaped: {out[-400:]!r}")
    check(not any(line.startswith(b"fake line") for line in out.splitlines()), "hostile facts: a fake line")
    check(b"\xe2\x80\xae" not in out and b"load average at start \\x1b[2J\\xe2\\x80\\xae0.5" in out,
          f"hostile load: not shown escaped: {out[-400:]!r}")
    with open(markdown, "rb") as f:
        text = f.read()
    for raw in (b"<script>", b"<img", b"\x1b", b"\nfake line", b"|`"):
        check(raw not in text, f"markdown: {raw!r} passed through")
    check(b"&lt;script&gt;" in text and b"\\|&#96;" in text, "markdown: the fact is not shown escaped")
    # The SVG: readable, the text as text and no element of the file's own.
    try:
        root = ElementTree.parse(plot).getroot()
        tags = {element.tag.split("}")[-1] for element in root.iter()}
        check(tags <= {"svg", "g", "rect", "text", "line", "circle", "path"}, f"plot: elements {tags}")
    except ElementTree.ParseError as error:
        check(False, f"plot: not readable SVG: {error}")

    # Text of the file in an error message.
    save(saved, dict(good, edition="\x1b[2Jgui"))
    result = run(tool, ["--edition", "hires", "--repeat", "7", "--compare", saved])
    check(result.returncode == 2 and b"\x1b" not in result.stderr and b"\\x1b[2Jgui" in result.stderr,
          f"hostile edition: {result.returncode} {result.stderr!r}")

    # Text of the command line in a usage error: an edition name that would
    # clear the screen, an option that would set the title.
    for args in (["--edition", "\x1b[2Jgui"], ["--\x1b]0;owned\x07"], ["--repeat=\x1b[31m5"]):
        result = run(tool, args)
        check(result.returncode == 2 and b"\x1b" not in result.stderr and b"\\x1b" in result.stderr,
              f"hostile argument {args!r}: {result.returncode} {result.stderr!r}")


def check_file_names(tool, scratch, good):
    """The saved file's own name: on the terminal escaped wherever it is
    shown, and in the results file as valid JSON for any bytes. POSIX names
    only: Windows names hold no such bytes."""
    # Not UTF-8 (Latin-1), and a right-to-left override that shows the
    # name as another.
    name = os.path.join(os.fsencode(scratch), b"caf\xe9\xe2\x80\xaenosj.exe")
    save(name, good)
    out = os.path.join(scratch, "compared.json")
    result = run(tool, ["--edition", "hires", "--mode", "warm", "--repeat", "7", "--compare", name, "--json", out])
    check(result.returncode == 0, f"odd name: exit status {result.returncode} {result.stderr!r}")
    check(b"\xe9" not in result.stdout and b"\xe2\x80\xae" not in result.stdout and
          b"caf\\xe9\\xe2\\x80\\xaenosj.exe" in result.stdout, f"odd name: shown as {result.stdout[-600:]!r}")
    try:
        with open(out, "rb") as f:
            compared = json.loads(f.read().decode("utf-8"))["compared_with"]
        check(os.fsencode(compared) == name, f"odd name: saved as {compared!r}")
    except (ValueError, KeyError, IndexError) as error:
        check(False, f"odd name: the results file is no valid JSON: {error}")

    # Named in the message of --fail-if-slower: a saved run far faster than
    # this one, under a name that would set the terminal's title.
    name = os.path.join(scratch, "fast\x1b]0;owned\x07.json")
    warm = good["results"][0]
    save(name, dict(good, results=[dict(warm, times=[t / 100 for t in warm["times"]])]))
    result = run(tool, ["--edition", "hires", "--mode", "warm", "--repeat", "7", "--compare", name,
                        "--fail-if-slower", "1"])
    check(result.returncode == 4 and b"slower than" in result.stderr, f"--fail-if-slower: {result.returncode} "
          f"{result.stderr!r}")
    check(b"\x1b" not in result.stderr + result.stdout and b"\x07" not in result.stderr + result.stdout and
          b"fast\\x1b]0;owned\\x07.json" in result.stderr, f"--fail-if-slower: the name shown as {result.stderr!r}")


# Each check by name; each takes (tool, scratch, good), good being a run
# this build saved.
CHECKS = [
    ("refused", lambda c: check_refused(*c), "any", None),
    ("escaped", lambda c: check_escaped(*c), "any", None),
    # POSIX names only: under wine the file names hold no such bytes.
    ("file_names", lambda c: check_file_names(*c), "native", None),
]


def main():
    return script_checks.run_from_a_saved_run(CHECKS, sys.argv[1:], run, check, failures, 7)


if __name__ == "__main__":
    sys.exit(main())
