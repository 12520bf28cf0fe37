#!/usr/bin/env python3
"""Checks the headers of a Windows executable: file format, subsystem, stack
sizes and that it imports nothing but system DLLs.

usage: check_pe.py --objdump TOOL --format pei-i386 --subsystem console|windows
                   [--stack BYTES] EXE
"""
import argparse
import re
import subprocess
import sys

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll"}
SUBSYSTEMS = {"windows": 2, "console": 3}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--format", required=True)
    parser.add_argument("--subsystem", required=True, choices=sorted(SUBSYSTEMS))
    parser.add_argument("--stack", type=lambda text: int(text, 0))
    parser.add_argument("exe")
    args = parser.parse_args()

    headers = subprocess.run([args.objdump, "-p", args.exe], capture_output=True, text=True,
                             check=True).stdout
    failures = []

    def field(name):
        match = re.search(rf"^{name}\s+([0-9a-fA-F]+)", headers, re.M)
        return int(match.group(1), 16) if match else None

    match = re.search(r"file format (\S+)", headers)
    if not match or match.group(1) != args.format:
        failures.append(f"file format {match.group(1) if match else '?'}, expected {args.format}")
    if field("Subsystem") != SUBSYSTEMS[args.subsystem]:
        failures.append(f"subsystem {field('Subsystem')}, expected {SUBSYSTEMS[args.subsystem]}")
    if args.stack is not None:
        for name in ("SizeOfStackReserve", "SizeOfStackCommit"):
            if field(name) != args.stack:
                failures.append(f"{name} {field(name)}, expected {args.stack}")
    dlls = re.findall(r"DLL Name: (\S+)", headers)
    foreign = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
    if foreign or not dlls:
        failures.append(f"imports {dlls}")

    print(f"{args.exe}: {match.group(1) if match else '?'}, subsystem {field('Subsystem')}, "
          f"stack {field('SizeOfStackReserve')}/{field('SizeOfStackCommit')}, imports {dlls}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
