"""Checks that the units of tools/ include one another one way only: no
include circle between them.

    tool_includes.py SOURCE_DIR
    tool_includes.py --refuses    (the check run on a small tree with a circle)

A unit is a header with its sources: X.h, X.cpp and the system's
X_posix.cpp or X_windows.cpp. Unit A stands on unit B when any of A's files
has `#include "tools/.../B.h"`. Exits non-zero, naming a circle, when there
is one; prints the units and what each stands on otherwise."""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"(tools/[^"]+)"', re.M)


def unit_of(path):
    stem = os.path.splitext(path)[0]
    for suffix in ("_posix", "_windows"):
        if stem.endswith(suffix):
            return stem[: -len(suffix)]
    return stem


def graph_of(source_dir):
    graph = {}
    for folder, _, files in os.walk(os.path.join(source_dir, "tools")):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.relpath(os.path.join(folder, name), source_dir).replace(os.sep, "/")
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                text = f.read()
            unit = unit_of(path)
            edges = graph.setdefault(unit, set())
            for included in INCLUDE.findall(text):
                other = unit_of(included)
                if other != unit:
                    edges.add(other)
    return graph


def circle_in(graph):
    """A list of units that include round in a circle, or None."""
    state = {}

    def visit(unit, path):
        state[unit] = "open"
        path.append(unit)
        for other in sorted(graph.get(unit, ())):
            if state.get(other) == "open":
                return path[path.index(other):] + [other]
            if other not in state:
                found = visit(other, path)
                if found:
                    return found
        path.pop()
        state[unit] = "done"
        return None

    for unit in sorted(graph):
        if unit not in state:
            found = visit(unit, [])
            if found:
                return found
    return None


def check(source_dir):
    graph = graph_of(source_dir)
    circle = circle_in(graph)
    if circle:
        print("include circle in tools/: " + " -> ".join(circle))
        return 1
    for unit in sorted(graph):
        print(f"{unit}: {', '.join(sorted(graph[unit])) or '-'}")
    return 0


def refuses():
    # rows.h includes svg.h for the plot's types and svg.cpp includes
    # rows.h: the circle this check was written for.
    with tempfile.TemporaryDirectory() as root:
        report = os.path.join(root, "tools", "repeat", "report")
        os.makedirs(report)
        files = {"rows.h": '#include "tools/repeat/report/svg.h"\n',
                 "rows.cpp": '#include "tools/repeat/report/rows.h"\n',
                 "svg.h": "#pragma once\n",
                 "svg.cpp": '#include "tools/repeat/report/svg.h"\n#include "tools/repeat/report/rows.h"\n'}
        for name, text in files.items():
            with open(os.path.join(report, name), "w", encoding="utf-8") as f:
                f.write(text)
        if check(root) == 0:
            print("the circle rows -> svg -> rows was not found")
            return 1
    print("refused, as it should be")
    return 0


if __name__ == "__main__":
    sys.exit(refuses() if sys.argv[1:] == ["--refuses"] else check(sys.argv[1]))
