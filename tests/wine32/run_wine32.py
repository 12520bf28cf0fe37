"""Runs one 32-bit Windows test program under Debian's 32-bit wine (see
wine32.py), for the win32 build's GoogleTest cases: lists them or runs them.

    run_wine32.py --wine W --wineserver S [--qemu Q] --prefix DIR [--console] PROGRAM ARGS...

Without --qemu wine's i386 loader runs natively. The prefix is made on first use, under a lock, so the first listing makes it
whichever program comes first. --console: the program runs with a
pseudo-terminal as its terminal, which gives it its console; listing its
cases (--gtest_list_tests) needs none. Exits with the program's status, or
as wine32.unavailable says when the 32-bit wine cannot run here. With its
output into a file, the program's output goes there as it comes."""
import argparse
import fcntl
import os
import stat
import subprocess
import sys
import tempfile

import wine32

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_harness  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine")
    parser.add_argument("--wineserver")
    parser.add_argument("--qemu")
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--console", action="store_true")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    tools = wine32.Tools(args.wine, args.wineserver, args.qemu)
    wine32.enter_namespace(tools)
    with open(args.prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(os.path.join(args.prefix, "drive_c", "windows")):
            wine32.create_prefix(tools, args.prefix)
    command = [tools.wine] + args.command
    env = wine32.environment(args.prefix)
    # A server that outlives this run, so that the next case's start is not
    # cold; it ends by itself 30 s after its last client. One that already
    # runs for the prefix stays.
    # Nothing wine leaves running may hold the output of whoever runs this
    # (ctest reads it to its end): the server gets none, the program files.
    subprocess.run([tools.wineserver, "--persistent=30"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=wine32.WAIT)
    # Output into a file is read as it comes by whoever bounds each case
    # (tests/support/gtest_batch.py runs a program's cases in one start):
    # the whole run is bounded only loosely then.
    to_file = stat.S_ISREG(os.fstat(1).st_mode)
    limit = 20 * wine32.WAIT if to_file else wine32.WAIT
    if args.console and "--gtest_list_tests" not in args.command:
        pid, master, _, _ = pty_harness.spawn_on_pty(command, env=env)
        # Copied as it comes, for a reader that follows the program's progress.
        copied = [0]

        def copy(seen):
            sys.stdout.buffer.write(seen[copied[0]:])
            sys.stdout.buffer.flush()
            copied[0] = len(seen)

        code, seen = pty_harness.follow(pid, master, limit, step=copy)
        # What it wrote just before its end can reach the terminal after it.
        copy(seen + pty_harness.drain(master, quiet=0.2, limit=5))
        if code is None:
            print("FAIL: still running after %d s" % limit)
            return 1
        return code
    if to_file:
        # No program left running can keep a file open for its reader: the
        # program writes there itself, as it goes.
        return subprocess.run(command, env=env, stdin=subprocess.DEVNULL, timeout=limit,
                              start_new_session=True).returncode
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                              timeout=wine32.WAIT, start_new_session=True).returncode
        for stream, target in ((out, sys.stdout.buffer), (err, sys.stderr.buffer)):
            stream.seek(0)
            target.write(stream.read())
            target.flush()
    return code


if __name__ == "__main__":
    sys.exit(main())
