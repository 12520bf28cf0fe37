#!/usr/bin/env python3
"""Shows that a 32-bit program's recursive drawing does not realign its stack.

The Windows ABI promises a 32-bit callee only a 4-byte-aligned stack, and a
function that keeps 16-byte vectors there then realigns it in every call
(and $0xfffffff0,%esp), which the recursive generator cannot afford. The
renderers are built to assume 16-byte alignment within, and their entry
points realign what a caller hands them. This reads the machine code of EXE
and passes only when every function of the recursive body (grow_drawn,
grow_last_child, in every drawing, counted or plain) is there and none of
them changes %esp by an and, and every entry point named for the program
does realign.

usage: check_stack.py --objdump TOOL [--program NAME] EXE
"""
import argparse
import os
import re
import subprocess
import sys

# program: the entry points of the renderers it links (demangled).
CONSOLE = "grow_branch(Vec2f, Vec2f)"
GUI = "gui::grow_branch(Vec2f, Vec2f)"
PROGRAMS = {
    "branchbench_hires": [CONSOLE],
    "branchbench_ticks": [CONSOLE],
    "branchbench_gui": [GUI],
}
BODY = re.compile(r"::(grow_drawn|grow_last_child)<")
HEADER = re.compile(r"^[0-9a-f]+ <(.+)>:$")
REALIGN = re.compile(r"\band[lw]?\s+\$(0x[0-9a-f]+|-\d+),%esp\b")


def functions(objdump, exe):
    """Each function's name and its instructions."""
    listing = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", exe],
                             capture_output=True, text=True, check=True).stdout
    found, name = {}, None
    for line in listing.splitlines():
        header = HEADER.match(line)
        if header:
            name = header.group(1)
            found.setdefault(name, [])
        elif name and line.strip():
            found[name].append(line.strip())
    return found


def program_of(exe):
    name = os.path.basename(exe)
    return name[:-4] if name.lower().endswith(".exe") else name


def check(objdump, exe, program):
    if program not in PROGRAMS:
        print(f"FAIL: {program} is not a program that draws ({', '.join(sorted(PROGRAMS))})")
        return 1
    code = functions(objdump, exe)
    failures = []
    body = [name for name in code if BODY.search(name)]
    if not body:
        failures.append("no function of the recursive body (grow_drawn, grow_last_child) found")
    for name in body:
        realigning = [line for line in code[name] if REALIGN.search(line)]
        if realigning:
            failures.append(f"{name} realigns the stack: {realigning[0]}")
    for entry in PROGRAMS[program]:
        if entry not in code:
            failures.append(f"entry point {entry} not found")
        elif not any(REALIGN.search(line) for line in code[entry]):
            failures.append(f"entry point {entry} does not realign the stack it is called on")
        else:
            print(f"{entry}: realigns the stack")
    print(f"{len(body)} functions of the recursive body read")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--program", help="the program's name, when the file is named otherwise")
    parser.add_argument("exe")
    args = parser.parse_args()
    return check(args.objdump, args.exe, args.program or program_of(args.exe))


if __name__ == "__main__":
    sys.exit(main())
