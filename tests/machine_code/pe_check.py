#!/usr/bin/env python3
"""Checks a Windows executable of ours as it was built: file format, subsystem,
stack sizes, the DLLs it imports and, for the windowed edition, its
application manifest. The one PE checker: the build's tests and the package
check both run it, and PROGRAMS below is the one list of what each program
may be.

usage: pe_check.py --objdump TOOL --architecture x86|amd64 [--windres TOOL]
                   [--program NAME] [--stripped] [--same-image BUILT] EXE

The program's name is EXE's file name without .exe unless --program names it.
The manifest is read with --windres; without it the manifest is not checked,
and a program that needs one fails.

--stripped: EXE carries no debug section and no symbol table, as shipped.
--same-image BUILT: EXE is BUILT with only debug sections and symbols taken
out: the same headers that loading reads and every other section with the
same address, size, flags and bytes. The checks that need symbols read
BUILT; this shows that what they read is what EXE loads.
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# The DLLs every Windows system has: the system's own and the C run-time
# library that ships with it. Nothing else may be needed to run a deliverable.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll"}

# program: (subsystem, stack reserve and commit or None, DLLs it may import,
#           whether it carries the application manifest)
PROGRAMS = {
    "branchbench_hires": ("console", 0x100000, SYSTEM_DLLS, False),
    "branchbench_ticks": ("console", 0x100000, SYSTEM_DLLS, False),
    "branchbench_gui": ("windows", None, SYSTEM_DLLS, True),
    "branchbench_repeat": ("console", None, SYSTEM_DLLS, False),
}

SUBSYSTEMS = {"windows": 2, "console": 3}
FORMATS = {"x86": "pei-i386", "amd64": "pei-x86-64"}
ASSEMBLY = "{urn:schemas-microsoft-com:asm.v1}"


def run(command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def program_of(exe):
    name = os.path.basename(exe)
    return name[:-4] if name.lower().endswith(".exe") else name


def check_headers(objdump, exe, architecture, subsystem, stack, dlls, failures):
    headers = run([objdump, "-p", exe])

    def field(name):
        match = re.search(rf"^{name}\s+([0-9a-fA-F]+)", headers, re.M)
        return int(match.group(1), 16) if match else None

    match = re.search(r"file format (\S+)", headers)
    found_format = match.group(1) if match else "?"
    if found_format != FORMATS[architecture]:
        failures.append(f"file format {found_format}, expected {FORMATS[architecture]}")
    if field("Subsystem") != SUBSYSTEMS[subsystem]:
        failures.append(f"subsystem {field('Subsystem')}, expected {SUBSYSTEMS[subsystem]} ({subsystem})")
    if stack is not None:
        for name in ("SizeOfStackReserve", "SizeOfStackCommit"):
            if field(name) != stack:
                failures.append(f"{name} {field(name)}, expected {stack}")
    imported = [name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)]
    if not imported:
        failures.append("no imported DLL found")
    for dll in imported:
        if dll not in dlls:
            failures.append(f"imports {dll}, which is not among {sorted(dlls)}")
    print(f"{exe}: {found_format}, subsystem {field('Subsystem')}, "
          f"stack {field('SizeOfStackReserve')}/{field('SizeOfStackCommit')}, imports {imported}")


def check_manifest(windres, exe, architecture, failures):
    """Exactly one application manifest: resource type 24, identifier 1,
    language 1033, depending on Microsoft.Windows.Common-Controls 6.0.0.0 for
    the executable's architecture."""
    try:
        script = run([windres, "-i", exe, "-O", "rc"])
    except subprocess.CalledProcessError:
        failures.append("no resources could be read")
        return
    # Each resource: "name type", then its data. A LANGUAGE statement holds
    # for the resources after it: windres writes one only where it changes.
    resources, language = [], ("0", "0")
    for found in re.finditer(r"^LANGUAGE (\d+), (\d+)$|^(\S+) (\d+)[^\n]*\nBEGIN\n(.*?)\nEND$",
                             script, re.M | re.S):
        if found.group(1):
            language = found.group(1, 2)
        else:
            resources.append(language + found.group(3, 4, 5))
    manifests = [r for r in resources if r[3] == "24"]
    if len(manifests) != 1:
        failures.append("expected one manifest resource, found %d" % len(manifests))
        return
    primary, sub, name, _, body = manifests[0]
    if name != "1":
        failures.append("manifest identifier is %s, not 1" % name)
    language = int(primary) | int(sub) << 10
    if language != 1033:
        failures.append("manifest language is %d, not 1033" % language)
    text = "".join(re.findall(r'^\s*"(.*)"\s*$', body, re.M))
    text = text.replace('""', '"').replace("\\n", "\n").replace("\\r", "\r").replace("\\t", "\t")
    try:
        root = ElementTree.fromstring(text.encode())
    except ElementTree.ParseError as error:
        failures.append("manifest is not XML: %s" % error)
        return
    dependencies = root.findall(".//%sdependentAssembly/%sassemblyIdentity" % (ASSEMBLY, ASSEMBLY))
    wanted = [d for d in dependencies if d.get("name") == "Microsoft.Windows.Common-Controls"]
    if len(wanted) != 1:
        failures.append("no dependency on Microsoft.Windows.Common-Controls")
    for d in wanted:
        expected = {"version": "6.0.0.0", "processorArchitecture": architecture, "type": "win32"}
        for key, value in expected.items():
            if d.get(key) != value:
                failures.append("Common-Controls %s %s, expected %s" % (key, d.get(key), value))


def read_image(path):
    """The parts of a PE file that loading reads: the optional header's
    fields and data directories, and the sections by name with their
    address, size, flags and bytes; and the COFF symbol table's place."""
    with open(path, "rb") as f:
        data = f.read()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        return None
    _, sections, _, symbols, symbol_count, optional_size, _ = struct.unpack_from("<HHIIIHH", data, header + 4)
    optional = header + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    # Everything of the optional header, the data directories included, but
    # SizeOfImage, SizeOfHeaders and CheckSum (offsets 56 to 67 in PE32 and
    # PE32+), which fewer section headers and a removed debug section change.
    fields = data[optional:optional + 56] + data[optional + 68:optional + optional_size]
    strings = symbols + 18 * symbol_count
    table = {}
    for index in range(sections):
        at = optional + optional_size + 40 * index
        raw_name = data[at:at + 8].rstrip(b"\0")
        if raw_name.startswith(b"/") and symbols:
            offset = strings + int(raw_name[1:])
            raw_name = data[offset:data.index(b"\0", offset)]
        virtual_size, address, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
        flags = struct.unpack_from("<I", data, at + 36)[0]
        content = data[raw_at:raw_at + min(raw_size, virtual_size)] if raw_at else b""
        table[raw_name.decode("latin-1")] = (address, virtual_size, flags, content)
    return {"magic": magic, "fields": fields, "sections": table, "symbols": (symbols, symbol_count)}


def is_debug(name):
    return name.startswith(".debug") or name.startswith(".zdebug")


def check_stripped(image, failures):
    debug = sorted(name for name in image["sections"] if is_debug(name))
    if debug:
        failures.append("debug sections %s" % debug)
    if image["symbols"][1]:
        failures.append("a symbol table of %d entries" % image["symbols"][1])


def check_same_image(image, built, failures):
    if image["fields"] != built["fields"]:
        failures.append("the optional header differs from the built file's")
    extra = sorted(set(built["sections"]) - set(image["sections"]))
    if any(not is_debug(name) for name in extra):
        failures.append("sections %s of the built file are missing" % extra)
    for name, section in image["sections"].items():
        twin = built["sections"].get(name)
        if twin is None:
            failures.append("section %s is not in the built file" % name)
        elif twin[:3] != section[:3]:
            failures.append("section %s: address, size or flags %s, built %s" % (
                name, [hex(v) for v in section[:3]], [hex(v) for v in twin[:3]]))
        elif twin[3] != section[3]:
            failures.append("section %s: its bytes differ from the built file's" % name)
    print("%s loaded sections identical to the built file's: %s" % (
        "not all" if failures else "all", ", ".join(sorted(image["sections"]))))


def check(objdump, exe, architecture, windres=None, program=None, stripped=False, same_image=None):
    """Prints what it found and every failure; returns 0 when there is none."""
    program = program or program_of(exe)
    failures = []
    if stripped or same_image:
        image = read_image(exe)
        built = read_image(same_image) if same_image else None
        if image is None or (same_image and built is None):
            failures.append("not a PE image")
        else:
            if stripped:
                check_stripped(image, failures)
            if same_image:
                check_same_image(image, built, failures)
    if program not in PROGRAMS:
        failures.append(f"{program} is not one of the Windows programs ({', '.join(sorted(PROGRAMS))})")
    else:
        subsystem, stack, dlls, manifest = PROGRAMS[program]
        check_headers(objdump, exe, architecture, subsystem, stack, dlls, failures)
        if manifest:
            if windres:
                check_manifest(windres, exe, architecture, failures)
            else:
                failures.append("the manifest needs --windres to be read")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--architecture", required=True, choices=sorted(FORMATS))
    parser.add_argument("--windres")
    parser.add_argument("--program", help="the program's name, when the file is named otherwise")
    parser.add_argument("--stripped", action="store_true", help="no debug sections, no symbol table")
    parser.add_argument("--same-image", metavar="BUILT", help="loads what BUILT loads")
    parser.add_argument("exe")
    args = parser.parse_args()
    return check(args.objdump, args.exe, args.architecture, args.windres, args.program, args.stripped,
                 args.same_image)


if __name__ == "__main__":
    sys.exit(main())
