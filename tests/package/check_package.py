#!/usr/bin/env python3
"""Unpacks a release package in a scratch folder and checks it as a user gets it.

    check_package.py win32 PACKAGE --version V --objdump T --nm T --windres T
                     --manifest FILE --built EXE... [--licence NAME]... [--forbid TEXT]...
    check_package.py native PACKAGE --version V --objdump T --nm T
                     [--licence NAME]... [--forbid TEXT]...

Both kinds: one folder named after the package holding exactly the programs,
README.txt, SHA256SUMS and the licence files; the checksums verify and cover
the programs; the read-me names every program and the version and has the
line ends of its system; no file holds a --forbid text (the build machine's
source and build paths); the drawing's stores are kept in every program.

win32: each executable passes the checks of the built ones (tests/machine_code/
pe_check.py: format, subsystem, stack, system DLLs only, the windowed one's
manifest) and the windowed one's manifest is byte for byte the build's; each
is stripped (no debug section, no symbol table) and loads exactly what its
built twin (--built) loads, whose symbols the store check then reads; each carries one version resource,
read back here from the file's resource tree, with the release's version,
the product name, a file description naming its edition (or what the tool is) and its file name.

native: the executables are executable; the packaged figure tool prints the
release and draws both figures with all totals matching; the packaged
editions print their line."""
import argparse
import hashlib
import json
import os
import re
import stat
import subprocess
import sys
import tarfile
import tempfile
import zipfile

import pe_resources

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pty_harness import check, failures  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)

# The word each program's file description names it by: its edition, or what the tool is.
DESCRIPTIONS = {
    "branchbench_hires": "high-resolution",
    "branchbench_ticks": "tick-count",
    "branchbench_gui": "windowed",
    "branchbench_repeat": "repeat",
}
KIND_PROGRAMS = {
    "win32": ["branchbench_hires", "branchbench_ticks", "branchbench_gui", "branchbench_repeat"],
    "native": ["branchbench_hires", "branchbench_ticks", "branchbench_gui", "branchbench_figure",
               "branchbench_repeat"],
}
# Besides the programs: branchbench_repeat's manual page and bash completion on Linux.
KIND_EXTRAS = {"win32": [], "native": ["branchbench_repeat.1", "branchbench_repeat.bash"]}
RT_VERSION, RT_MANIFEST, US_ENGLISH = 16, 24, 1033

def run_tool(what, command, env=None):
    """Runs one of the suite's own checkers; its output goes to the log."""
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    sys.stdout.write(result.stdout + result.stderr)
    check(result.returncode == 0, "%s failed (status %d)" % (what, result.returncode))
    return result


def unpack(package, scratch):
    """Extracts after checking every member stays inside one top folder;
    returns that folder's name, the files under it and the tar modes."""
    modes = {}
    if package.endswith(".zip"):
        with zipfile.ZipFile(package) as archive:
            names = archive.namelist()
            safe = [n for n in names if not n.startswith("/") and ".." not in n.split("/")]
            if not check(safe == names, "unsafe member names %s" % sorted(set(names) - set(safe))):
                return None, [], modes
            archive.extractall(scratch)
    else:
        with tarfile.open(package, "r:gz") as archive:
            members = archive.getmembers()
            names = [m.name for m in members]
            bad = [m.name for m in members
                   if m.name.startswith("/") or ".." in m.name.split("/") or not (m.isfile() or m.isdir())]
            if not check(not bad, "unsafe or special members %s" % bad):
                return None, [], modes
            modes = {m.name: m.mode for m in members if m.isfile()}
            if hasattr(tarfile, "data_filter"):
                archive.extractall(scratch, filter="data")
            else:
                archive.extractall(scratch)
    tops = {n.split("/")[0] for n in names}
    check(len(tops) == 1, "members under %s, expected one top folder" % sorted(tops))
    top = sorted(tops)[0]
    files = sorted(n.split("/", 1)[1] for n in names if "/" in n and not n.endswith("/"))
    return top, files, modes


def check_checksums(folder, executables):
    with open(os.path.join(folder, "SHA256SUMS"), "rb") as f:
        text = f.read().decode("ascii")
    listed = {}
    for line in text.splitlines():
        match = re.fullmatch(r"([0-9a-f]{64}) [ *](\S+)", line)
        if check(match, "SHA256SUMS line %r is not 'hash  name'" % line):
            listed[match.group(2)] = match.group(1)
    check(sorted(listed) == sorted(executables),
          "SHA256SUMS covers %s, expected %s" % (sorted(listed), sorted(executables)))
    for name, digest in listed.items():
        path = os.path.join(folder, name)
        if check(os.path.isfile(path), "SHA256SUMS names %s, which is not in the package" % name):
            with open(path, "rb") as f:
                actual = hashlib.sha256(f.read()).hexdigest()
            check(actual == digest, "%s: checksum %s, SHA256SUMS says %s" % (name, actual, digest))


def check_readme(folder, kind, version, executables):
    with open(os.path.join(folder, "README.txt"), "rb") as f:
        data = f.read()
    check(data.isascii(), "README.txt is not plain ASCII")
    lines = data.split(b"\n")[:-1]
    check(data.endswith(b"\n"), "README.txt does not end with a line end")
    if kind == "win32":
        check(all(line.endswith(b"\r") for line in lines), "README.txt has lines not ended with CR LF")
    else:
        check(b"\r" not in data, "README.txt has CR characters")
    text = data.decode("ascii", "replace")
    check(version in text, "README.txt does not name version %s" % version)
    for name in executables:
        check(name in text, "README.txt does not mention %s" % name)
    check(not re.search(r"@\w+@", text), "README.txt holds an unreplaced @VARIABLE@")


def check_no_build_paths(folder, files, forbidden):
    for name in files:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        for text in forbidden:
            for encoded in (text.encode(), text.encode("utf-16-le")):
                check(encoded not in data, "%s holds the build machine's path %s" % (name, text))


def check_version_resource(path, program, version):
    with open(path, "rb") as f:
        found = pe_resources.resources(f.read())
    name = os.path.basename(path)
    kinds = sorted({kind for kind, _, _, _ in found})
    expected_kinds = [RT_VERSION, RT_MANIFEST] if program == "branchbench_gui" else [RT_VERSION]
    check(kinds == expected_kinds, "%s: resource types %s, expected %s" % (name, kinds, expected_kinds))
    versions = [r for r in found if r[0] == RT_VERSION]
    if not check(len(versions) == 1, "%s: %d version resources" % (name, len(versions))):
        return found
    _, ident, language, data = versions[0]
    check((ident, language) == (1, US_ENGLISH),
          "%s: version resource %s, language %s" % (name, ident, language))
    info = pe_resources.version_info(data)
    numbers = tuple(int(part) for part in version.split(".")) + (0,)
    fixed = info["fixed"]
    check(fixed["file_version"] == numbers, "%s: file version %s" % (name, fixed["file_version"]))
    check(fixed["product_version"] == numbers, "%s: product version %s" % (name, fixed["product_version"]))
    check((fixed["os"], fixed["type"], fixed["flags"]) == (0x40004, 1, 0),
          "%s: file OS %#x, type %d, flags %#x" % (name, fixed["os"], fixed["type"], fixed["flags"]))
    check(info["translations"] == [(0x409, 1200)], "%s: translations %s" % (name, info["translations"]))
    strings = info["strings"].get("040904B0") or info["strings"].get("040904b0") or {}
    print("%s: version resource %s" % (name, strings))
    word = DESCRIPTIONS[program]
    check(strings.get("FileVersion") == version, "%s: FileVersion %r" % (name, strings.get("FileVersion")))
    check(strings.get("ProductVersion") == version,
          "%s: ProductVersion %r" % (name, strings.get("ProductVersion")))
    check(strings.get("ProductName") == "branchbench", "%s: ProductName %r" % (name, strings.get("ProductName")))
    check(word in strings.get("FileDescription", ""),
          "%s: FileDescription %r does not name %r" % (name, strings.get("FileDescription"), word))
    check(strings.get("OriginalFilename") == name,
          "%s: OriginalFilename %r" % (name, strings.get("OriginalFilename")))
    return found


def check_stores(path, program, args):
    run_tool("stores of " + program,
             [sys.executable, os.path.join(TESTS, "machine_code", "check_stores.py"), "--objdump", args.objdump,
              "--nm", args.nm, "--program", program, path])


def check_windows_programs(folder, programs, args):
    built = {os.path.basename(path): path for path in args.built}
    for program in programs:
        path = os.path.join(folder, program + ".exe")
        twin = built.get(program + ".exe")
        if not check(twin, "no built twin of %s among --built" % program):
            continue
        run_tool("PE headers of " + program,
                 [sys.executable, os.path.join(TESTS, "machine_code", "pe_check.py"), "--objdump", args.objdump,
                  "--windres", args.windres, "--architecture", "x86", "--program", program,
                  "--stripped", "--same-image", twin, path])
        check_stores(twin, program, args)
        found = check_version_resource(path, program, args.version)
        if program == "branchbench_gui":
            with open(args.manifest, "rb") as f:
                manifest = f.read()
            manifests = [data for kind, _, _, data in found if kind == RT_MANIFEST]
            check(manifests == [manifest], "%s: the manifest differs from the build's %s" % (program, args.manifest))


def check_manual(folder):
    """man shows the packaged page of branchbench_repeat, made from its --help."""
    shown = run_tool("man -l branchbench_repeat.1", ["man", "-l", os.path.join(folder, "branchbench_repeat.1")],
                     env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="", MANPAGER="cat", PAGER="cat"))
    page = re.sub(r".\x08", "", shown.stdout)
    for words in ("BRANCHBENCH_REPEAT(1)", "SYNOPSIS", "branchbench_repeat --against OTHER [OPTION]...",
                  "--fail-if-slower Q", "Exit status"):
        check(words in page, "man -l branchbench_repeat.1 does not show %r: %r" % (words, page[:600]))


# Words typed so far, the word being completed last, and what bash offers.
COMPLETIONS = [
    (["--ag"], ["--against"]),
    (["--e"], ["--edition"]),
    (["--m"], ["--markdown", "--min-time", "--mode"]),
    (["--edition", ""], ["gui", "hires", "ticks"]),
    (["--mode", "w"], ["warm"]),
    (["--mode", "=", "c"], ["cold"]),
    (["--mode", "="], ["both", "cold", "warm"]),
    (["--repeat", ""], []),
    (["--json", "sav"], ["saved.json"]),
    (["--table", "saved.json", "sav"], ["saved.json"]),
]


def check_completion(folder):
    """bash completes branchbench_repeat's options and their values from the
    packaged completion, sourced as README.txt says."""
    completion = os.path.join(folder, "branchbench_repeat.bash")
    with tempfile.TemporaryDirectory() as work:
        open(os.path.join(work, "saved.json"), "w").close()
        for words, offered in COMPLETIONS:
            line = ["branchbench_repeat"] + words
            script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); '
                      '_branchbench_repeat; printf "%s\\n" "${COMPREPLY[@]}"')
            result = subprocess.run(["bash", "-c", script, "bash", completion] + line, cwd=work,
                                    capture_output=True, text=True)
            got = sorted(w for w in result.stdout.split("\n") if w)
            check(result.returncode == 0 and got == offered,
                  "completing %r offers %r, expected %r %s" % (line, got, offered, result.stderr[-300:]))


def check_native_programs(folder, programs, args):
    for program in programs:
        check_stores(os.path.join(folder, program), program, args)
    figure = os.path.join(folder, "branchbench_figure")
    shown = run_tool("branchbench_figure --version", [figure, "--version"])
    check(re.fullmatch(r"branchbench_figure %s\ncommit ([0-9a-f]{40}|unknown) \(tree modified: (yes|no|unknown)\)\n"
                       r"built [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\n" % re.escape(args.version), shown.stdout),
          "branchbench_figure --version printed %r" % shown.stdout)
    run_tool("console figure of the packaged tool",
             [sys.executable, os.path.join(TESTS, "tools", "figure", "check_figure_tool.py"), figure])
    gui = run_tool("windowed figure of the packaged tool", [figure, "--edition", "gui"])
    check("all totals match" in gui.stdout, "the windowed figure's totals do not all match")
    repeat_json = os.path.join(folder, "repeat.json")
    run_tool("packaged branchbench_repeat",
             [os.path.join(folder, "branchbench_repeat"), "--repeat", "2", "--edition", "gui",
              "--json", repeat_json])
    with open(repeat_json) as stream:
        check(json.load(stream).get("figure_verified") is True, "branchbench_repeat did not verify its figure")
    os.remove(repeat_json)
    for edition in ("hires", "ticks"):
        run_tool("packaged branchbench_" + edition,
                 [sys.executable, os.path.join(TESTS, "e2e", "console_editions.py"), "redirect", edition,
                  os.path.join(folder, "branchbench_" + edition)])
    run_tool("packaged branchbench_gui",
             [sys.executable, os.path.join(TESTS, "e2e", "gui_edition.py"), "redirect",
              os.path.join(folder, "branchbench_gui")])
    check_manual(folder)
    check_completion(folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=sorted(KIND_PROGRAMS))
    parser.add_argument("package")
    parser.add_argument("--version", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--windres")
    parser.add_argument("--manifest")
    parser.add_argument("--built", action="append", default=[], help="the build's unstripped executable")
    parser.add_argument("--licence", action="append", default=[])
    parser.add_argument("--forbid", action="append", default=[])
    args = parser.parse_args()

    programs = KIND_PROGRAMS[args.kind]
    suffix = ".exe" if args.kind == "win32" else ""
    executables = [program + suffix for program in programs]
    stem = os.path.basename(args.package)
    for ending in (".zip", ".tar.gz"):
        if stem.endswith(ending):
            stem = stem[:-len(ending)]
    check(stem.startswith("branchbench-%s-" % args.version),
          "package %s is not named after version %s" % (stem, args.version))

    with tempfile.TemporaryDirectory() as scratch:
        top, files, modes = unpack(args.package, scratch)
        if top is None:
            return report()
        check(top == stem, "top folder %s, expected %s" % (top, stem))
        expected = sorted(executables + ["README.txt", "SHA256SUMS"] + args.licence + KIND_EXTRAS[args.kind])
        if not check(files == expected, "package holds %s, expected %s" % (files, expected)):
            return report()
        folder = os.path.join(scratch, top)
        for name in executables:
            mode = modes.get(top + "/" + name)
            if mode is not None:
                check(mode & stat.S_IXUSR and mode & stat.S_IXOTH, "%s is not executable (%o)" % (name, mode))
        check_checksums(folder, executables)
        check_readme(folder, args.kind, args.version, executables)
        check_no_build_paths(folder, files, sorted(set(os.path.normpath(p) for p in args.forbid)))
        if args.kind == "win32":
            check_windows_programs(folder, programs, args)
        else:
            check_native_programs(folder, programs, args)
    return report()


def report():
    # Each failure was told as it came.
    if not failures:
        print("package ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
