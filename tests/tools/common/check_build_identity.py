#!/usr/bin/env python3
"""The build's identity (cmake/build_identity.cmake): the commit, whether the
tree had changes and the build date, written as a header that changes only
when they do; unknown outside a checkout; and both tools' --version telling
what the build's header holds.

usage: check_build_identity.py [--list native|emulated | --check NAME] CMAKE GIT HEADER FIGURE_TOOL REPEAT_TOOL
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import script_checks  # noqa: E402

SCRIPT = os.path.join(HERE, "..", "..", "..", "cmake", "build_identity.cmake")
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def identity(context, source, environment=None, binary=None):
    """Runs the script for source; returns the header's three values, and
    whether the header was written (its time set back beforehand)."""
    header = os.path.join(context.scratch, "identity.h")
    if os.path.exists(header):
        os.utime(header, ns=(0, 0))
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    env.update(environment or {})
    result = subprocess.run([context.cmake, f"-DSOURCE_DIR={source}", f"-DOUTPUT={header}", f"-DGIT={context.git}",
                             f"-DBINARY_DIR={binary or os.path.join(context.scratch, 'build')}", "-P", SCRIPT],
                            capture_output=True, text=True, env=env)
    check(result.returncode == 0 and result.stderr == "", f"script: {result.returncode} {result.stderr!r}")
    with open(header) as f:
        text = f.read()
    check(source not in text and context.scratch not in text, f"a path in the header: {text!r}")
    values = dict(re.findall(r'^#define BB_BUILD_(\w+) "([^"]*)"$', text, re.M))
    return values, os.stat(header).st_mtime_ns != 0


def git(context, source, *args):
    return subprocess.run([context.git, "-C", source] + list(args), check=True, capture_output=True,
                          text=True).stdout.strip()


def new_checkout(context):
    source = tempfile.mkdtemp(prefix="checkout", dir=context.scratch)
    git(context, source, "init", "-q")
    for setting in (("user.name", "Builder"), ("user.email", "builder@localhost")):
        git(context, source, "config", *setting)
    with open(os.path.join(source, "main.cpp"), "w") as f:
        f.write("int main() { return 0; }\n")
    git(context, source, "add", "main.cpp")
    git(context, source, "commit", "-q", "-m", "first")
    return source


def check_checkout(context):
    """In a checkout: the commit, no changes; the header kept while nothing
    changes; an edit, a further edit, a new file and a new commit each a
    new identity."""
    source = new_checkout(context)
    head = git(context, source, "rev-parse", "HEAD")
    values, written = identity(context, source)
    check(values.get("COMMIT") == head and values.get("TREE_MODIFIED") == "no" and written,
          f"clean checkout: {values}")
    check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", values.get("UTC", "")), f"date: {values}")
    values, written = identity(context, source)
    check(not written, "nothing changed, and the header was written again (everything that uses it rebuilds)")
    # A build folder in the checkout that git does not ignore: its files
    # change at every build, and are no change of the sources.
    build = os.path.join(source, "out", "native")
    os.makedirs(build)
    for content in ("one", "two"):
        with open(os.path.join(build, "object.o"), "w") as f:
            f.write(content)
        values, written = identity(context, source, binary=build)
        check(not written and values.get("TREE_MODIFIED") == "no", f"a build folder's file {content}: {values}")

    steps = [
        # what is done, the tree modified afterwards
        ("an edit", lambda: open(os.path.join(source, "main.cpp"), "a").write("// one\n"), "yes"),
        ("a further edit", lambda: open(os.path.join(source, "main.cpp"), "a").write("// two\n"), "yes"),
        ("a new file", lambda: open(os.path.join(source, "new.cpp"), "w").write("int f();\n"), "yes"),
        ("the new file edited", lambda: open(os.path.join(source, "new.cpp"), "a").write("int g();\n"), "yes"),
        ("a commit", lambda: (git(context, source, "add", "-A"), git(context, source, "commit", "-q", "-m", "two")),
         "no"),
    ]
    for what, step, modified in steps:
        step()
        values, written = identity(context, source)
        check(written and values.get("TREE_MODIFIED") == modified and
              values.get("COMMIT") == git(context, source, "rev-parse", "HEAD"), f"after {what}: {values} {written}")
    check(values.get("COMMIT") != head, "a new commit kept the old id")
    values, written = identity(context, source)
    check(not written, "after the commit, nothing changed, and the header was written again")


def check_tarball(context):
    """Sources without .git: unknown, also when unpacked inside another
    checkout, whose commit is not theirs."""
    outer = new_checkout(context)
    for where in (tempfile.mkdtemp(prefix="unpacked", dir=context.scratch), os.path.join(outer, "unpacked")):
        os.makedirs(where, exist_ok=True)
        with open(os.path.join(where, "main.cpp"), "w") as f:
            f.write("int main() { return 1; }\n")
        values, _ = identity(context, where)
        check(values.get("COMMIT") == "unknown" and values.get("TREE_MODIFIED") == "unknown",
              f"sources in {where}: {values}")
    # And without git at all.
    shutil.rmtree(os.path.join(outer, ".git"))
    values, _ = identity(context, outer)
    check(values.get("COMMIT") == "unknown", f"no .git: {values}")


def check_source_date(context):
    """SOURCE_DATE_EPOCH sets the date, for a build that repeats."""
    source = new_checkout(context)
    values, _ = identity(context, source, {"SOURCE_DATE_EPOCH": "86400"})
    check(values.get("UTC") == "1970-01-02T00:00:00Z", f"SOURCE_DATE_EPOCH: {values}")


def check_tools(context):
    """Both tools' --version: the release, then what this build's header holds."""
    with open(context.header) as f:
        values = dict(re.findall(r'^#define BB_BUILD_(\w+) "([^"]*)"$', f.read(), re.M))
    for name, tool in (("branchbench_figure", context.figure), ("branchbench_repeat", context.repeat)):
        shown = subprocess.run([tool, "--version"], capture_output=True, text=True)
        expected = (f"commit {values.get('COMMIT')} (tree modified: {values.get('TREE_MODIFIED')})\n"
                    f"built {values.get('UTC')}\n")
        check(shown.returncode == 0 and re.fullmatch(name + r" \d+\.\d+\.\d+\n", shown.stdout[:-len(expected)])
              and shown.stdout.endswith(expected), f"{name} --version: {shown.stdout!r}, header {values}")


CHECKS = [
    ("checkout", check_checkout, "native", None),
    ("tarball", check_tarball, "native", None),
    ("source_date", check_source_date, "native", None),
    ("tools", check_tools, "native", None),
]


class Context:
    def __init__(self, args, scratch):
        self.cmake, self.git, self.header, self.figure, self.repeat = args
        self.scratch = scratch


def main():
    only, args = script_checks.arguments(sys.argv[1:], CHECKS)
    with tempfile.TemporaryDirectory() as scratch:
        return script_checks.run(CHECKS, only, Context(args, os.path.realpath(scratch)), False, failures)


if __name__ == "__main__":
    sys.exit(main())
