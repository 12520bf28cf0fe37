#!/usr/bin/env python3
"""The compile flags a user gives with -D reach the renderer, the arithmetic
flags a toolchain needs stay, and flags that change floating-point results
are refused at configure time.

usage: check_build_flags.py SOURCE_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.abspath(sys.argv[1])
WIN32 = os.path.join(SOURCE, "cmake", "i686-w64-mingw32.cmake")
I386 = os.path.join(SOURCE, "cmake", "i386-linux.cmake")

CASES = [
    # toolchain, -D arguments, the renderer's last -O level, flags it must have
    (None, [], "-O2", []),
    (None, ["-DCMAKE_CXX_FLAGS=-O1"], "-O1", []),
    (None, ["-DCMAKE_CXX_FLAGS_RELEASE=-O1"], "-O1", []),
    (None, ["-DCMAKE_CXX_FLAGS=-O3 -g"], "-O3", ["-g"]),
    # CMake's own default, given by the user, is the user's.
    (None, ["-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG"], "-O3", ["-DNDEBUG"]),
    (None, ["-DCMAKE_BUILD_TYPE=None", "-DCMAKE_CXX_FLAGS=-O1"], "-O1", []),
    (WIN32, ["-DCMAKE_CXX_FLAGS=-O1", "-DCMAKE_C_FLAGS=-O1"], "-O1", ["-msse2", "-mfpmath=sse"]),
    (WIN32, ["-DCMAKE_CXX_FLAGS=-mfpmath=sse,387"], "-O2", ["-msse2", "-mfpmath=sse"]),
    (I386, ["-DCMAKE_CXX_FLAGS=-O1", "-DCMAKE_C_FLAGS=-O1"], "-O1", ["-m32", "-msse2", "-mfpmath=sse", "-fno-pie"]),
]
REFUSED = ["-ffast-math", "-Ofast", "-mfpmath=387", "-funsafe-math-optimizations"]

failures = []


def configure(folder, toolchain, args):
    command = ["cmake", "-S", SOURCE, "-B", folder, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
               "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"] + args
    if toolchain:
        command.append("-DCMAKE_TOOLCHAIN_FILE=" + toolchain)
    return subprocess.run(command, capture_output=True, text=True)


def renderer_flags(folder):
    with open(os.path.join(folder, "compile_commands.json")) as f:
        for entry in json.load(f):
            if entry["file"].endswith(os.path.join("figure", "figure.cpp")):
                return entry["command"].split()
    return []


def toolchain_usable(toolchain):
    if toolchain == WIN32:
        return shutil.which("i686-w64-mingw32-g++-posix") is not None
    if toolchain == I386:
        return subprocess.run(["sh", "-c", "echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null"],
                              capture_output=True).returncode == 0
    return True


def main():
    with tempfile.TemporaryDirectory() as scratch:
        for n, (toolchain, args, level, wanted) in enumerate(CASES):
            what = f"{os.path.basename(toolchain or 'native')} {args}"
            if not toolchain_usable(toolchain):
                print(f"skipped, no compiler: {what}")
                continue
            folder = os.path.join(scratch, str(n))
            result = configure(folder, toolchain, args)
            if result.returncode != 0:
                failures.append(f"{what}: configure failed: {result.stderr[-600:]}")
                continue
            flags = renderer_flags(folder)
            levels = [f for f in flags if f.startswith("-O")]
            if not levels or levels[-1] != level:
                failures.append(f"{what}: the renderer's levels {levels}, the last should be {level}")
            # Required flags come after every user flag, so that they win.
            for flag in wanted:
                if flag not in flags:
                    failures.append(f"{what}: {flag} missing from {flags}")
            math = [f for f in flags if f.startswith("-mfpmath=")]
            if math and math[-1] != "-mfpmath=sse":
                failures.append(f"{what}: the last -mfpmath is not the required one: {flags}")
        # A folder configured before, given the build type's flags later.
        folder = os.path.join(scratch, "again")
        for args, level in (([], "-O2"), (["-DCMAKE_CXX_FLAGS_RELEASE=-O1"], "-O1"), ([], "-O1")):
            result = configure(folder, None, args)
            levels = [f for f in renderer_flags(folder) if f.startswith("-O")]
            if result.returncode != 0 or levels[-1:] != [level]:
                failures.append(f"configured again with {args}: {result.returncode} levels {levels}, not {level}")
        for flag in REFUSED:
            result = configure(os.path.join(scratch, "refused"), None, ["-DCMAKE_CXX_FLAGS=-O1 " + flag])
            if result.returncode == 0 or flag not in result.stderr or "floating-point" not in result.stderr:
                failures.append(f"{flag}: not refused at configure time: {result.returncode} {result.stderr[-400:]}")
            shutil.rmtree(os.path.join(scratch, "refused"), ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
