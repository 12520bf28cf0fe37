#!/usr/bin/env python3
"""Prints, for each test that failed in a build's last ctest run, its name and
the end of its output, so that the end of a long CI log says what failed.
    usage: failure_summary.py BUILD_DIR..."""
import os
import sys

TAIL = 12


def summarize(build_dir):
    log = os.path.join(build_dir, "Testing", "Temporary", "LastTest.log")
    try:
        lines = open(log, errors="replace").read().splitlines()
    except OSError:
        print("%s: no test log" % build_dir)
        return
    name, output, in_output = None, [], False
    for line in lines:
        if " Testing: " in line and line.split("/", 1)[0].isdigit():
            name, output, in_output = line.split(" Testing: ", 1)[1], [], False
        elif line == "Output:":
            in_output = True
        elif line == "<end of output>":
            in_output = False
        elif in_output and line != "-" * 58:
            output.append(line)
        if name and line.startswith("Test Failed"):
            print("--- %s: %s failed; the end of its output:" % (os.path.basename(build_dir), name))
            for shown in output[-TAIL:]:
                print("    " + shown[:200])


for build in sys.argv[1:]:
    summarize(build)
