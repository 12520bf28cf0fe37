"""One end-to-end script's checks, by name, so that ctest can run each on its
own: `SCRIPT --list native|emulated` prints the names of the checks for such
a build, `SCRIPT --check NAME ARGS...` runs that check, and `SCRIPT ARGS...`
runs every check that applies.

A script keeps its checks in order as (name, function, where, needs):
function and needs take the script's context; where is "any", "native" or
"emulated" (under wine); needs is None, or what must hold when it runs (root,
say). A check whose needs do not hold is not run, and asked for alone it
exits with SKIPPED, which ctest reports as a skipped test, never as a pass.
"""
import json
import os
import sys
import tempfile

SKIPPED = 77
WHERE = ("any", "native", "emulated")


def arguments(argv, checks):
    """The check asked for (None for all) and the script's own arguments.
    --list prints the names for a build and exits."""
    if argv[:1] == ["--list"]:
        build = argv[1] if len(argv) > 1 else ""
        if build not in WHERE[1:]:
            print("usage: --list native|emulated")
            sys.exit(2)
        print("\n".join(name for name, _, where, _ in checks if where in ("any", build)))
        sys.exit(0)
    if argv[:1] == ["--check"] and len(argv) >= 2:
        names = [name for name, _, _, _ in checks]
        if argv[1] not in names:
            print(f"no check named {argv[1]!r}; the checks are: {', '.join(names)}")
            sys.exit(2)
        return argv[1], argv[2:]
    return None, argv


def run(checks, only, context, emulated, failures):
    """Runs the checks for this build (all, or the one named only) and
    returns the exit status: 1 when failures holds anything, SKIPPED when
    nothing ran."""
    build = "emulated" if emulated else "native"
    ran = 0
    for name, function, where, needs in checks:
        if only is not None and name != only:
            continue
        if where not in ("any", build):
            print(f"{name}: not for this build (for {where} builds only)")
            continue
        if needs is not None and not needs(context):
            print(f"{name}: what it needs is missing here (see the script)")
            continue
        function(context)
        ran += 1
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    if ran == 0:
        return SKIPPED
    print("all checks passed")
    return 0


def run_from_a_saved_run(checks, argv, run_tool, check, failures, repeat):
    """The whole of a script whose checks start from a run this build saved:
    argv is TOOL [EMULATOR...]; each check is given (tool, scratch, the
    saved run's JSON), tool the command line that runs the tool."""
    only, args = arguments(argv, checks)
    tool = args[1:] + [args[0]]
    with tempfile.TemporaryDirectory() as scratch:
        first = os.path.join(scratch, "first.json")
        result = run_tool(tool, ["--edition", "hires", "--mode", "warm", "--repeat", str(repeat), "--json", first])
        if not check(result.returncode == 0, f"first run: exit status {result.returncode} {result.stderr!r}"):
            return run([], None, None, len(tool) > 1, failures)
        with open(first) as f:
            good = json.load(f)
        return run(checks, only, (tool, scratch, good), len(tool) > 1, failures)
