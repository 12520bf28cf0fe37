#!/usr/bin/env python3
"""The shipped 32-bit Windows executables' own renderers, run by pe_run:
natively, or under qemu-i386 when --qemu names it.

  check_shipped.py figure [--qemu Q] --loader L --figure-tool T --image EXE --edition console|gui
      The figure the executable draws must be byte for byte the one the native
      companion tool draws (branchbench_figure --raw).

  check_shipped.py refusals [--qemu Q] --loader L --console-image EXE --gui-image EXE
      Images the loader cannot map are refused with a message and status 2,
      never a crash; an import it does not supply ends the run with its name
      and status 3; an image it can map still draws.
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

CELL_BYTES = 1024 * 768 * 4


def run_loader(args, image, edition, output):
    runner = [args.qemu] if args.qemu else []
    return subprocess.run(runner + [args.loader, image, edition, output],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)


def check_figure(args):
    with tempfile.TemporaryDirectory() as scratch:
        shipped = os.path.join(scratch, "shipped.raw")
        native = os.path.join(scratch, "native.raw")
        result = run_loader(args, args.image, args.edition, shipped)
        if result.returncode != 0:
            print("pe_run failed with status %d: %s" % (result.returncode, result.stderr.decode(errors="replace")))
            return 1
        tool = subprocess.run([args.figure_tool, "--edition", args.edition, "--raw", native],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        if tool.returncode != 0:
            print("branchbench_figure failed:\n" + tool.stdout.decode(errors="replace"))
            return 1
        with open(shipped, "rb") as f:
            got = f.read()
        with open(native, "rb") as f:
            want = f.read()
    if len(want) != CELL_BYTES or len(got) != CELL_BYTES:
        print("sizes: shipped %d, native %d bytes, expected %d" % (len(got), len(want), CELL_BYTES))
        return 1
    if got != want:
        differing = [i for i in range(0, CELL_BYTES, 4) if got[i:i + 4] != want[i:i + 4]]
        first = differing[0] // 4
        print("%d cells differ; the first is (%d, %d): shipped %s, native %s" % (
            len(differing), first // 768, first % 768, got[4 * first:4 * first + 4].hex(),
            want[4 * first:4 * first + 4].hex()))
        return 1
    non_zero = sum(1 for i in range(0, CELL_BYTES, 4) if got[i:i + 4] != b"\0\0\0\0")
    print("%s draws the native figure: %d bytes identical, %d cells non-zero" % (
        os.path.basename(args.image), CELL_BYTES, non_zero))
    return 0


def pe_offsets(data):
    """Offsets of the COFF header, the optional header and the section table."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    coff = pe + 4
    optional_size = struct.unpack_from("<H", data, coff + 16)[0]
    return coff, coff + 20, coff + 20 + optional_size


def patched(data, edit):
    data = bytearray(data)
    edit(data)
    return bytes(data)


def set_machine(data):
    coff, _, _ = pe_offsets(data)
    struct.pack_into("<H", data, coff, 0x8664)


def overlap_sections(data):
    # The second section moved onto the first one's addresses.
    _, _, table = pe_offsets(data)
    first = struct.unpack_from("<I", data, table + 12)[0]
    struct.pack_into("<I", data, table + 40 + 12, first + 16)


def drop_symbols(data):
    coff, _, _ = pe_offsets(data)
    struct.pack_into("<II", data, coff + 8, 0, 0)


def section_past_file(data):
    _, _, table = pe_offsets(data)
    struct.pack_into("<I", data, table + 20, len(data))


def section_past_image(data):
    _, optional, table = pe_offsets(data)
    size = struct.unpack_from("<I", data, optional + 56)[0]
    struct.pack_into("<I", data, table + 12, size)


def check_refusals(args):
    with open(args.console_image, "rb") as f:
        console = f.read()
    cases = [
        ("another machine", patched(console, set_machine), "console", "not an image for 32-bit x86"),
        ("overlapping sections", patched(console, overlap_sections), "console", "overlapping sections"),
        ("no symbol table", patched(console, drop_symbols), "console", "symbol missing"),
        ("symbols of the other edition", console, "gui", "symbol missing"),
        ("section data past the file", patched(console, section_past_file), "console", "outside the file"),
        ("section past the image", patched(console, section_past_image), "console", "outside the image"),
        ("truncated headers", console[:300], "console", "truncated"),
        ("not an executable", b"#!/bin/sh\necho hello\n" * 10, "console", "not a PE image"),
        ("empty file", b"", "console", "not a PE image"),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        output = os.path.join(scratch, "out.raw")
        for what, data, edition, message in cases:
            image = os.path.join(scratch, "image.exe")
            with open(image, "wb") as f:
                f.write(data)
            result = run_loader(args, image, edition, output)
            err = result.stderr.decode(errors="replace")
            if result.returncode != 2 or message not in err or os.path.exists(output):
                print("FAIL %s: status %d, message %r (expected status 2 and %r, no output)" % (
                    what, result.returncode, err.strip(), message))
                failures += 1
            else:
                print("ok   %s: %s" % (what, err.strip()))
        # An import the loader does not supply, called by the image: its name
        # is reported and the run ends with status 3. (The grid creation's
        # HeapAlloc renamed in the windowed image's import table.)
        with open(args.gui_image, "rb") as f:
            gui = f.read()
        if gui.count(b"HeapAlloc\0") != 1:
            print("FAIL the windowed image does not import HeapAlloc once by name")
            failures += 1
        else:
            image = os.path.join(scratch, "image.exe")
            with open(image, "wb") as f:
                f.write(gui.replace(b"HeapAlloc\0", b"HeapAllox\0"))
            result = run_loader(args, image, "gui", output)
            err = result.stderr.decode(errors="replace")
            if result.returncode != 3 or "HeapAllox, which the loader does not supply" not in err:
                print("FAIL unsupplied import: status %d, message %r" % (result.returncode, err.strip()))
                failures += 1
            else:
                print("ok   unsupplied import: %s" % err.strip())
            if os.path.exists(output):
                os.remove(output)
        # The images themselves are accepted.
        for image, edition in ((args.console_image, "console"), (args.gui_image, "gui")):
            result = run_loader(args, image, edition, output)
            if result.returncode != 0 or os.path.getsize(output) != CELL_BYTES:
                print("FAIL %s as %s: status %d %s" % (image, edition, result.returncode,
                                                       result.stderr.decode(errors="replace")))
                failures += 1
            os.remove(output)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["figure", "refusals"])
    parser.add_argument("--qemu")
    parser.add_argument("--loader", required=True)
    parser.add_argument("--figure-tool")
    parser.add_argument("--image")
    parser.add_argument("--edition", choices=["console", "gui"])
    parser.add_argument("--console-image")
    parser.add_argument("--gui-image")
    args = parser.parse_args()
    return check_figure(args) if args.mode == "figure" else check_refusals(args)


if __name__ == "__main__":
    sys.exit(main())
