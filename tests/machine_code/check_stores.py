#!/usr/bin/env python3
"""Shows that a built program still stores into its drawing surface.

A compiler may delete stores into memory that nothing reads. This reads the
machine code of EXE and passes only when the surface symbol is in the
executable and some function of the plain (uncounted) drawing holds 32-bit
stores into it, made through a register that holds the surface's address or
one of its cells' addresses. Stores of the counted drawing, which the tools
and tests use, do not count: the timed drawing is the plain one.

usage: check_stores.py --objdump TOOL --nm TOOL [--program NAME] EXE

Which symbol to follow, and its size, come from PROGRAMS by the program's
name (EXE's file name without .exe unless --program names it). The one list
of programs that draw: the build's tests and the package check use it.

The windowed walk makes its first store whether or not the walk writes a
cell: into the cell, or for an empty walk into a scratch word in the
invocation's frame, the address chosen by a mask (xor, and, or) or a
conditional move between the two. A register that such a choice leaves
holding a cell's address or a frame address (lea from %esp or %rsp) is
followed as "selected", and a store through it is a store into the grid (the
one that every non-empty walk makes first); a store into the frame alone is
told apart and not counted. For such a program both kinds must be in the
plain drawing: the selected first stores and the walk's plain stores of its
later cells.
"""
import argparse
import os
import re
import subprocess
import sys

# program: (the symbol its cells are reached through, the bytes of its
# storage, whether the symbol holds a pointer to the cells rather than the
# cells themselves, whether its walks choose between a cell and a frame word)
PROGRAMS = {
    "branchbench_hires": ("figure_surface", 1024 * 768 * 4, False, False),
    "branchbench_ticks": ("figure_surface", 1024 * 768 * 4, False, False),
    "branchbench_figure": ("figure_surface", 1024 * 768 * 4, False, False),
    "branchbench_repeat": ("figure_surface", 1024 * 768 * 4, False, False),
    # The grid's cells are in the program heap, reached through its
    # descriptor: the element pointer, then the strides.
    "branchbench_gui": ("gui::figure_grid", 16, True, True),
}

HEADER = re.compile(r"^[0-9a-f]+ <(.+)>:$")
INSN = re.compile(r"^\s*[0-9a-f]+:\s+(\S+)\s*(.*?)\s*(#.*)?$")
MEMORY = re.compile(r"^(-?0x[0-9a-f]+)?\((%\w+)?(?:,(%\w+),(\d))?\)$")
STORES = {"mov", "movl", "movss", "movd"}
# Instructions that choose between two addresses, or mix one with a mask.
CHOICES = ("xor", "and", "or", "cmov")
FAMILIES = [("ax", "eax", "rax"), ("bx", "ebx", "rbx"), ("cx", "ecx", "rcx"), ("dx", "edx", "rdx"),
            ("si", "esi", "rsi"), ("di", "edi", "rdi"), ("bp", "ebp", "rbp"), ("sp", "esp", "rsp")]


def family(register):
    name = register.lstrip("%")
    for names in FAMILIES:
        if name in names:
            return names[-1]
    return re.sub(r"[dwb]$", "", name)  # r8d -> r8


def split_operands(text):
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current.strip())
    return parts


def symbol_range(nm, exe, name):
    out = subprocess.run([nm, "-C", "-S", exe], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        # address [size] type name, the name perhaps with spaces
        match = re.match(r"^([0-9a-f]+) (?:[0-9a-f]+ )?\w (.+)$", line)
        if match and match.group(2).lstrip("_") == name:
            return int(match.group(1), 16)
    return None


class Function:
    """Follows, in program order, which registers hold the surface's address
    (base), the address of one of its cells (cell), an address in the frame
    (scratch) or a choice between a cell's and a frame word's (selected), and
    lists the 32-bit stores made through them."""

    def __init__(self, name, low, high, symbol, holds_pointer):
        self.name, self.low, self.high, self.symbol = name, low, high, symbol
        self.holds_pointer = holds_pointer
        self.base, self.cell, self.scratch_held, self.selected = set(), set(), set(), set()
        self.stores, self.selected_stores, self.scratch_stores = [], [], []

    def inside(self, number):
        return number is not None and self.low <= int(number, 16) < self.high

    def kinds(self, register):
        """What a register may hold: a cell's address, a frame address, or both."""
        held = set()
        if register in self.cell or register in self.selected:
            held.add("cell")
        if register in self.scratch_held or register in self.selected:
            held.add("scratch")
        return held

    def hold(self, target, kinds):
        for group in (self.base, self.cell, self.scratch_held, self.selected):
            group.discard(target)
        if kinds == {"cell", "scratch"}:
            self.selected.add(target)
        elif kinds == {"cell"}:
            self.cell.add(target)
        elif kinds == {"scratch"}:
            self.scratch_held.add(target)
        elif kinds == {"base"}:
            self.base.add(target)

    def step(self, line):
        match = INSN.match(line)
        if not match:
            return
        mnemonic, operands, comment = match.group(1), split_operands(match.group(2)), match.group(3) or ""
        if not operands:
            return
        destination = operands[-1]
        source = operands[0] if len(operands) > 1 else ""
        memory = MEMORY.match(destination)
        if mnemonic in STORES and memory and len(operands) == 2:
            disp, base, index = memory.group(1), memory.group(2), memory.group(3)
            base = family(base) if base else None
            index = family(index) if index else None
            if (base in self.cell and not index) or (index and base in self.base) or \
               (index and self.inside(disp)):
                self.stores.append(line.strip())
            elif base in self.selected and not index:
                self.selected_stores.append(line.strip())
            elif base in self.scratch_held and not index:
                self.scratch_stores.append(line.strip())
            return
        if not destination.startswith("%") or (mnemonic == "xchg" and source == destination):
            return  # a store elsewhere, or padding that changes nothing
        target = family(destination)
        # What the target holds afterwards is judged from the registers as
        # they were before: lea (%rax,%rdi,4),%rax makes rax a cell address.
        if mnemonic.startswith(CHOICES) and source.startswith("%"):
            # A choice, or a mask applied: the target may hold what either held.
            kinds = self.kinds(target) | self.kinds(family(source))
            if kinds:
                self.hold(target, kinds)
                return
        holds = None
        refers = f"<{self.symbol}>" in comment or f"<_{self.symbol}>" in comment
        if mnemonic.startswith(("lea", "mov")):
            source_memory = MEMORY.match(source)
            immediate = source.startswith("$") and self.inside(source[1:])
            absolute = re.fullmatch(r"0x[0-9a-f]+", source) and self.inside(source)
            frame_address = (mnemonic.startswith("lea") and source_memory and not source_memory.group(3) and
                             source_memory.group(2) and family(source_memory.group(2)) == "rsp")
            if frame_address:
                holds = {"scratch"}
            elif refers or immediate or absolute or (mnemonic.startswith("lea") and source_memory and
                                                   not source_memory.group(3) and
                                                   self.inside(source_memory.group(1))):
                holds = {"base"}
            elif (self.holds_pointer and mnemonic.startswith("mov") and source_memory and
                  not source_memory.group(3) and source_memory.group(2) and
                  family(source_memory.group(2)) in self.base):
                # The element pointer, loaded through the descriptor's address.
                holds = {"base"}
            elif mnemonic.startswith("lea") and source_memory and source_memory.group(3):
                sb = family(source_memory.group(2)) if source_memory.group(2) else None
                si = family(source_memory.group(3))
                if sb in self.base or si in self.base or self.inside(source_memory.group(1)):
                    holds = {"cell"}
            elif mnemonic.startswith("mov") and source.startswith("%"):
                # A copy keeps what the source held.
                holds = self.kinds(family(source)) or None
        self.hold(target, holds or set())


def counted(name):
    """Whether a function belongs to the counted drawing."""
    return "CountTrace" in name or "_counted" in name


def program_of(exe):
    name = os.path.basename(exe)
    return name[:-4] if name.lower().endswith(".exe") else name


def check(objdump, nm, exe, program=None):
    """Prints what it found; returns 0 when the plain drawing stores into the surface."""
    program = program or program_of(exe)
    if program not in PROGRAMS:
        print(f"FAIL: {program} is not a program that draws ({', '.join(sorted(PROGRAMS))})")
        return 1
    symbol, size, holds_pointer, selects = PROGRAMS[program]
    address = symbol_range(nm, exe, symbol)
    if address is None:
        print(f"FAIL: {symbol} is not in {exe}")
        return 1
    print(f"{symbol} at {address:#x}")

    listing = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", exe],
                             capture_output=True, text=True, check=True).stdout
    found, function = [], None
    for line in listing.splitlines() + [""]:
        header = HEADER.match(line)
        if header or line == "":
            if function and (function.stores or function.selected_stores):
                found.append(function)
            function = Function(header.group(1), address, address + size, symbol,
                                holds_pointer) if header else None
        elif function:
            function.step(line)

    for function in found:
        parts = []
        if function.stores:
            parts.append(f"{len(function.stores)} stores into {symbol}, e.g. {function.stores[0]}")
        if function.selected_stores:
            parts.append(f"{len(function.selected_stores)} into a cell or a frame word, "
                         f"e.g. {function.selected_stores[0]}")
        if function.scratch_stores:
            parts.append(f"{len(function.scratch_stores)} through a frame address only (not counted)")
        print(f"{function.name}: {'; '.join(parts)}" + (" (counted drawing)" if counted(function.name) else ""))
    plain = [function for function in found if not counted(function.name)]
    failures = []
    if not [function for function in plain if function.stores]:
        failures.append(f"no function of the plain drawing stores into {symbol}")
    if selects and not [function for function in plain if function.selected_stores]:
        failures.append("no function of the plain drawing makes a walk's first store, into a cell or a frame word")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--program", help="the program's name, when the file is named otherwise")
    parser.add_argument("exe")
    args = parser.parse_args()
    return check(args.objdump, args.nm, args.exe, args.program)


if __name__ == "__main__":
    sys.exit(main())
