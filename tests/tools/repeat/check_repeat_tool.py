#!/usr/bin/env python3
"""Runs branchbench_repeat and checks its arguments, its statistics and JSON,
cold runs in fresh processes against warm runs in one, that a wrong drawing
is never reported, the machine facts, the comparison with a saved run, the
Markdown and the SVG plot (read back), and that bad input touches no file.

usage: check_repeat_tool.py [--list native|emulated | --check NAME] TOOL WRONG_WORK_TOOL [EMULATOR...]
WRONG_WORK_TOOL is the same program built to draw from another start vector.
"""
import json
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import script_checks  # noqa: E402
from verdict_band import band_verdict  # noqa: E402
from results_schema import schema_errors  # noqa: E402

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
    """Usage errors: status 2, one line that ends in "(try --help)", nothing
    on standard output. A file that cannot be written is no usage error."""
    unwritable = os.path.join(scratch, "no such folder", "runs.json")
    cases = [
        # arguments, words in the error, whether it is a usage error
        (["--repeat", "0"], "--repeat needs a whole number", True),
        (["--repeat=0"], "--repeat needs a whole number", True),
        (["--repeat", "-3"], "--repeat needs a whole number", True),
        (["--repeat", "3x"], "--repeat needs a whole number", True),
        (["--repeat"], "--repeat needs a value", True),
        (["--repeat", "2", "--warmup", "-1"], "--warmup needs a whole number", True),
        (["--repeat", "2", "--edition", "fast"], "--edition needs an edition: hires, ticks or gui, not 'fast'", True),
        (["--repeat", "2", "--mode", "hot"], "not 'hot'", True),
        (["--repeat", "2", "--min-time", "nan"], "--min-time needs seconds", True),
        (["--repeat", "2", "--runs", "2"], "unexpected argument '--runs'", True),
        (["--repeat", "2", "extra"], "unexpected argument 'extra'", True),
        (["--json="], "--json needs a file name", True),
        (["--json", "-", "--csv", "-"], "only one file can be the standard output", True),
        (["--table", "-", "a.json", "-"], "only one saved file can be the standard input", True),
        (["--repeat", "2", "--json", unwritable], "cannot write " + unwritable, False),
    ]
    for args, message, usage in cases:
        result = run(tool, args)
        check(result.returncode == 2, f"{args}: exit status {result.returncode}, expected 2")
        check(message in result.stderr, f"{args}: stderr {result.stderr!r} lacks {message!r}")
        check(result.stdout == "", f"{args}: printed {result.stdout!r}")
        if usage:
            check(result.stderr.count("\n") == 1 and result.stderr.endswith(" (try --help)\n"),
                  f"{args}: not one line with a hint: {result.stderr!r}")


# The release, the commit and whether the tree had changes, the build date.
VERSION_TEXT = (r"%s [0-9]+\.[0-9]+\.[0-9]+\r?\ncommit ([0-9a-f]{40}|unknown) \(tree modified: (yes|no|unknown)\)\r?\n"
                r"built [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\r?\n")


def check_schema(document, what):
    """A results file validates against its kind's schema (docs/schema/)."""
    errors = schema_errors(document)
    return check(not errors, f"{what}: against its schema: {errors[:5]}")


def check_help_and_version(tool):
    result = run(tool, ["--version"])
    check(result.returncode == 0 and re.fullmatch(VERSION_TEXT % "branchbench_repeat", result.stdout),
          f"--version: {result.returncode} {result.stdout!r}")
    result = run(tool, ["--help"])
    check(result.returncode == 0 and "--repeat N" in result.stdout and "(default 21)" in result.stdout
          and "--opt=VALUE" in result.stdout, f"--help: {result.returncode} {result.stdout[:200]!r}")


def check_values_and_standard_output(tool, scratch):
    """--opt=value, the default --repeat, and '-' for each file: the
    standard output then holds that file alone, the table goes to standard
    error, and the CSV holds one row per sample of the JSON."""
    path = os.path.join(scratch, "joined.json")
    warm = ["--edition=ticks", "--mode=warm"]
    result = run(tool, warm + ["--repeat=3", "--warmup=1", f"--json={path}"])
    if check(result.returncode == 0, f"--opt=value: {result.returncode} {result.stderr!r}"):
        report = read_json(path)
        check(report["warmup"] == 1 and report["results"][0]["runs"] == 3, f"--opt=value: {report['results']}")
    result = run(tool, warm + ["--json", "-"])
    if check(result.returncode == 0, f"default --repeat: {result.returncode} {result.stderr!r}"):
        check(json.loads(result.stdout)["results"][0]["runs"] == 21, "default --repeat is not 21 runs")
        check("ticks edition, figure verified" in result.stderr, f"--json -: table {result.stderr!r}")
    result = run(tool, warm + ["--repeat", "4", "--json", path, "--csv", "-"])
    if check(result.returncode == 0, f"--csv -: {result.returncode} {result.stderr!r}"):
        lines = result.stdout.splitlines()
        samples = read_json(path)["results"][0]
        expected = [f"warm,{i + 1},{p},{t:g},ms" for i, (t, p) in enumerate(zip(samples["times"], samples["processes"]))]
        rows = [line.split(",") for line in lines[1:]]
        check(lines[:1] == ["mode,run,process,time,unit"], f"--csv: header {lines[:1]}")
        check([f"{m},{r},{p},{float(t):g},{u}" for m, r, p, t, u in rows] == expected, f"--csv: {lines} {expected}")
    for option, parse in (("--markdown", lambda text: "| warm | 2 |" in text),
                          ("--plot", lambda text: ElementTree.fromstring(text).tag.endswith("svg"))):
        result = run(tool, warm + ["--repeat", "2", option, "-"])
        check(result.returncode == 0 and parse(result.stdout) and "figure verified" in result.stderr,
              f"{option} -: {result.returncode} {result.stdout[:200]!r}")
    # Both modes in one CSV, the seconds of the hires edition.
    result = run(tool, ["--repeat", "2", "--csv", "-"])
    if check(result.returncode == 0, f"--csv both modes: {result.returncode}"):
        rows = [line.split(",") for line in result.stdout.splitlines()[1:]]
        check([(r[0], r[1], r[4]) for r in rows] == [("cold", "1", "s"), ("cold", "2", "s"), ("warm", "1", "s"),
                                                      ("warm", "2", "s")], f"--csv both modes: {rows}")
        check(len({r[2] for r in rows[:2]}) == 2 and all(float(r[3]) > 0 for r in rows), f"--csv: {rows}")


FACTS = {
    # JSON name: whether it is a number
    "cpu_vendor": False, "cpu_brand": False, "logical_processors": True, "os": False, "os_version": False,
    "emulation": False, "tool_version": False, "compiler": False, "renderer_flags": False, "bits": True,
    "clock_resolution_s": True, "clock_resolution_source": False, "run_utc": False,
    "build_commit": False, "build_tree_modified": False, "build_utc": False,
}


def check_facts(tool, report, what, emulated):
    """The machine and build facts of a results file."""
    check(report.get("schema") == 4, f"{what}: schema {report.get('schema')}")
    check_schema(report, what)
    # The build's identity, as --version tells it.
    version = run(tool, ["--version"]).stdout
    check(f"commit {report.get('build_commit')} (tree modified: {report.get('build_tree_modified')})" in version
          and f"built {report.get('build_utc')}" in version, f"{what}: build facts beside --version {version!r}")
    for key, number in FACTS.items():
        value = report.get(key)
        check(isinstance(value, (int, float)) if number else isinstance(value, str) and value.strip(),
              f"{what}: fact {key} = {value!r}")
    check(report.get("logical_processors", 0) >= 1, f"{what}: logical processors {report.get('logical_processors')}")
    check(report.get("bits") in (32, 64), f"{what}: bits {report.get('bits')}")
    check(0 < report.get("clock_resolution_s", 0) <= 0.1, f"{what}: clock resolution {report.get('clock_resolution_s')}")
    check("-ffp-contract=off" in report.get("renderer_flags", ""), f"{what}: renderer flags {report.get('renderer_flags')}")
    check(report.get("tool_version", "").count(".") == 2, f"{what}: version {report.get('tool_version')}")
    try:
        time.strptime(report.get("run_utc", ""), "%Y-%m-%dT%H:%M:%SZ")
    except ValueError:
        check(False, f"{what}: run_utc {report.get('run_utc')!r} is not ISO 8601 UTC")
    if report.get("edition") == "hires":
        check(report.get("clock_resolution_source") == "1/QueryPerformanceFrequency",
              f"{what}: {report.get('clock_resolution_source')}")
    else:
        check(report.get("clock_resolution_source", "").startswith(("measured:", "nominal:")),
              f"{what}: {report.get('clock_resolution_source')}")
    # The load the run met: a number where the system tells it (Linux), else said to be unmeasured.
    # null with a note where the system does not tell it.
    for key in ("load_average_start", "load_average_end", "steal_percent"):
        value, note = report.get(key, "missing"), report.get(key + "_note")
        check(value is None and note == "not measured" if emulated else
              isinstance(value, (int, float)) and value >= 0 and note is None,
              f"{what}: load fact {key} = {value!r}, note {note!r}")
    # Under wine, ntdll says so.
    check(("wine" in report.get("emulation", "")) == emulated, f"{what}: emulation {report.get('emulation')!r}")
    check((report.get("os") == "Windows") == emulated, f"{what}: os {report.get('os')!r}")


def check_runs(tool, scratch, edition, unit, emulated):
    path = os.path.join(scratch, f"{edition}.json")
    runs, warmup = 4, 2
    result = run(tool, ["--edition", edition, "--repeat", str(runs), "--warmup", str(warmup), "--json", path])
    if not check(result.returncode == 0, f"{edition}: exit status {result.returncode}, stderr {result.stderr!r}"):
        return
    check(f"{edition} edition, figure verified" in result.stdout, f"{edition}: table {result.stdout!r}")
    check_text_layout(result.stdout, edition)
    check(result.stderr == "", f"{edition}: progress written to a standard error that is no terminal: {result.stderr!r}")
    with open(path) as f:
        report = json.load(f)
    check(report.get("tool") == "branchbench_repeat" and report.get("edition") == edition and
          report.get("unit") == unit and report.get("warmup") == warmup and report.get("figure_verified") is True,
          f"{edition}: header {({k: v for k, v in report.items() if k != 'results'})}")
    check_facts(tool, report, edition, emulated)
    check(report.get("cpu_brand", "?") in result.stdout, f"{edition}: the processor is not in the header")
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
    # Each warm run a block of a process of its own.
    check(len(set(warm)) == runs, f"{edition}: warm runs share processes {warm}")
    check(not set(cold) & set(warm), f"{edition}: a cold run in the warm runs' process {cold} {warm}")

# A cold round in which either build lost the processor is run again at
# most this many times (rounds.h most_cold_reruns).
MOST_COLD_RERUNS = 6
# A comparison's line: the verdict word first, then the mode, the ratio and
# its interval.
RATIO_LINE = (r"^  (slower|faster|within|inconclusive|no verdict|no ratio) +(cold|warm) +([0-9.]+)"
              r"  95 % interval ([0-9.]+) to ([0-9.]+)")


def read_json(path):
    with open(path) as f:
        return json.load(f)


def write_saved(path, report, **changes):
    """A saved results file: report with changes; times=FACTOR scales every
    sample, results=[...] replaces the results."""
    saved = json.loads(json.dumps(report))
    factor = changes.pop("times", None)
    if factor is not None:
        for r in saved["results"]:
            r["times"] = [t * factor for t in r["times"]]
    saved.update(changes)
    with open(path, "w") as f:
        json.dump(saved, f)


def comparison_lines(stdout):
    """mode: (ratio, low, high, verdict word)"""
    return {m.group(2): m.groups()[2:] + (m.group(1),) for m in re.finditer(RATIO_LINE, stdout, re.M)}


def joined(text):
    """The text with its lines joined, for words that a line break may split."""
    return " ".join(text.split())


def check_text_layout(text, what):
    """Every line of a text report within 80 columns, with no colour when
    the output is no terminal."""
    wide = [line for line in text.splitlines() if len(line) > 80]
    check(not wide, f"{what}: lines wider than 80 columns {wide}")
    check("\x1b" not in text, f"{what}: colour on an output that is no terminal {text!r}")


def rendered_markdown(path):
    """The Markdown as HTML, by cmark-gfm with GitHub's tables."""
    result = subprocess.run(["cmark-gfm", "--extension", "table", path], capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, f"cmark-gfm {path}: {result.returncode} {result.stderr!r}")
    return result.stdout


def check_plot(path, report, saved):
    """The SVG read back: a point per sample on one time axis in one unit,
    each mode's median where its value lies, the labels, and each compared
    mode's ratio, interval and verdict as the results file holds them."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        check(False, f"plot: not readable SVG: {error}")
        return
    ns = "{http://www.w3.org/2000/svg}"
    unit = root.get("data-unit")
    if not check(unit in ("ms", "\u00b5s"), f"plot: unit {unit!r}"):
        return
    # Every value in the plot is in its unit.
    scale = (1e3 if unit == "ms" else 1e6) * (1.0 if report["unit"] == "s" else 1e-3)
    low, high = float(root.get("data-axis-min")), float(root.get("data-axis-max"))
    left, width = float(root.get("data-plot-left")), float(root.get("data-plot-width"))

    def x_of(value):
        # A time beyond the axis is drawn at its end, as an open circle.
        return left + (min(max(value, low), high) - low) / (high - low) * width

    rows = [(r["mode"], r) for r in report["results"]] + [("saved " + r["mode"], r) for r in saved["results"]]
    for row, r in rows:
        times = sorted(t * scale for t in r["times"])
        points = [c for c in root.iter(ns + "circle") if c.get("class") == "sample" and c.get("data-row") == row]
        values = sorted(float(c.get("data-value")) for c in points)
        check(len(points) == len(times) and all(close(a, b) for a, b in zip(values, times)),
              f"plot {row}: points {values}, samples {times}")
        check(all(abs(float(c.get("cx")) - x_of(float(c.get("data-value")))) < 1e-3 for c in points),
              f"plot {row}: a point off its time")
        medians = [m for m in root.iter(ns + "line") if m.get("class") == "median" and m.get("data-row") == row]
        median = statistics.median(times)
        check(len(medians) == 1 and close(float(medians[0].get("data-value")), median) and
              abs(float(medians[0].get("x1")) - x_of(median)) < 1e-3,
              f"plot {row}: median mark {[m.attrib for m in medians]}, median {median} at {x_of(median)}")
    texts = [(t.get("class"), "".join(t.itertext())) for t in root.iter(ns + "text")]
    title = " ".join(text for cls, text in texts if cls == "title")
    facts = " ".join(text for cls, text in texts if cls == "facts")
    check(f"{report['edition']} edition" in title and title.endswith(f"times in {unit}"), f"plot: title {title!r}")
    for key in ("cpu_brand", "os", "compiler"):
        check(report[key] in facts, f"plot: {key} not in {facts!r}")
    # No other unit's label, and each median's label in the unit.
    for cls, text in texts:
        for word in re.findall(r"(?<![\w'])(s|ms|\u00b5s|ns|us)(?![\w'])", text):
            check(word == unit, f"plot: {word!r} in {text!r}, the plot's unit is {unit}")
    for cls, text in texts:
        if cls == "row-note" and text.startswith("median"):
            digits = text.split()[1].replace(".", "").lstrip("0")
            check(re.fullmatch(rf"median [0-9.]+ {unit}", text) and len(digits) <= 4, f"plot: median label {text!r}")
    # The axis reads in round milliseconds or microseconds, each tick where
    # its time lies.
    axis = [text for cls, text in texts if cls == "axis-label"]
    check(axis and f"({unit})" in axis[0], f"plot: axis {axis!r}")
    ticks = [t for t in root.iter(ns + "text") if t.get("class") == "tick" and t.get("data-axis") == "time"]
    check(len(ticks) >= 2, f"plot: ticks {[t.text for t in ticks]}")
    labels = [float(t.text) for t in ticks]
    steps = {round(b - a, 9) for a, b in zip(labels, labels[1:])}
    if check(len(steps) == 1, f"plot: ticks {labels} unevenly spaced"):
        step = steps.pop()
        mantissa = round(step / 10 ** math.floor(math.log10(step)), 6)
        check(mantissa in (1.0, 2.0, 5.0), f"plot: tick step {step} is not 1, 2 or 5 times a power of ten")
        check(all(abs(v / step - round(v / step)) < 1e-6 for v in labels), f"plot: ticks {labels} off the step")
    for t in ticks:
        value = float(t.get("data-value"))
        check(abs(float(t.text) - value) < 1e-9 * max(1.0, value), f"plot: tick {t.text!r} for {value}")
        check(low <= value <= high and abs(float(t.get("x")) - x_of(value)) < 1e-3, f"plot: tick {t.text} misplaced")
    # The comparison: ratio, interval and verdict as the results file holds them, and the band.
    compared = [dict(r["comparison"], mode=r["mode"]) for r in report["results"] if r.get("comparison")]
    check(saved is None or len(compared) == len(report["results"]), f"plot: compared modes {compared}")
    for r in compared:
        mode = r["mode"]
        marks = [float(p.get("data-value")) for p in root.iter(ns + "path")
                 if p.get("class") == "median-ratio" and p.get("data-row") == mode]
        bars = [(float(g.get("data-low")), float(g.get("data-high"))) for g in root.iter(ns + "g")
                if g.get("class") == "interval" and g.get("data-row") == mode]
        check(len(marks) == 1 and close(marks[0], r["ratio"]), f"plot {mode}: ratio {marks}, results {r['ratio']}")
        check(len(bars) == 1 and close(bars[0][0], r["low"]) and close(bars[0][1], r["high"]),
              f"plot {mode}: interval {bars}, results {r['low']} to {r['high']}")
        verdicts = [t.get("data-verdict") for t in root.iter(ns + "text")
                    if t.get("class") == "verdict" and t.get("data-mode") == mode]
        check(verdicts[:1] == [r["verdict"]], f"plot {mode}: verdict {verdicts}, results {r['verdict']}")
    bands = [(float(b.get("data-low")), float(b.get("data-high"))) for b in root.iter(ns + "rect")
             if b.get("class") == "band"]
    check(len(bands) == len(compared) and all(close(low, 0.97) and close(high, 1.03) for low, high in bands),
          f"plot: bands {bands}")


def check_markdown(path, report, saved_path):
    """The Markdown of a compared run: its tables, units in the headers,
    which run is divided by which, the loads, and a saved file's name that
    renders as it is (no emphasis from its underscores)."""
    with open(path) as f:
        text = f.read()
    for r in report["results"]:
        check(f"| {r['mode']} | {r['runs']} |" in text, f"markdown: no {r['mode']} row in {text[:300]!r}")
    for key in ("cpu_brand", "os", "compiler", "renderer_flags", "run_utc"):
        check(f"| {report[key]} |" in text, f"markdown: fact {key} missing")
    unit = report["unit"]
    check(f"| median ({unit}) |" in text and "ratio (this run / saved run)" in text, f"markdown: headers {text!r}")
    check(re.search(r"^\| (cold|warm) \| (slower|faster|within|inconclusive) \| [0-9.]+ \| [0-9.]+ to [0-9.]+ \| ",
                    text, re.M), f"markdown: no comparison row in {text!r}")
    check("not a drift of the machine between the two runs" in text, "markdown: the comparison's reach is not said")
    check(re.search(r"^- Load, saved run: load average at start", text, re.M), f"markdown: loads {text!r}")
    html = rendered_markdown(path)
    name = os.path.basename(saved_path)
    # Only the verdicts that lead the page are strong, none of the name.
    strong = re.findall(r"<strong>(.*?)</strong>", html)
    check(name in html and "<em>" not in html and all(re.fullmatch(r"(cold|warm): [a-z ]+", s) for s in strong),
          f"markdown: {name} rendered {html!r}")
    check(html.count("<table>") == 3, f"markdown: tables {html!r}")


def check_compare(tool, scratch, emulated):
    """--compare against a saved run: the ratio of medians and its interval,
    significance, the facts that differ, --fail-if-slower, and the plot and
    Markdown of a compared run."""
    # A saved file whose name Markdown would take as emphasis (Windows
    # takes no * in a name).
    base = os.path.join(scratch, "__base__x_.json" if emulated else "__base__*x*.json")
    now = os.path.join(scratch, "now.json")
    plot, markdown = os.path.join(scratch, "now.svg"), os.path.join(scratch, "now.md")
    first = run(tool, ["--repeat", "7", "--json", base])
    if not check(first.returncode == 0, f"compare: first run {first.returncode} {first.stderr!r}"):
        return
    result = run(tool, ["--repeat", "7", "--json", now, "--compare", base, "--plot", plot, "--markdown", markdown])
    if not check(result.returncode == 0, f"compare: exit status {result.returncode} {result.stderr!r}"):
        return
    saved, report = read_json(base), read_json(now)
    lines = comparison_lines(result.stdout)
    check(sorted(lines) == ["cold", "warm"], f"compare: lines {result.stdout!r}")
    # "-" reads the saved run from the standard input, for --compare and --table alike (the CSV
    # guards a leading "-" from spreadsheets as every field).
    with open(base) as f:
        piped = run(tool, ["--repeat", "7", "--compare", "-"], stdin=f)
    check(piped.returncode == 0 and sorted(comparison_lines(piped.stdout)) == ["cold", "warm"],
          f"compare -: {piped.returncode} {piped.stderr!r}")
    with open(base) as f:
        piped = run(tool, ["--table", now, "-", "--csv", "-"], stdin=f)
    check(piped.returncode == 0 and [r.split(",")[2] for r in piped.stdout.splitlines()[1:]] == [now, "'-"] * 2,
          f"table -: {piped.returncode} {piped.stdout!r} {piped.stderr!r}")
    alone = run(tool, ["--table", now])
    check(alone.returncode == 0 and "hires edition, 1 saved run\n" in alone.stdout, f"table of one: {alone.stdout!r}")
    for mode, (ratio, low, high, verdict) in lines.items():
        times = {r["mode"]: r["times"] for r in report["results"]}[mode]
        saved_times = {r["mode"]: r["times"] for r in saved["results"]}[mode]
        # The Hodges-Lehmann estimate: the median of the 49 ratios of a time
        # now over a saved one.
        expected = statistics.median(t / s for t in times for s in saved_times)
        check(abs(float(ratio) - expected) < 6e-5, f"compare {mode}: ratio {ratio}, the ratios give {expected}")
        check(float(low) <= float(ratio) <= float(high), f"compare {mode}: {ratio} outside {low} to {high}")
        # --compare's band is 3 % unless --noise sets it: a saved run cannot share the drift since.
        check(verdict.startswith(band_verdict(float(low), float(high), 3.0)),
              f"compare {mode}: {low}..{high} says {verdict!r}")
        recorded = {r["mode"]: r for r in report["results"]}[mode].get("comparison", {})
        check(recorded.get("verdict") == verdict.split(":")[0].split(",")[0].split(" ")[0] and
              recorded.get("saved_runs") == 7 and abs(recorded.get("low", 0) - float(low)) < 6e-5,
              f"compare {mode}: results file {recorded!r}")
    check(report.get("kind") == "comparison" and report.get("compared_with") == base and
          report.get("noise_percent") == 3, f"compare: {report.get('kind')} {report.get('compared_with')}")
    check_schema(report, "compare")
    check(saved.get("kind") == "run" and check_schema(saved, "saved run"), f"compare: saved {saved.get('kind')}")
    check_text_layout(result.stdout, "compare")
    check("the machine and build facts are the same" in result.stdout, f"compare: facts {result.stdout!r}")
    check("not a drift of the machine between the two runs, which it cannot see" in joined(result.stdout),
          f"compare: reach not said {result.stdout!r}")
    check(re.search(r"^load, this run: +load average at start (\d|not measured)", result.stdout, re.M) and
          re.search(r"^load, saved run: +load average at start (\d|not measured)", result.stdout, re.M),
          f"compare: both runs' loads {result.stdout!r}")
    check_plot(plot, report, saved)
    check_markdown(markdown, report, base)

    changed = os.path.join(scratch, "changed.json")
    few = [{"mode": "cold", "times": [0.004, 0.005]}, {"mode": "warm", "times": [0.004, 0.005]}]
    cases = [
        # changes to this run's results, extra arguments, expected status, words expected in stdout
        ({"times": 100.0}, [], 0, ["faster", "beyond \u00b13 %, a band for drift since the saved run"] * 2),
        ({"times": 0.01}, [], 0, ["slower", "beyond \u00b13 %, a band for drift since the saved run"] * 2),
        ({"times": 0.01}, ["--noise", "1"], 0, ["slower", "beyond \u00b11 %"] * 2),
        ({"times": 0.01}, ["--fail-if-slower", "5"], 4, ["slower"]),
        ({"times": 0.01}, ["--fail-if-slower", "1000000"], 0, ["slower"]),
        ({"times": 100.0}, ["--fail-if-slower", "0"], 0, ["faster"]),
        # Files of the schemas before are still read.
        ({"schema": 2}, [], 0, ["ratio"] * 2),
        ({"schema": 3, "load_average_start": "not measured"}, [], 0, ["ratio"] * 2),
        ({"cpu_brand": "Some Other Processor", "bits": 16}, [], 0,
         ["* processor", "Some Other Processor", "16"]),
        ({"results": few}, [], 0, ["too few runs for an interval"] * 2),
        ({"results": [few[1]]}, ["--mode", "warm"], 0, ["too few runs for an interval"]),
    ]
    for changes, extra, expected, words in cases:
        write_saved(changed, report, **changes)
        result = run(tool, ["--repeat", "7", "--compare", changed] + extra)
        what = f"compare with {changes if 'results' not in changes else 'few runs'} {extra}"
        check(result.returncode == expected,
              f"{what}: exit status {result.returncode}, expected {expected}; {result.stderr[-300:]!r}")
        check(all(joined(result.stdout).count(w) >= words.count(w) for w in words), f"{what}: stdout {result.stdout!r}")
        check_text_layout(result.stdout, what)
    # --fail-if-slower names the mode it failed on, as --against does.
    write_saved(changed, report, times=0.01)
    result = run(tool, ["--repeat", "7", "--mode", "warm", "--compare", changed, "--fail-if-slower", "5"])
    check(result.returncode == 4 and f"warm slower than {changed} by more than 5 %" in result.stderr,
          f"--fail-if-slower: {result.returncode} {result.stderr!r}")
    # Too few runs for an interval: the file still says a comparison was
    # made, with its ratio, and nulls with their reason for the rest.
    write_saved(changed, report, results=few)
    few_json = os.path.join(scratch, "few.json")
    result = run(tool, ["--repeat", "2", "--compare", changed, "--json", few_json])
    if check(result.returncode == 0, f"compare few runs --json: {result.returncode} {result.stderr!r}"):
        recorded = read_json(few_json)
        check_schema(recorded, "compare few runs")
        for r in recorded["results"]:
            c = r.get("comparison", {})
            check(c.get("saved_runs") == 2 and isinstance(c.get("ratio"), float) and
                  all(c.get(k, 0) is None and "too few runs for an interval" in c.get(k + "_note", "")
                      for k in ("low", "high", "verdict")), f"compare few runs: {r['mode']} {c!r}")
    check_table(tool, scratch, now, report, few_json, base)

    # The busy-machine rule on a saved run: a MAD of 2 against a median of
    # 10 is 20 % and warned of; 1 against 10 is 10 %, not more than the limit.
    write_saved(changed, report, results=[{"mode": "cold", "times": [8, 10, 12, 10, 6, 14]},
                                          {"mode": "warm", "times": [9, 10, 11, 10, 9, 11]}])
    result = run(tool, ["--repeat", "7", "--compare", changed])
    check(result.returncode == 0 and "the saved run's cold runs spread widely: their MAD is 20.0 %" in joined(result.stdout)
          and "the saved run's warm runs spread" not in joined(result.stdout), f"spread saved run: {result.stdout!r}")
    # A clock too coarse for the drawing: medians of 0 give no ratio.
    ticks = os.path.join(scratch, "ticks.json")
    result = run(tool, ["--edition", "ticks", "--mode", "warm", "--repeat", "7", "--json", ticks])
    if check(result.returncode == 0, f"ticks: exit status {result.returncode}"):
        write_saved(changed, read_json(ticks), results=[{"mode": "warm", "times": [0] * 7}])
        result = run(tool, ["--edition", "ticks", "--mode", "warm", "--repeat", "7", "--compare", changed])
        check(result.returncode == 0 and "the saved run's median is 0" in joined(result.stdout),
              f"ticks, saved median 0: {result.returncode} {result.stdout!r}")


FAKE_OTHER = """#!/usr/bin/env python3
# Answers as a build of branchbench_repeat would, with made-up times; FAULT
# makes its warm block fail in a chosen way.
import os, sys
args = sys.argv[1:]
if args[:1] == ["--handshake"]:
    print("GREETING")
    print("edition %s ready" % args[1] if args[1] != "ticks" else "edition ticks unknown")
    print("fact\\tcpu_brand\\t0\\tA Made-Up Processor")
elif args[:1] == ["--cold-run"]:
    print("%s %d 1 %s" % (TIME, os.getpid(), WALL_CPU or TIME + " " + TIME))
elif args[:1] == ["--warm-serve"]:
    print("ready %d" % os.getpid(), flush=True)
    draws = 0
    for line in sys.stdin:
        if line == "draw\\n":
            draws += 1
            if FAULT == "exits" and draws == 2:
                sys.exit(5)
            # "varying": each block's draws 2, 3 and 1 times TIME, in turn.
            time = repr(float(TIME) * (1 + draws % 3)) if FAULT == "varying" else TIME
            print("not a number" if FAULT == "garbage" else time + " " + (WALL_CPU or time + " " + time), flush=True)
        elif line == "end\\n":
            print("figure 1")
            sys.exit(0)
    sys.exit(3)
else:
    sys.exit(2)
"""


def fake_other(scratch, name, time, fault="", greeting="branchbench_repeat rounds 3", wall_cpu=""):
    """A stand-in for another build, answering with a fixed time, and the
    wall and CPU times around its drawing as wall_cpu says (both the time
    when it says nothing)."""
    path = os.path.join(scratch, name)
    with open(path, "w") as f:
        f.write(FAKE_OTHER.replace("TIME", repr(str(time))).replace("FAULT", repr(fault))
                .replace("GREETING", greeting).replace("WALL_CPU", repr(wall_cpu)))
    os.chmod(path, 0o755)
    return path


def check_against(tool, wrong_tool, scratch, emulated):
    """--against: both builds in interleaved rounds from a seed, the ratio
    per round, its median and interval over rounds, a verdict per mode, the
    other build's facts, and refusals."""
    path = os.path.join(scratch, "rounds.json")
    markdown, csv_path, plot = (os.path.join(scratch, name) for name in ("rounds.md", "rounds.csv", "rounds.svg"))
    result = run(tool, ["--against", tool[-1], "--rounds", "6", "--seed", "7", "--repeat", "3", "--warmup", "1",
                        "--json", path, "--markdown", markdown, "--csv", csv_path, "--plot", plot])
    if not check(result.returncode == 0, f"against itself: exit status {result.returncode} {result.stderr!r}"):
        return
    check_text_layout(result.stdout, "against itself")
    check("seed 7" in result.stdout and "6 rounds" in result.stdout, f"against itself: header {result.stdout!r}")
    check(not re.search(r"^\* ", result.stdout, re.M), f"against itself: facts marked as differing {result.stdout!r}")
    check(re.search(r"^the comparison took [0-9.]+ s$", result.stdout, re.M), f"against itself: no time {result.stdout!r}")
    report = read_json(path)
    check_facts(tool, report, "against itself", emulated)
    # This build's own executable (under wine as a Windows path).
    own = report.get("this_path", "")
    same = (os.path.samefile(own, tool[-1]) if os.path.exists(own) else
            re.split(r"[\\/]", own)[-1].lower() == os.path.basename(tool[-1]).lower())
    check(report.get("kind") == "rounds" and same, f"against itself: {report.get('kind')} {own!r}")
    check_table_of_rounds(tool, scratch, path)
    check(report.get("seed") == 7 and report.get("rounds") == 6 and report.get("cold_rounds") == 6 and
          report.get("noise_percent") == 1 and report.get("seconds", 0) > 0,
          f"against itself: {({k: v for k, v in report.items() if k != 'results'})}")
    check(report.get("against", {}).get("cpu_brand") == report.get("cpu_brand"), "against itself: other's facts")
    lines = comparison_lines(result.stdout)
    orders = {}
    for r in report.get("results", []):
        mode, pairs = r.get("mode"), r.get("pairs", [])
        check(len(pairs) == 6 and all(p["this"] > 0 and p["other"] > 0 for p in pairs), f"against {mode}: {pairs}")
        ratios = sorted(p["this"] / p["other"] for p in pairs)
        logs = [math.log(x) for x in ratios]
        walsh = [(logs[i] + logs[j]) / 2 for i in range(6) for j in range(i, 6)]
        check(close(r.get("median_ratio"), math.exp(statistics.median(walsh))),
              f"against {mode}: median ratio {r.get('median_ratio')} vs {ratios}")
        # Six rounds: the interval is the least and the greatest ratio.
        check(close(r["low"], ratios[0]) and close(r["high"], ratios[-1]),
              f"against {mode}: interval {r['low']} to {r['high']}, ratios {ratios}")
        check(r.get("verdict") == band_verdict(r["low"], r["high"], 1.0), f"against {mode}: verdict {r.get('verdict')}")
        check(mode in lines and lines[mode][3].startswith(r["verdict"]), f"against {mode}: printed {lines.get(mode)}")
        # Every drawing timed is counted, a cold round run again twice over;
        # where the value sets lost time aside nothing is run again.
        drawn = 2 * (6 + r["run_again"]) if mode == "cold" else 2 * 6 * 3
        check(r["run_again"] == 0 or not report.get("value_from_cpu"), f"against {mode}: run again {r['run_again']}")
        check(r.get("drawings") == drawn and 0 <= r.get("lost", -1) <= drawn and
              close(r.get("lost_share"), r["lost"] / drawn) and 0 <= r["run_again"] <= 6 * MOST_COLD_RERUNS,
              f"against {mode}: drawings {r.get('drawings')} lost {r.get('lost')} run again {r.get('run_again')}")
        check("lost the processor: %d of %d %s" % (r["lost"], drawn, "runs" if mode == "cold" else "draws")
              in joined(result.stdout),
              f"against {mode}: the lost share is not printed {result.stdout!r}")
        orders[mode] = [p["first"] for p in pairs]
    check(sorted(orders) == ["cold", "warm"], f"against: modes {sorted(orders)}")
    check_rounds_files(report, markdown, csv_path, plot)
    # The same seed draws the same order; fewer than 6 rounds give no
    # interval, and so no verdict but inconclusive; a CSV on the standard
    # output keeps it to itself, the text going to standard error.
    again = run(tool, ["--against", tool[-1], "--rounds", "5", "--seed", "7", "--mode", "cold", "--json", path,
                       "--csv", "-"])
    if check(again.returncode == 0, f"against again: {again.returncode} {again.stderr!r}"):
        r = read_json(path)["results"][0]
        check([p["first"] for p in r["pairs"]] == orders.get("cold", [])[:5],
              "against: the same seed drew another order")
        check(r["low"] is None and r["high"] is None and r["verdict"] == "inconclusive" and
              "inconclusive cold" in joined(again.stderr) and
              "no 95 % interval from 5 rounds (6 are the fewest)" in joined(again.stderr),
              f"against 5 rounds: {r['low']} {r['high']} {r['verdict']} {again.stderr!r}")
        check(again.stdout.splitlines()[0] == "mode,round,first,this,other,ratio,unit" and
              len(again.stdout.splitlines()) == 6 and "seed 7" in again.stderr and "warm blocks" not in again.stderr,
              f"against --csv -: {again.stdout!r} {again.stderr!r}")

    # A wrong figure in either build: status 1 and no time.
    for this, other in ((tool, wrong_tool[-1]), (wrong_tool, tool[-1])):
        result = run(this, ["--against", other, "--rounds", "2", "--mode", "warm"])
        check(result.returncode == 1 and "differs from the known one; no time is reported" in result.stderr and
              result.stdout == "", f"against with a wrong figure: {result.returncode} {result.stderr!r}")

    not_json = os.path.join(scratch, "not-a-program")
    with open(not_json, "w") as f:
        f.write("hello\n")
    refusals = [
        # arguments, words in the error
        (["--against", os.path.join(scratch, "missing")], "is not a build of branchbench_repeat"),
        (["--against", not_json], "is not a build of branchbench_repeat"),
        (["--against", tool[-1], "--rounds", "1"], "--rounds needs a whole number"),
        (["--against", tool[-1], "--noise", "-1"], "--noise needs a percentage"),
        (["--against", tool[-1], "--seed", "-1"], "--seed needs a whole number"),
        (["--against", tool[-1], "--seed", "x"], "--seed needs a whole number"),
        (["--against", tool[-1], "--compare", path], "--against takes neither --compare nor --min-time"),
        (["--repeat", "2", "--rounds", "5"], "--rounds and --seed need --against"),
    ]
    if not emulated:
        # A program that is no build of this tool, and one that cannot run the edition.
        refusals += [(["--against", "/bin/echo"], "is not a build of branchbench_repeat"),
                     (["--against", fake_other(scratch, "fake", 1.0), "--edition", "ticks"],
                      "cannot run the ticks edition"),
                     (["--against", fake_other(scratch, "older", 1.0, greeting="branchbench_repeat rounds 1")],
                      "runs rounds another way (it answered 'branchbench_repeat rounds 1'"),
                     # One this build does not know names the way that works (rounds 2 is
                     # compared: check_other_processes.py, older).
                     (["--against", fake_other(scratch, "later", 1.0, greeting="branchbench_repeat rounds 99")],
                      "compare saved runs instead: run each build with --json FILE, then --compare FILE")]
    for args, message in refusals:
        result = run(tool, args)
        check(result.returncode == 2 and message in result.stderr and result.stdout == "",
              f"against {args}: {result.returncode} {result.stderr!r} {result.stdout[:100]!r}")

    # This build's own cold run: the sample, then the wall
    # and CPU time read around the interval, so the wall time holds the
    # sample and the CPU time is no more than the wall time (a coarse
    # Windows clock may make it a step more, or 0).
    cold = run(tool, ["--cold-run", "hires"])
    fields = cold.stdout.split()
    if check(cold.returncode == 0 and len(fields) == 5, f"a cold run: {cold.returncode} {cold.stdout!r}"):
        sample, wall, cpu = float(fields[0]), float(fields[3]), float(fields[4])
        # A fine clock (natively) reads no more CPU time than the wall time held.
        check(0 < sample <= wall and 0 <= cpu <= wall + (0.016 if emulated else 1e-6), f"a cold run: {cold.stdout!r}")
        if not emulated:
            check(cpu > 0, f"a cold run: its CPU time not measured {cold.stdout!r}")
    if emulated:
        return
    # Verdicts and --fail-if-slower against a stand-in whose times are far off.
    slow, fast = fake_other(scratch, "slow", 1.0), fake_other(scratch, "fast", 1e-4)
    cases = [
        # other, extra arguments, status, verdict of each mode
        (slow, [], 0, "faster"),
        (fast, [], 0, "slower"),
        (fast, ["--fail-if-slower", "5"], 4, "slower"),
        (fast, ["--fail-if-slower", "1000000"], 0, "slower"),
        (slow, ["--fail-if-slower", "0"], 0, "faster"),
    ]
    for other, extra, status, verdict in cases:
        result = run(tool, ["--against", other, "--rounds", "6", "--json", path] + extra)
        what = f"against {os.path.basename(other)} {extra}"
        if check(result.returncode == status, f"{what}: exit status {result.returncode} {result.stderr!r}"):
            check([r["verdict"] for r in read_json(path)["results"]] == [verdict] * 2, f"{what}: verdicts")
            check(re.search(r"^\* processor +.*\n +A Made-Up Processor$", result.stdout, re.M),
                  f"{what}: the differing fact is not marked {result.stdout!r}")
    # Five rounds give no interval: a stand-in far faster is inconclusive,
    # and --fail-if-slower does not fail.
    result = run(tool, ["--against", fast, "--rounds", "5", "--fail-if-slower", "5", "--json", path])
    check(result.returncode == 0 and [r["verdict"] for r in read_json(path)["results"]] == ["inconclusive"] * 2,
          f"against a fast stand-in in 5 rounds: {result.returncode} {result.stdout[-300:]!r}")
    # A stand-in that tells it lost the processor in every drawing, inside
    # its interval (a time of 40 ms, 39 ms beyond its CPU time, beyond a
    # Windows clock tick too); one that lost it by less than counts (0.1
    # ms); one that lost it only outside its interval (the wall time around
    # it 12 ms more). Where the CPU clock is
    # precise (Linux) a drawing's value is the least of its time and its CPU
    # time and no round is run again; where it is coarse (Windows) the value
    # is the time, and every cold round of the first is run again as often
    # as allowed, both builds each time, each drawing counted, and its kept
    # rounds, all spoiled, give no verdict.
    for time, wall_cpu, lost in ((0.04, "0.04 0.001", True), (0.04, "0.0401 0.0399", False),
                                 (0.04, "0.052 0.04", False)):
        other = fake_other(scratch, "losing", time, wall_cpu=wall_cpu)
        result = run(tool, ["--against", other, "--rounds", "3", "--repeat", "2", "--warmup", "0", "--json", path])
        if not check(result.returncode == 0, f"against a losing stand-in: {result.returncode} {result.stderr!r}"):
            continue
        report = read_json(path)
        r = {m["mode"]: m for m in report["results"]}
        cold, warm = r["cold"], r["warm"]
        from_cpu = report.get("value_from_cpu")
        check(isinstance(from_cpu, bool) and from_cpu == (not emulated), f"against {wall_cpu}: value_from_cpu {from_cpu}")
        value = min(time, float(wall_cpu.split()[1])) if from_cpu else time
        check(all(close(p["other"], value) for m in (cold, warm) for p in m["pairs"]),
              f"against {wall_cpu}: the other build's values {cold['pairs']} {warm['pairs']}, not {value}")
        if lost and not from_cpu:
            tries = MOST_COLD_RERUNS + 1
            check(cold["run_again"] == 3 * (tries - 1) and cold["drawings"] == 2 * 3 * tries and
                  cold["lost"] >= 3 * tries and warm["lost"] >= 3 * 2 and cold["spoiled_rounds"] == 3 and
                  cold["verdict"] == "inconclusive" and "too busy" in cold.get("too_busy", ""),
                  f"against a stand-in that lost {wall_cpu}: {r}")
            check("the machine was too busy for a verdict" in joined(result.stdout),
                  f"against {wall_cpu}: the reason is not printed {result.stdout!r}")
        elif lost:
            check(cold["run_again"] == 0 and cold["drawings"] == 2 * 3 and cold["lost"] >= 3 and
                  warm["lost"] >= 3 * 2 and cold["spoiled_rounds"] == 0 and warm["spoiled_rounds"] == 0 and
                  "too_busy" not in cold, f"against a stand-in that lost {wall_cpu}: {r}")
        else:
            # This build's own runs may lose it (the machine may be busy); the stand-in's never do.
            check(cold["drawings"] == 2 * (3 + cold["run_again"]) and cold["lost"] <= cold["drawings"] // 2 and
                  warm["lost"] <= 3 * 2, f"against a stand-in that kept it {wall_cpu}: {r}")
        check(len(cold["pairs"]) == 3 and warm["drawings"] == 2 * 3 * 2, f"against {wall_cpu}: {r}")
    # A warm block's time is its least draw, whichever draw that is: its
    # four draws 2, 3, 1 and 2 times the time, the least neither the first
    # nor the last nor the greatest.
    result = run(tool, ["--against", fake_other(scratch, "varying", 1.0, "varying"), "--rounds", "2", "--mode", "warm",
                        "--repeat", "4", "--json", path])
    if check(result.returncode == 0, f"against a varying stand-in: {result.returncode} {result.stderr!r}"):
        pairs = read_json(path)["results"][0]["pairs"]
        check([p["other"] for p in pairs] == [1.0, 1.0], f"against a varying stand-in: its times {pairs}")
    # A warm block that goes away or answers nonsense mid-block: status 3
    # and no time.
    for fault, words in (("exits", "the warm block of the other build exited with status 5"),
                         ("garbage", "the warm block of the other build answered 'not a number' to a draw")):
        result = run(tool, ["--against", fake_other(scratch, fault, 1.0, fault), "--rounds", "2", "--mode", "warm"])
        check(result.returncode == 3 and words in result.stderr and result.stdout == "",
              f"against a warm block that {fault}: {result.returncode} {result.stderr!r} {result.stdout!r}")


def check_rounds_files(report, markdown, csv_path, plot):
    """--against's Markdown, CSV and plot hold the rounds its JSON holds."""
    with open(csv_path) as f:
        lines = f.read().splitlines()
    check(lines[:1] == ["mode,round,first,this,other,ratio,unit"], f"against csv: header {lines[:1]}")
    rows = [line.split(",") for line in lines[1:]]
    expected = [(r["mode"], str(i + 1), p["first"], p["this"], p["other"], p["this"] / p["other"], report["unit"])
                for r in report["results"] for i, p in enumerate(r["pairs"])]
    check(len(rows) == len(expected) and all(
        row[:3] == list(e[:3]) and close(float(row[3]), e[3]) and close(float(row[4]), e[4]) and
        close(float(row[5]), e[5]) and row[6] == e[6] for row, e in zip(rows, expected)),
        f"against csv: {rows} vs {expected}")
    with open(markdown) as f:
        text = f.read()
    check("ratio (this build / other build)" in text and f"{report['rounds']} rounds" in text,
          f"against markdown: {text!r}")
    for r in report["results"]:
        row = (rf"^\| {r['mode']} \| {r['verdict']} \| {r['median_ratio']:.4f} \| {r['low']:.4f} to "
               rf"{r['high']:.4f} \| ")
        check(re.search(row, text, re.M), f"against markdown: no row {row} in {text!r}")
    check("<table>" in rendered_markdown(markdown), "against markdown: no table when rendered")
    try:
        root = ElementTree.parse(plot).getroot()
    except (OSError, ElementTree.ParseError) as error:
        check(False, f"against plot: not readable SVG: {error}")
        return
    # A point per round and build: each build's time of each round.
    ns = "{http://www.w3.org/2000/svg}"
    points = sorted(float(c.get("data-value")) for c in root.iter(ns + "circle") if c.get("class") == "sample")
    # The plot's values are in its own unit (its root's data-unit).
    scale = (1e3 if root.get("data-unit") == "ms" else 1e6) * (1.0 if report["unit"] == "s" else 1e-3)
    times = sorted(p[build] * scale for r in report["results"] for p in r["pairs"] for build in ("this", "other"))
    check(len(points) == len(times) and all(close(a, b) for a, b in zip(points, times)),
          f"against plot: points {points}, the rounds' times {times}")


def check_table(tool, scratch, first, report, few, base):
    """--table: saved runs side by side, each median's ratio to the first
    run's, in the text, the JSON, the Markdown and the plot; no run made.
    first is a comparison's file (report), few one of 2 runs per mode, base
    a run's file."""
    doubled, warm_only = os.path.join(scratch, "doubled.json"), os.path.join(scratch, "warm-only.json")
    write_saved(doubled, report, times=2.0, cpu_brand="Another | Processor")
    write_saved(warm_only, report, results=[r for r in report["results"] if r["mode"] == "warm"])
    markdown, plot = os.path.join(scratch, "table.md"), os.path.join(scratch, "table.svg")
    table_json = os.path.join(scratch, "table.json")
    result = run(tool, ["--table", first, doubled, warm_only, few, base, "--markdown", markdown, "--plot", plot,
                        "--json", table_json])
    if not check(result.returncode == 0, f"table: exit status {result.returncode} {result.stderr!r}"):
        return
    check_text_layout(result.stdout, "table")
    table = read_json(table_json)
    check_schema(table, "table")
    runs = table.get("runs", [])
    if check(len(runs) == 5, f"table: {len(runs)} runs in its file"):
        check([r["file_kind"] for r in runs] == ["comparison"] * 4 + ["run"] and
              [len(r["not_used"]) for r in runs] == [1, 1, 1, 1, 0],
              f"table: kinds {[(r['file_kind'], r['not_used']) for r in runs]}")
        check([[m["runs"] for m in r["modes"]] for r in runs] == [[7, 7], [7, 7], [7], [2, 2], [7, 7]],
              f"table: sample counts {[r['modes'] for r in runs]}")
        check(all(r["facts"].get("build_commit") == report["build_commit"] for r in runs),
              "table: the runs' commits")
        check([m.get("ratio") for m in runs[1]["modes"]] == [2.0, 2.0] and runs[2]["modes"][0]["mode"] == "warm",
              f"table: ratios {runs[1]['modes']}")
    # mode, run, runs, median, ratio: cold and warm grouped; runs 4 and 5
    # (the run of 2 and the plain run) are this machine's own times.
    lines = re.findall(r"^(cold|warm) +(\d+) +(\d+) +(\S+) +(\S+)$", result.stdout, re.M)
    runs = {r["mode"]: str(r["runs"]) for r in report["results"]}
    expected = [("cold", "1", runs["cold"], "1.0000"), ("cold", "2", runs["cold"], "2.0000"), ("cold", "4", "2", None),
                ("cold", "5", runs["cold"], None), ("warm", "1", runs["warm"], "1.0000"),
                ("warm", "2", runs["warm"], "2.0000"), ("warm", "3", runs["warm"], "1.0000"),
                ("warm", "4", "2", None), ("warm", "5", runs["warm"], None)]
    check(len(lines) == len(expected) and all((m, r, n) == e[:3] and (e[3] is None or ratio == e[3])
                                              for (m, r, n, _, ratio), e in zip(lines, expected)),
          f"table: rows {lines}")
    # Each file's kind, and what of a comparison's file the table cannot use.
    kinds = re.findall(r"^run \d: .* \((\w+) file\)$", result.stdout, re.M)
    check(kinds == ["comparison"] * 4 + ["run"], f"table: the files' kinds {kinds}")
    check(re.search(r"not used: its comparison with .*\.json \(ratios, intervals, verdicts\)",
                    joined(result.stdout)), f"table: what of the comparison is not used {result.stdout!r}")
    check("Another | Processor" in result.stdout, f"table: machine {result.stdout!r}")
    # Each run's build and date; "?" where a saved run does not tell them.
    commit = report.get("build_commit", "?")[:12]
    check(result.stdout.count(f"commit {commit}") == 5 and result.stdout.count(f"date:    {report['run_utc']}") >= 3
          and len(re.findall(r"^  date:    \S+ \(built \S+\)$", result.stdout, re.M)) == 5,
          f"table: builds and dates {result.stdout!r}")
    with open(markdown) as f:
        text = f.read()
    # A row per run, named by its file, with what of it the others lack and
    # its medians in a readable unit; every run's facts folded below.
    check(re.search(r"^\| 2 \| [^|]*doubled[^|]* \| [^|]*Another \\\| Processor.* \| [0-9.]+ (ms|\u00b5s|s) \| "
                    r"2\.0000 \| ", text, re.M) and
          re.search(r"^Common to every run: ", text, re.M) and "<details><summary>" in text, f"table: markdown {text!r}")
    result = run(tool, ["--table", first, doubled, "--csv", "-"])
    rows = [line.split(",") for line in result.stdout.splitlines()]
    # The machine and build columns, so that a table groups by them.
    check(result.returncode == 0 and rows[:1] == [["mode", "run", "file", "runs", "median", "ratio", "unit",
                                                   "processor", "logical_processors", "system", "emulation",
                                                   "compiler", "bits", "flags", "commit", "tree"]] and
          [(r[0], r[1], r[2], r[5]) for r in rows[1:]] == [("cold", "1", first, "1"), ("cold", "2", doubled, "2"),
                                                           ("warm", "1", first, "1"), ("warm", "2", doubled, "2")],
          f"table --csv: {result.returncode} {rows}")
    # --mode chooses the modes shown, in every format.
    result = run(tool, ["--table", first, doubled, "--mode", "warm", "--csv", "-"])
    rows = [line.split(",") for line in result.stdout.splitlines()]
    check(result.returncode == 0 and [(r[0], r[1]) for r in rows[1:]] == [("warm", "1"), ("warm", "2")] and
          " cold " not in result.stderr, f"table --mode warm: {result.returncode} {rows} {result.stderr!r}")
    with open(plot) as f:
        svg = f.read()
    for row in ("run 1 cold", "run 2 warm", "run 3 warm"):
        check(f'data-row="{row}"' in svg, f"table: no plot row {row}")
    check('data-row="run 3 cold"' not in svg, "table: a plot row for a mode the run lacks")
    for args, message in ((["--table"], "--table needs one or more"),
                          (["--table", first, os.path.join(scratch, "missing.json")], "missing.json cannot be read"),
                          (["--table", first, "--repeat", "2"], "--table makes no run")):
        result = run(tool, args)
        check(result.returncode == 2 and message in result.stderr, f"table {args}: {result.returncode} {result.stderr!r}")


def check_table_of_rounds(tool, scratch, rounds):
    """--table reads a rounds file: this build's times per round, saying
    what of it the table cannot use; its own file is refused as input."""
    table_json = os.path.join(scratch, "rounds-table.json")
    result = run(tool, ["--table", rounds, "--json", table_json])
    if not check(result.returncode == 0, f"table of rounds: {result.returncode} {result.stderr!r}"):
        return
    saved, table = read_json(rounds), read_json(table_json)
    check_schema(table, "table of rounds")
    row = table["runs"][0]
    for r, m in zip(saved["results"], row["modes"]):
        this = [p["this"] for p in r["pairs"]]
        check(m["mode"] == r["mode"] and m["runs"] == len(this) and close(m["median"], statistics.median(this)),
              f"table of rounds: {m} from {this}")
    check(row["file_kind"] == "rounds" and any("the other build's times" in n for n in row["not_used"]),
          f"table of rounds: {row['not_used']}")
    check("not used: a rounds file: its times are this build's, one per round" in joined(result.stdout),
          f"table of rounds: {result.stdout!r}")
    # The rounds' own members are the file's layout, not facts of its build.
    layout = {"rounds", "cold_rounds", "seed", "seconds", "noise_percent", "block_draws", "this_path"}
    check(not layout & set(row.get("facts", {})), f"table of rounds: layout taken as facts {row.get('facts')}")
    result = run(tool, ["--table", table_json])
    check(result.returncode == 2 and "is a table of saved runs, which holds no samples" in result.stderr,
          f"table of a table: {result.returncode} {result.stderr!r}")
    result = run(tool, ["--repeat", "2", "--compare", rounds])
    check(result.returncode == 2 and "is a rounds file of --against" in result.stderr,
          f"compare with a rounds file: {result.returncode} {result.stderr!r}")


def check_bad_input(tool, scratch):
    """Bad saved results and unwritable outputs: status 2 and a reason
    before any run, and no existing file touched."""
    folder = os.path.join(scratch, "bad")
    os.mkdir(folder)
    # A run of its own to spoil, so that this check runs alone too.
    first = os.path.join(folder, "first.json")
    result = run(tool, ["--edition", "hires", "--repeat", "4", "--warmup", "2", "--json", first])
    if not check(result.returncode == 0, f"bad input: the first run's exit status {result.returncode}"):
        return
    good = read_json(first)
    saved = os.path.join(folder, "saved.json")
    missing = os.path.join(folder, "no such folder", "out")
    outputs = {name: os.path.join(folder, name) for name in ("out.json", "out.svg", "out.md")}
    cases = [
        # content of the saved file (None: no file), extra arguments, words in the error
        (None, [], "saved.json cannot be read"),
        ("", [], "is not JSON"),
        ("hello", [], "is not JSON"),
        ('{"schema": 2, "tool": "branchbench_repeat", "edition": "hires"', [], "is not JSON"),
        ('{"schema": 2, "schema": 2}', [], "is not JSON"),
        ("[1, 2]", [], "holds no results of branchbench_repeat"),
        (dict(good, schema=1), [], "is of another schema (1; this tool reads 2 to 4)"),
        (dict(good, schema=5), [], "is of another schema (5; this tool reads 2 to 4)"),
        (dict(good, kind="runs"), [], "names no kind of results file this tool knows"),
        (dict(good, bits="64"), [], "gives the fact bits as something other than a number"),
        (dict(good, kind="rounds"), [], "holds no samples for its cold rounds"),
        (dict(good, logical_processors=None), [], "gives the fact logical_processors as something other than"),
        (good, ["--noise", "101"], "--noise needs a percentage"),
        ({k: v for k, v in good.items() if k != "schema"}, [], "is of another schema (none"),
        (dict(good, edition="gui"), [], "of another edition (gui, not hires); only the same edition's numbers "
         "compare: --edition gui reads its files"),
        # An edition this tool does not run is named as no option.
        (dict(good, edition="fast"), [], "of another edition (fast, not hires); only the same edition's numbers "
         "compare\n"),
        (dict(good, results=[]), [], "holds no samples"),
        ({k: v for k, v in good.items() if k != "results"}, [], "holds no samples"),
        (dict(good, results=[{"mode": "cold", "times": []}]), [], "holds no samples for its cold runs"),
        (dict(good, results=[{"mode": "cold", "times": [0.1, None]}]), [], "sample that is no time"),
        (dict(good, results=[{"mode": "cold", "times": [0.1, -1]}]), [], "sample that is no time"),
        (dict(good, results=[{"mode": "warm", "times": [0.1]}]), ["--mode", "cold"], "none of the modes"),
        (good, ["--plot", missing + ".svg"], "cannot write " + missing + ".svg"),
        (good, ["--markdown", missing + ".md"], "cannot write " + missing + ".md"),
        (good, ["--fail-if-slower", "-1"], "--fail-if-slower needs a percentage"),
        (good, ["--min-time", "soon"], "--min-time needs seconds"),
    ]
    for content, extra, message in cases:
        for path in outputs.values():
            with open(path, "w") as f:
                f.write("earlier\n")
        if content is None:
            if os.path.exists(saved):
                os.remove(saved)
        else:
            with open(saved, "w") as f:
                f.write(content if isinstance(content, str) else json.dumps(content))
        before = sorted(os.listdir(folder))
        args = ["--repeat", "2", "--json", outputs["out.json"], "--plot", outputs["out.svg"], "--markdown",
                outputs["out.md"], "--compare", saved] + extra
        result = run(tool, args)
        what = f"bad input {message!r}"
        check(result.returncode == 2, f"{what}: exit status {result.returncode}, expected 2")
        check(message in result.stderr, f"{what}: stderr {result.stderr!r}")
        check(result.stdout == "", f"{what}: printed {result.stdout[:200]!r}")
        for path in outputs.values():
            with open(path) as f:
                check(f.read() == "earlier\n", f"{what}: {path} changed")
        check(sorted(os.listdir(folder)) == before, f"{what}: left {sorted(os.listdir(folder))}")
    result = run(tool, ["--repeat", "2", "--fail-if-slower", "5"])
    check(result.returncode == 2 and "--fail-if-slower needs --compare" in result.stderr,
          f"--fail-if-slower alone: {result.returncode} {result.stderr!r}")


def check_min_time(tool, scratch):
    """--min-time: more runs than --repeat asks, until the time has passed."""
    path = os.path.join(scratch, "min-time.json")
    started = time.monotonic()
    result = run(tool, ["--mode", "warm", "--repeat", "2", "--min-time", "0.4", "--json", path])
    took = time.monotonic() - started
    if check(result.returncode == 0, f"--min-time: exit status {result.returncode} {result.stderr!r}"):
        warm = read_json(path)["results"][0]
        check(warm["runs"] > 2 and len(warm["times"]) == warm["runs"], f"--min-time: {warm['runs']} runs")
        check(took >= 0.4, f"--min-time 0.4 ended after {took:.3f} s")
    result = run(tool, ["--mode", "warm", "--repeat", "3", "--min-time", "0", "--json", path])
    check(result.returncode == 0 and read_json(path)["results"][0]["runs"] == 3, "--min-time 0 changed the runs")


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
        ("stop", tool, ["a cold run was stopped by the terminal (SIGTTOU"]),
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


def read_to_the_end(leader):
    """All that a pseudo-terminal's program wrote, once it has ended; the
    leader is closed then."""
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
    return seen


def check_progress_on_a_terminal(tool):
    import pty
    leader, follower = pty.openpty()
    result = subprocess.run(tool + ["--repeat", "2"], stdout=subprocess.PIPE, stderr=follower, timeout=120)
    os.close(follower)
    seen = read_to_the_end(leader)
    check(result.returncode == 0, f"terminal: exit status {result.returncode}")
    check(b"cold run 2 of 2" in seen and b"warm run 2 of 2" in seen, f"terminal: progress {seen!r}")
    check(b"figure verified" in result.stdout, "terminal: the table belongs on standard output")


def last_screen_line(seen):
    """The last line a terminal shows after seen: a carriage return goes
    back to the line's start, and what follows writes over it."""
    line, cursor = [], 0
    for byte in seen.split(b"\n")[-1]:
        if byte == 13:
            cursor = 0
            continue
        if cursor < len(line):
            line[cursor] = byte
        else:
            line.append(byte)
        cursor += 1
    return bytes(line)


def check_progress_cleared_by_signals(tool):
    """The progress line tells the time left and is cleared when Ctrl+C
    (SIGINT) or SIGTERM ends the tool, in a cold run's child or a warm run."""
    import pty
    import select
    for signal_number in (signal.SIGINT, signal.SIGTERM):
        for mode in ("cold", "warm"):
            leader, follower = pty.openpty()
            process = subprocess.Popen(tool + ["--repeat", "1000000", "--mode", mode], stdout=subprocess.DEVNULL,
                                       stderr=follower, preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
            os.close(follower)
            seen, deadline = b"", time.monotonic() + 60
            while b" left" not in seen and time.monotonic() < deadline:
                if select.select([leader], [], [], 1)[0]:
                    seen += os.read(leader, 4096)
            what = f"{signal.Signals(signal_number).name} during {mode} runs"
            check(b" left" in seen, f"{what}: no time left shown {seen[-200:]!r}")
            process.send_signal(signal_number)
            status = process.wait(timeout=60)
            seen += read_to_the_end(leader)
            check(status == -signal_number, f"{what}: exit status {status}")
            check(last_screen_line(seen).strip() == b"", f"{what}: the line left shown {last_screen_line(seen)!r}")


def check_colour_on_a_terminal(tool, scratch):
    """A comparison's verdict word in colour when the text goes to a
    terminal, and plain with NO_COLOR set or on a dumb terminal."""
    import pty
    saved = os.path.join(scratch, "colour.json")
    result = run(tool, ["--repeat", "7", "--json", saved])
    if not check(result.returncode == 0, f"colour: saved run {result.returncode} {result.stderr!r}"):
        return
    # Far slower saved runs: both modes faster, green.
    write_saved(saved, read_json(saved), times=100.0)
    for no_color, term, coloured in ((None, "xterm", True), ("", "xterm", True), ("1", "xterm", False),
                                     (None, "dumb", False)):
        env = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
        env["TERM"] = term
        if no_color is not None:
            env["NO_COLOR"] = no_color
        leader, follower = pty.openpty()
        result = subprocess.run(tool + ["--repeat", "7", "--compare", saved], stdout=follower,
                                stderr=subprocess.PIPE, env=env, timeout=120)
        os.close(follower)
        seen = read_to_the_end(leader)
        what = f"colour with NO_COLOR {no_color!r}, TERM {term}"
        check(result.returncode == 0, f"{what}: exit status {result.returncode} {result.stderr!r}")
        check(seen.count(b"\x1b[32mfaster\x1b[0m") == (2 if coloured else 0) and
              (coloured or b"\x1b" not in seen) and seen.count(b"faster") >= 2, f"{what}: {seen!r}")


def edition_runs(edition, unit):
    return lambda c: check_runs(c.tool, c.scratch, edition, unit, c.emulated)


# Each check by name; each takes the context (tool, wrong_tool, scratch,
# emulated). The failed children and the progress line need the native
# program (a preloaded fault library, a pseudo-terminal of its own).
CHECKS = [
    ("argument_errors", lambda c: check_argument_errors(c.tool, c.scratch), "any", None),
    ("help_and_version", lambda c: check_help_and_version(c.tool), "any", None),
    ("values_and_standard_output", lambda c: check_values_and_standard_output(c.tool, c.scratch), "any", None),
    ("runs_hires", edition_runs("hires", "s"), "any", None),
    ("runs_ticks", edition_runs("ticks", "ms"), "any", None),
    ("runs_gui", edition_runs("gui", "ms"), "any", None),
    ("single_mode_and_run", lambda c: check_single_mode_and_run(c.tool, c.scratch), "any", None),
    ("compare", lambda c: check_compare(c.tool, c.scratch, c.emulated), "any", None),
    ("against", lambda c: check_against(c.tool, c.wrong_tool, c.scratch, c.emulated), "any", None),
    ("bad_input", lambda c: check_bad_input(c.tool, c.scratch), "any", None),
    ("min_time", lambda c: check_min_time(c.tool, c.scratch), "any", None),
    ("wrong_work", lambda c: check_wrong_work(c.wrong_tool, c.scratch), "any", None),
    ("results_file_kept", lambda c: check_results_file_kept(c.tool, c.wrong_tool, c.scratch, c.emulated), "any",
     None),
    ("failed_children", lambda c: check_failed_children(c.tool, c.scratch), "native", None),
    ("progress_on_a_terminal", lambda c: check_progress_on_a_terminal(c.tool), "native", None),
    ("progress_cleared_by_signals", lambda c: check_progress_cleared_by_signals(c.tool), "native", None),
    ("colour_on_a_terminal", lambda c: check_colour_on_a_terminal(c.tool, c.scratch), "native", None),
]


class Context:
    def __init__(self, args, scratch):
        self.tool = args[2:] + [args[0]]
        self.wrong_tool = args[2:] + [args[1]]
        self.emulated = len(args) > 2
        self.scratch = scratch


def main():
    only, args = script_checks.arguments(sys.argv[1:], CHECKS)
    with tempfile.TemporaryDirectory() as scratch:
        context = Context(args, scratch)
        return script_checks.run(CHECKS, only, context, context.emulated, failures)


if __name__ == "__main__":
    sys.exit(main())
