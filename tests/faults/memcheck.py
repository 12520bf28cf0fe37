"""valgrind memcheck over one edition's full run: no memory error and no
block lost. What the programs keep until process exit on purpose is listed,
with the reason, in memcheck.supp.

    memcheck.py VALGRIND EDITION PROGRAM

hires: redirected, ended by the shutdown event (SIGTERM) during the wait.
ticks: in a pseudo-terminal, ended by a key.
gui: redirected input of two lines; it reads one and exits.
figure-png-full: branchbench_figure writing its PNG to /dev/full, where the
encoder fails part way: status 2 and a message, and nothing lost on the way."""
import fcntl
import os
import pty
import re
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pty_harness import follow, threads  # noqa: E402

LIMIT = 300  # valgrind runs the drawing some 50 times slower


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def main():
    valgrind, edition, program = sys.argv[1], sys.argv[2], sys.argv[3]
    here = os.path.dirname(os.path.abspath(__file__))
    log = tempfile.NamedTemporaryFile(prefix="memcheck-", suffix=".log", delete=False).name
    command = [valgrind, "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
               "--show-leak-kinds=all", "--errors-for-leak-kinds=all", "--track-fds=no",
               "--suppressions=" + os.path.join(here, "memcheck.supp"), "--log-file=" + log, program]
    expected_status = 0
    if edition == "figure-png-full":
        child = subprocess.run(command + ["--png", "/dev/full"], stdin=subprocess.DEVNULL, capture_output=True,
                               text=True, timeout=LIMIT)
        status = child.returncode
        expected_status = 2
        if "cannot write /dev/full" not in child.stderr:
            fail("no message for the failed PNG: %r" % child.stderr)
    elif edition == "hires":
        with open(os.devnull, "rb") as empty:
            child = subprocess.Popen(command, stdin=empty, stdout=subprocess.PIPE,
                                     start_new_session=True)
            # valgrind runs the program in its own process: the pid is the program's.
            deadline = time.time() + LIMIT
            while time.time() < deadline and threads(child.pid) < 2:
                time.sleep(0.1)
            time.sleep(1)
            child.send_signal(signal.SIGTERM)
            try:
                status = child.wait(timeout=LIMIT)
            except subprocess.TimeoutExpired:
                child.kill()
                fail("hung")
    elif edition == "ticks":
        pid, master = pty.fork()
        if pid == 0:
            os.execv(valgrind, command)
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        next_key = time.time() + 1

        # The number shows, then the wait begins; a key is typed every second
        # until the run ends, since valgrind makes every step slow.
        def step(seen):
            nonlocal next_key
            if re.search(rb"\x1b\[0m\d+", seen) and threads(pid) >= 2 and time.time() >= next_key:
                os.write(master, b"x")
                next_key = time.time() + 1

        status, seen = follow(pid, master, LIMIT, 0.2, step)
        if status is None:
            os.kill(pid, signal.SIGKILL)
            fail("hung; terminal showed %r" % seen[-200:])
    else:
        child = subprocess.run(command, input=b"first line\r\nsecond line\n", capture_output=True,
                               timeout=LIMIT, start_new_session=True)
        status = child.returncode
    with open(log) as f:
        report = f.read()
    os.unlink(log)
    if status != expected_status:
        print(report)
        fail("status %d, expected %d (99: memcheck found errors)" % (status, expected_status))
    summary = re.search(r"ERROR SUMMARY: (\d+) errors", report)
    if not summary or summary.group(1) != "0":
        print(report)
        fail("memcheck reported errors")
    print("ok")


main()
