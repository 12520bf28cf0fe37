#!/usr/bin/env python3
"""Shows that a built edition's timed interval holds only the drawing.

Reads the machine code of EXE: the edition's interval function must call
exactly its clock, the renderer's grow_branch and its clock again, in that
order, and nothing else (no call or jump out of it to anything else); and
the program must call grow_branch nowhere but there.

usage: check_interval.py --objdump TOOL --nm TOOL [--program NAME] EXE

The interval function and the calls it must make come from PROGRAMS by the
program's name (EXE's file name without .exe unless --program names it).
"""
import argparse
import os
import re
import subprocess
import sys

# program: (its interval function, the calls that function makes, in order)
PROGRAMS = {
    "branchbench_hires": ("hires_timed_drawing()", ["clock_seconds()", "grow_branch(Vec2f, Vec2f)", "clock_seconds()"]),
    "branchbench_ticks": ("ticks_timed_drawing()", ["GetTickCount", "grow_branch(Vec2f, Vec2f)", "GetTickCount"]),
    "branchbench_gui": ("gui::timed_drawing(gui::RunState*)",
                        ["GetTickCount", "gui::grow_branch(Vec2f, Vec2f)", "GetTickCount"]),
}

HEADER = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSN = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*?)\s*$")
DIRECT = re.compile(r"^([0-9a-f]+) <(.+?)(?:\+0x[0-9a-f]+)?>$")
ABSOLUTE = re.compile(r"^\*?(?:%ds:)?(0x[0-9a-f]+)(?:\s*<.*>)?$")
REGISTER = re.compile(r"^\*(%\w+)$")
RIP = re.compile(r"^\*0x([0-9a-f]+)\(%rip\)\s*#\s*([0-9a-f]+)")


def plain_name(name):
    """A symbol as the checks name it: without the import prefix, the
    leading underscore of 32-bit Windows or the stdcall size."""
    name = re.sub(r"^_*imp_+", "", name)
    name = re.sub(r"@\d+$", "", name)
    if name.startswith("_") and not name.startswith("_Z"):
        name = name[1:]
    return re.sub(r"\(\)$", "", name) if name.startswith("GetTickCount") else name


def symbol_addresses(nm, exe):
    """{address: name} of every symbol, demangled."""
    out = subprocess.run([nm, "-C", exe], check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        defined = re.match(r"^([0-9a-f]+) \S (.+)$", line)
        # Section names (.idata$5, .text) share addresses with the symbols.
        if defined and not defined.group(2).startswith("."):
            table.setdefault(int(defined.group(1), 16), defined.group(2))
    return table


def functions(objdump, exe):
    """{name: (start, [(address, mnemonic, operands)])} from the disassembly."""
    out = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", exe], check=True, capture_output=True,
                         text=True).stdout
    found, current = {}, None
    for line in out.splitlines():
        header = HEADER.match(line)
        if header:
            current = header.group(2)
            found[current] = (int(header.group(1), 16), [])
            continue
        insn = INSN.match(line)
        if insn and current is not None:
            found[current][1].append((int(insn.group(1), 16), insn.group(2), insn.group(3)))
    return found


def call_target(operands, loaded, symbols):
    """The name a call or jump goes to, or None when it cannot be told."""
    direct = DIRECT.match(operands)
    if direct:
        return direct.group(2)
    rip = RIP.match(operands)
    if rip:
        return symbols.get(int(rip.group(2), 16))
    absolute = ABSOLUTE.match(operands)
    if absolute and operands.startswith("*"):
        return symbols.get(int(absolute.group(1), 16))
    register = REGISTER.match(operands)
    if register and register.group(1) in loaded:
        return symbols.get(loaded[register.group(1)])
    return None


def outgoing(body, start, end, symbols):
    """The calls and the jumps out of [start, end), in order, as names."""
    loaded, names = {}, []
    for address, mnemonic, operands in body:
        # An import's address loaded once and called through a register.
        plain, _, comment = operands.partition("#")
        if mnemonic.startswith("mov") and "," in plain:
            source, target = [p.strip() for p in plain.rsplit(",", 1)]
            absolute = ABSOLUTE.match(source) if source else None
            pointed = re.match(r"\s*([0-9a-f]+)", comment)
            if source.endswith("(%rip)") and pointed:
                loaded[target] = int(pointed.group(1), 16)
            elif absolute and not source.startswith("$"):
                loaded[target] = int(absolute.group(1), 16)
            else:
                loaded.pop(target, None)
        if mnemonic.startswith("call"):
            names.append(call_target(operands, loaded, symbols))
        elif mnemonic.startswith("j"):
            direct = DIRECT.match(operands)
            if direct is None:
                names.append(call_target(operands, loaded, symbols))
            elif not start <= int(direct.group(1), 16) < end:
                names.append(direct.group(2))
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--program")
    parser.add_argument("exe")
    args = parser.parse_args()
    program = args.program or re.sub(r"\.exe$", "", os.path.basename(args.exe))
    interval, expected = PROGRAMS[program]

    found = functions(args.objdump, args.exe)
    if interval not in found:
        print(f"FAIL: {program}: no function {interval} in {args.exe}")
        return 1
    symbols = symbol_addresses(args.nm, args.exe)
    starts = sorted(start for start, _ in found.values())
    start, body = found[interval]
    end = next((s for s in starts if s > start), float("inf"))
    calls = [plain_name(n) if n else "(unknown)" for n in outgoing(body, start, end, symbols)]
    failures = []
    if calls != expected:
        failures.append(f"{interval} calls {calls}, expected {expected}")

    renderer = expected[1]
    # The renderer calls itself; nothing else but the interval may call it.
    elsewhere = sorted(name for name, (_, b) in found.items() if name not in (interval, renderer) and
                       any(m.startswith(("call", "j")) and f"<{renderer}" in o for _, m, o in b))
    if elsewhere:
        failures.append(f"{renderer} is also called from {elsewhere}")

    for failure in failures:
        print(f"FAIL: {program}: {failure}")
    if failures:
        return 1
    print(f"ok: {program}: {interval} calls {calls}, and nothing else draws")
    return 0


if __name__ == "__main__":
    sys.exit(main())
