#!/usr/bin/env python3
"""Runs branchbench_figure and checks what it prints and writes.

usage: check_figure_tool.py TOOL [EMULATOR...]
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

SURFACE_BYTES = 1024 * 768 * 4
KNOWN_TOTALS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "figure",
                            "known_totals.h")


def known_fingerprint(edition):
    """The FNV-1a fingerprint of an edition's raw cells, as figure/known_totals.h states it."""
    with open(KNOWN_TOTALS) as f:
        text = f.read()
    match = re.search(r"constexpr uint64_t %s_cells_fingerprint = (0x[0-9A-Fa-f]+);" % edition, text)
    if not match:
        raise SystemExit("no %s fingerprint in %s" % (edition, KNOWN_TOTALS))
    return int(match.group(1), 16)


def fnv1a(data):
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def check_raw(path, edition, failures):
    """The raw cells an edition's figure was written as: their size and fingerprint."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != SURFACE_BYTES:
        failures.append(f"{edition}: raw file has {len(data)} bytes")
    elif fnv1a(data) != known_fingerprint(edition):
        failures.append(f"{edition}: raw file fingerprint {fnv1a(data):#x}")


def png_size_and_pixel(path, x, y):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2), "expected 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    rows = zlib.decompress(idat)
    stride = 1 + 3 * width
    # Undo the row filters up to row y.
    prev = bytearray(3 * width)
    for r in range(y + 1):
        line = bytearray(rows[r * stride + 1:(r + 1) * stride])
        kind = rows[r * stride]
        for i in range(len(line)):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        prev = line
    return width, height, tuple(prev[3 * x:3 * x + 3])


def main():
    tool = sys.argv[2:] + [sys.argv[1]]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "figure.raw")
        png = os.path.join(tmp, "figure.png")
        run = subprocess.run(tool + ["--raw", raw, "--png", png], capture_output=True, text=True)
        print(run.stdout)
        has_png = "no PNG support" not in run.stderr
        if not has_png:
            # A build without PNG support refuses --png before any work,
            # writing nothing; the raw cells are then asked for alone.
            if run.returncode != 2 or os.path.exists(raw) or os.path.exists(png):
                failures.append(f"--png without PNG support: exit status {run.returncode}, files written")
            run = subprocess.run(tool + ["--raw", raw], capture_output=True, text=True)
            print(run.stdout)
        if run.returncode != 0:
            failures.append(f"exit status {run.returncode}: {run.stderr}")
        if "all totals match" not in run.stdout:
            failures.append("totals do not match")
        check_raw(raw, "console", failures)
        if has_png:
            # Cell (40, 500) is the first one drawn, in 0xA0AF20; (0, 0) is never drawn.
            width, height, first = png_size_and_pixel(png, 40, 500)
            _, _, corner = png_size_and_pixel(png, 0, 0)
            if (width, height) != (1024, 768):
                failures.append(f"PNG is {width} x {height}")
            if first != (0xA0, 0xAF, 0x20) or corner != (0, 0, 0):
                failures.append(f"PNG pixels {first} {corner}")

            # Files that cannot be written: status 2 and the reason. A missing
            # folder is refused before the drawing; /dev/full fails inside the
            # encoder, which returns through libpng's error handler, after it.
            missing = os.path.join(tmp, "no such folder", "f.png")
            for path, message in ((missing, "cannot write " + missing + ": its folder: No such file or directory"),
                                  ("/dev/full", "cannot write /dev/full: No space left on device")):
                bad_png = subprocess.run(tool + ["--png", path], capture_output=True, text=True)
                if bad_png.returncode != 2 or message not in bad_png.stderr:
                    failures.append(f"--png {path}: exit status {bad_png.returncode}, stderr {bad_png.stderr!r}")
                if ("all totals match" in bad_png.stdout) != (path == "/dev/full"):
                    failures.append(f"--png {path}: totals {bad_png.stdout!r}")

        # The windowed figure's raw cells, without the element past the grid.
        gui = subprocess.run(tool + ["--edition", "gui", "--raw", raw], capture_output=True, text=True)
        if gui.returncode != 0 or "all totals match" not in gui.stdout:
            failures.append(f"windowed figure: exit status {gui.returncode}: {gui.stdout} {gui.stderr}")
        check_raw(raw, "gui", failures)

        bad = subprocess.run(tool + ["--edition", "nonsense"], capture_output=True, text=True)
        if bad.returncode != 2:
            failures.append(f"unknown edition gave exit status {bad.returncode}")

        # Command-line text in an error reaches the terminal escaped.
        for args in (["--edition", "\x1b[2Jgui"], ["\x1b]0;owned\x07"]):
            hostile = subprocess.run(tool + args, capture_output=True)
            if hostile.returncode != 2 or b"\x1b" in hostile.stderr or b"\\x1b" not in hostile.stderr:
                failures.append(f"{args!r}: exit status {hostile.returncode}, {hostile.stderr!r}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
