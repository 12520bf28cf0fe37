#!/usr/bin/env python3
"""Shows that a built program still stores into its drawing surface.

A compiler may delete stores into memory that nothing reads. This reads the
machine code of EXE and passes only when the surface symbol is in the
executable and some function holds 32-bit stores into it, made through a
register that holds the surface's address or one of its cells' addresses.

usage: check_stores.py --objdump TOOL --nm TOOL --symbol NAME EXE
"""
import argparse
import re
import subprocess
import sys

HEADER = re.compile(r"^[0-9a-f]+ <(.+)>:$")
INSN = re.compile(r"^\s*[0-9a-f]+:\s+(\S+)\s*(.*?)\s*(#.*)?$")
MEMORY = re.compile(r"^(-?0x[0-9a-f]+)?\((%\w+)?(?:,(%\w+),(\d))?\)$")
STORES = {"mov", "movl", "movss", "movd"}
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
        parts = line.split()
        if parts and parts[-1].lstrip("_") == name:
            return int(parts[0], 16)
    return None


class Function:
    """Follows, in program order, which registers hold the surface's address
    (base) or the address of one of its cells (cell), and counts the 32-bit
    stores made through them."""

    def __init__(self, name, low, high, symbol):
        self.name, self.low, self.high, self.symbol = name, low, high, symbol
        self.base, self.cell, self.stores = set(), set(), []

    def inside(self, number):
        return number is not None and self.low <= int(number, 16) < self.high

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
            return
        if not destination.startswith("%"):
            return
        target = family(destination)
        self.base.discard(target)
        self.cell.discard(target)
        refers = f"<{self.symbol}>" in comment or f"<_{self.symbol}>" in comment
        if mnemonic.startswith(("lea", "mov")):
            source_memory = MEMORY.match(source)
            immediate = source.startswith("$") and self.inside(source[1:])
            absolute = re.fullmatch(r"0x[0-9a-f]+", source) and self.inside(source)
            if refers or immediate or absolute or (mnemonic.startswith("lea") and source_memory and
                                      not source_memory.group(3) and self.inside(source_memory.group(1))):
                self.base.add(target)
            elif mnemonic.startswith("lea") and source_memory and source_memory.group(3):
                sb = family(source_memory.group(2)) if source_memory.group(2) else None
                si = family(source_memory.group(3))
                if sb in self.base or si in self.base or self.inside(source_memory.group(1)):
                    self.cell.add(target)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--symbol", required=True)
    parser.add_argument("--size", type=lambda text: int(text, 0), default=1024 * 768 * 4,
                        help="bytes of the symbol's storage")
    parser.add_argument("exe")
    args = parser.parse_args()

    address = symbol_range(args.nm, args.exe, args.symbol)
    if address is None:
        print(f"FAIL: {args.symbol} is not in {args.exe}")
        return 1
    print(f"{args.symbol} at {address:#x}")

    listing = subprocess.run([args.objdump, "-d", "-C", "--no-show-raw-insn", args.exe],
                             capture_output=True, text=True, check=True).stdout
    found, function = [], None
    for line in listing.splitlines() + [""]:
        header = HEADER.match(line)
        if header or line == "":
            if function and function.stores:
                found.append(function)
            function = Function(header.group(1), address, address + args.size, args.symbol) if header else None
        elif function:
            function.step(line)

    if not found:
        print(f"FAIL: no function stores into {args.symbol}")
        return 1
    for function in found:
        print(f"{function.name}: {len(function.stores)} stores into {args.symbol}, e.g. {function.stores[0]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
