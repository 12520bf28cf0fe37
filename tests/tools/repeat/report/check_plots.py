#!/usr/bin/env python3
"""The repeat tool's plots as a reader's program takes them: every plot
(a run, a saved-file comparison, a table of saved runs) is well-formed XML,
with text from files and names escaped; 100,000 samples per mode give a
plot under 2 MB that sums them up; a table's rows are grouped by mode, each
naming its own run's machine and build, in its run's own colour.

usage: check_plots.py [--list native|emulated | --check NAME] TOOL [EMULATOR...]
"""
import json
import os
import re
import random
import statistics
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
import script_checks  # noqa: E402

failures = []
NS = "{http://www.w3.org/2000/svg}"
# The elements the writer makes; a file's text must never add one.
ELEMENTS = {"svg", "g", "rect", "text", "line", "circle", "path"}
LIMIT = 2 * 1000 * 1000


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(tool, args):
    return subprocess.run(tool + args, capture_output=True, timeout=600)


def save(path, report):
    with open(path, "w") as f:
        json.dump(report, f)


def read_plot(path, what):
    """The plot's root, or None (a failure) when it is no well-formed SVG."""
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError) as error:
        check(False, f"{what}: not well-formed XML: {error}")
        return None
    tags = {element.tag[len(NS):] if element.tag.startswith(NS) else element.tag for element in root.iter()}
    check(root.tag == NS + "svg" and tags <= ELEMENTS, f"{what}: root {root.tag}, elements {tags}")
    return root


def texts(root, cls=None):
    return ["".join(t.itertext()) for t in root.iter(NS + "text") if cls is None or t.get("class") == cls]


def with_times(good, mode_times, **facts):
    """A saved run: good's facts (with changes) and these times per mode."""
    template = good["results"][0]
    results = [dict(template, mode=mode, times=times, processes=[1] * len(times), runs=len(times))
               for mode, times in mode_times.items()]
    return dict(good, results=results, **facts)


def check_well_formed(tool, scratch, good):
    """A run, a saved-file comparison and a table, each read back as XML."""
    saved = os.path.join(scratch, "saved.json")
    save(saved, good)
    cases = [
        ("a run", ["--repeat", "3"]),
        ("a comparison", ["--repeat", "5", "--compare", saved]),
        ("a table", ["--table", saved, saved]),
    ]
    for what, args in cases:
        plot = os.path.join(scratch, "plot.svg")
        result = run(tool, args + ["--plot", plot])
        if check(result.returncode == 0, f"{what}: exit status {result.returncode} {result.stderr!r}"):
            root = read_plot(plot, what)
            if root is not None and what == "a comparison":
                check(len([g for g in root.iter(NS + "g") if g.get("class") == "ratios"]) == 1,
                      f"{what}: no ratio panel")


def check_many_samples(tool, scratch, good):
    """100,000 samples per mode, in a table of two such runs and in a
    comparison with one: under 2 MB, each row summed up by quantiles that
    match the samples."""
    rng = random.Random(5)
    samples = {mode: [centre * rng.lognormvariate(0.0, 0.08) for _ in range(100000)]
               for mode, centre in (("cold", 0.0031), ("warm", 0.0025))}
    big = os.path.join(scratch, "big.json")
    save(big, with_times(good, samples))
    for what, args, rows in (
            ("table", ["--table", big, big], {"run 1 cold": "cold", "run 2 warm": "warm"}),
            ("comparison", ["--repeat", "5", "--compare", big], {"saved cold": "cold", "saved warm": "warm"})):
        plot = os.path.join(scratch, f"big-{what}.svg")
        result = run(tool, args + ["--plot", plot])
        if not check(result.returncode == 0, f"many samples, {what}: {result.returncode} {result.stderr!r}"):
            continue
        size = os.path.getsize(plot)
        check(size < LIMIT, f"many samples, {what}: {size} bytes")
        root = read_plot(plot, f"many samples, {what}")
        if root is None:
            continue
        check(root.get("data-unit") == "ms", f"many samples, {what}: unit {root.get('data-unit')}")
        summaries = {g.get("data-row"): g for g in root.iter(NS + "g") if g.get("class") == "summary"}
        for row, mode in rows.items():
            times = sorted(t * 1000.0 for t in samples[mode])
            g = summaries.get(row)
            if not check(g is not None, f"many samples, {what}: no summary of {row} in {sorted(summaries)}"):
                continue
            quartiles = statistics.quantiles(times, n=4, method="inclusive")
            expected = {"data-count": len(times), "data-min": times[0], "data-max": times[-1],
                        "data-q25": quartiles[0], "data-q50": quartiles[1], "data-q75": quartiles[2]}
            for key, value in expected.items():
                check(abs(float(g.get(key)) - value) <= 1e-9 * max(1.0, abs(value)),
                      f"many samples, {what} {row}: {key} {g.get(key)}, the samples give {value}")
        points = [c for c in root.iter(NS + "circle") if c.get("class") == "sample" and c.get("data-row") in rows]
        check(not points, f"many samples, {what}: {len(points)} points drawn one by one")


def check_table(tool, scratch, good):
    """Rows grouped by mode, each naming its own machine and build (its
    commit when the run has one), each run in a colour of its own, the
    same in its rows and in the legend."""
    runs = [
        with_times(good, {"cold": [0.0031, 0.0032], "warm": [0.0025, 0.0026]}, cpu_brand="First Processor"),
        with_times(good, {"cold": [0.0041, 0.0042], "warm": [0.0035, 0.0036]}, cpu_brand="Second Processor",
                   compiler="clang 14.0.6", renderer_flags="-O3 -march=native", build_commit="0123abcd"),
        with_times(good, {"warm": [0.0030, 0.0031]}, cpu_brand="Third Processor"),
    ]
    paths = []
    for i, r in enumerate(runs):
        paths.append(os.path.join(scratch, f"run{i + 1}.json"))
        save(paths[-1], r)
    plot = os.path.join(scratch, "table.svg")
    result = run(tool, ["--table"] + paths + ["--plot", plot])
    if not check(result.returncode == 0, f"table: {result.returncode} {result.stderr!r}"):
        return
    root = read_plot(plot, "table")
    if root is None:
        return
    order = [c.get("data-row") for c in root.iter(NS + "circle") if c.get("class") == "sample"]
    rows = list(dict.fromkeys(order))
    check(rows == ["run 1 cold", "run 2 cold", "run 1 warm", "run 2 warm", "run 3 warm"], f"table: rows {rows}")
    # Each row's caption, of one line or several, names what of its run the
    # others do not share; what they all share is said once, above.
    captions = {}
    for t in root.iter(NS + "text"):
        if t.get("class") == "caption":
            captions.setdefault(t.get("data-row").split(" ")[1], []).append(t.text or "")
    common = " ".join(texts(root, "facts"))
    for i, r in enumerate(runs):
        mine = " ".join(captions.get(str(i + 1), []))
        check(r["cpu_brand"] in mine, f"table: run {i + 1}'s processor {r['cpu_brand']!r} not in {mine!r}")
        for key in ("compiler", "renderer_flags"):
            differs = len({x[key] for x in runs}) > 1
            check((r[key] in mine) == differs and (r[key] in common) != differs,
                  f"table: run {i + 1}'s {key} {r[key]!r} in {mine!r}, common {common!r}")
        check(("commit 0123abcd" in mine) == (i == 1), f"table: run {i + 1}'s commit in {mine!r}")
    colours = {}
    for c in root.iter(NS + "circle"):
        if c.get("class") == "sample":
            colours.setdefault(c.get("data-row").split(" ")[1], set()).add(c.get("fill"))
    check(all(len(c) == 1 for c in colours.values()) and len({min(c) for c in colours.values()}) == 3,
          f"table: colours {colours}")
    keys = [r.get("fill") for r in root.iter(NS + "rect") if r.get("class") == "key"]
    check(keys == [min(colours[str(i + 1)]) for i in range(3)] if len(colours) == 3 else False,
          f"table: legend {keys}, rows {colours}")
    legend = texts(root, "key-text")
    check(legend == paths, f"table: legend {legend}")
    labels = texts(root, "row-label")
    check([os.path.basename(p) in " ".join(labels) for p in paths] == [True] * 3, f"table: rows named {labels}")


def check_escaped(tool, scratch, good):
    """Facts and file names that hold markup, quotes, control characters,
    a character XML forbids and bytes that are no UTF-8: the plots stay
    well-formed, add no element, and show the text escaped."""
    hostile = "<svg onload=alert(1)>&amp; \"q\" 'a' \x1b[31m\ufffe\u202e"
    name = os.fsencode(os.path.join(scratch, "saved <&>\"'")) + b"\xff.json"
    with open(name, "w") as f:
        json.dump(dict(good, cpu_brand=hostile, compiler=hostile, os=hostile), f)
    for what, args in (("comparison", ["--repeat", "5", "--compare", name]), ("table", ["--table", name, name])):
        plot = os.path.join(scratch, f"hostile-{what}.svg")
        result = subprocess.run([os.fsencode(a) for a in tool] + [os.fsencode(a) if isinstance(a, str) else a
                                                                  for a in args] + [b"--plot", plot.encode()],
                                capture_output=True, timeout=600)
        if not check(result.returncode == 0, f"hostile, {what}: {result.returncode} {result.stderr!r}"):
            continue
        root = read_plot(plot, f"hostile, {what}")
        if root is None:
            continue
        check(not any("onload" in e.attrib for e in root.iter()), f"hostile, {what}: an attribute of the file's")
        shown = " ".join(texts(root))
        check("<svg onload=alert(1)>&amp; \"q\" 'a' \\x1b[31m\\xef\\xbf\\xbe\\xe2\\x80\\xae" in shown,
              f"hostile, {what}: the facts shown as {shown[:600]!r}")
        check("saved <&>\"'\\xff.json" in shown, f"hostile, {what}: the name shown as {shown[:600]!r}")


# Each check by name; each takes (tool, scratch, good), good being a run
# this build saved.
CHECKS = [
    ("well_formed", lambda c: check_well_formed(*c), "any", None),
    ("many_samples", lambda c: check_many_samples(*c), "any", None),
    ("table", lambda c: check_table(*c), "any", None),
    # POSIX names only: under wine a file name holds no such bytes.
    ("escaped", lambda c: check_escaped(*c), "native", None),
]


def main():
    return script_checks.run_from_a_saved_run(CHECKS, sys.argv[1:], run, check, failures, 7)


if __name__ == "__main__":
    sys.exit(main())
