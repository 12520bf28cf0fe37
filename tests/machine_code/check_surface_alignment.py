#!/usr/bin/env python3
"""Shows that a built program's surface can start on a large page: the symbol
lies on a multiple of ALIGN, and the loadable segment holding it asks the
loader for at least that alignment, so the address stays aligned wherever
the program is loaded. With --alone, no other data object lies in the large
pages that the surface reaches into: one written at start-up would give
that whole page small pages.

usage: check_surface_alignment.py --nm TOOL --symbol NAME --align BYTES [--alone] EXE
"""
import argparse
import struct
import subprocess
import sys

PT_LOAD = 1


def load_segments(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF":
        raise SystemExit(f"{path}: not an ELF file")
    wide = data[4] == 2
    end = "<" if data[5] == 1 else ">"
    if wide:
        phoff, = struct.unpack_from(end + "Q", data, 0x20)
        phentsize, phnum = struct.unpack_from(end + "HH", data, 0x36)
    else:
        phoff, = struct.unpack_from(end + "I", data, 0x1C)
        phentsize, phnum = struct.unpack_from(end + "HH", data, 0x2A)
    segments = []
    for i in range(phnum):
        at = phoff + i * phentsize
        if wide:
            kind, _, _, vaddr, _, _, memsz, align = struct.unpack_from(end + "IIQQQQQQ", data, at)
        else:
            kind, _, vaddr, _, _, memsz, _, align = struct.unpack_from(end + "IIIIIIII", data, at)
        if kind == PT_LOAD:
            segments.append((vaddr, memsz, align))
    return segments


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--symbol", required=True)
    parser.add_argument("--align", type=int, required=True)
    parser.add_argument("--alone", action="store_true")
    parser.add_argument("exe")
    args = parser.parse_args()

    out = subprocess.run([args.nm, "-C", args.exe], capture_output=True, text=True, check=True).stdout
    addresses = [int(line.split()[0], 16) for line in out.splitlines()
                 if line.split() and line.split()[-1] == args.symbol and len(line.split()) == 3]
    if len(addresses) != 1:
        print(f"{args.exe}: {args.symbol} found {len(addresses)} times")
        return 1
    address = addresses[0]
    failures = []
    if address % args.align:
        failures.append(f"{args.symbol} at {address:#x} is not a multiple of {args.align:#x}")
    holding = [s for s in load_segments(args.exe) if s[0] <= address < s[0] + s[1]]
    if not holding:
        failures.append(f"no loadable segment holds {address:#x}")
    elif holding[0][2] < args.align:
        failures.append(f"the segment at {holding[0][0]:#x} asks only for {holding[0][2]:#x} alignment")
    if args.alone:
        sized = subprocess.run([args.nm, "-C", "-S", args.exe], capture_output=True, text=True,
                               check=True).stdout
        objects = []  # (address, size, name) of data objects
        for line in sized.splitlines():
            fields = line.split(maxsplit=3)
            if len(fields) == 4 and fields[2] in "bBdD":
                objects.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
        size = [o[1] for o in objects if o[2] == args.symbol and o[0] == address]
        if len(size) != 1:
            failures.append(f"no size for {args.symbol}")
        else:
            pages_end = (address + size[0] + args.align - 1) // args.align * args.align
            for at, length, name in objects:
                if name != args.symbol and at < pages_end and at + length > address:
                    failures.append(f"{name} at {at:#x} shares the surface's large pages")
    for failure in failures:
        print(f"{args.exe}: {failure}")
    if not failures:
        print(f"{args.exe}: {args.symbol} at {address:#x}, segment alignment {holding[0][2]:#x}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
