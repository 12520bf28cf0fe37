"""Faults from outside, end to end, on the native editions: output that
fails (a full device, a closed descriptor, a reader gone), input that is
closed, empty, random or one 10 MB line, the control signals during the
wait, and a terminal resized during the run. Each run must end as the
rules say and leave the terminal's modes as they were. Every wait is
bounded.

    faults.py EDITION PROGRAM        (EDITION: hires, ticks or gui)"""
import fcntl
import os
import re
import signal
import struct
import subprocess
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_harness  # noqa: E402
from pty_harness import follow, note, spawn_on_pty, threads  # noqa: E402

LIMIT = 60  # seconds for any one step before the run counts as hung

def until_waiting(pid):
    """The wait has begun once the control handler is registered: its
    delivery thread then exists beside the main thread."""
    deadline = time.time() + LIMIT
    while time.time() < deadline and threads(pid) < 2:
        time.sleep(0.05)
    time.sleep(0.3)  # the signal actions are set right after the thread starts
    return threads(pid) >= 2


def finish(child, case, limit=LIMIT):
    try:
        return child.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        note(case, "hung")
        return None


def expect_status(case, status, want):
    if status is not None and status != want:
        note(case, "status %d, wanted %d" % (status, want))


# --- redirected runs ---------------------------------------------------------

LINE = re.compile(rb"\A(-?\d+|-?\d+(\.\d+)?(e[+-]\d{3})?| \d+(\.\d+)?(e[+-]\d{3})?)\r\n\Z")


def start(program, stdin, stdout):
    # A session of its own: no controlling terminal that AllocConsole could open.
    return subprocess.Popen([program], stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                            start_new_session=True)


def end_console_wait(child, case):
    """A console edition whose input is no console waits for ever by design;
    the shutdown event ends it with status 0."""
    if not until_waiting(child.pid):
        note(case, "never reached the wait")
    child.send_signal(signal.SIGTERM)
    return finish(child, case)


def output_faults(edition, program):
    gui = edition == "gui"
    with open(os.devnull, "rb") as empty:
        # A full device, a closed descriptor, a reader that went away.
        with open("/dev/full", "wb") as full:
            child = start(program, empty, full)
            status = finish(child, "full device") if gui else end_console_wait(child, "full device")
            expect_status("full device", status, 0)
        child = subprocess.Popen(["sh", "-c", 'exec "$0" >&-', program], stdin=empty,
                                 stderr=subprocess.PIPE, start_new_session=True)
        status = finish(child, "closed output") if gui else end_console_wait(child, "closed output")
        expect_status("closed output", status, 0)
        read_end, write_end = os.pipe()
        os.close(read_end)
        child = start(program, empty, write_end)
        os.close(write_end)
        status = finish(child, "broken pipe") if gui else end_console_wait(child, "broken pipe")
        expect_status("broken pipe", status, 0)


def feed(data, stdin_fd):
    def run():
        try:
            os.write(stdin_fd, data) if len(data) < 65536 else _write_all(stdin_fd, data)
        except OSError:
            pass
        os.close(stdin_fd)
    writer = threading.Thread(target=run, daemon=True)
    writer.start()
    return writer


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def input_faults(edition, program):
    gui = edition == "gui"
    ten_mb_line = b"x" * (10 << 20) + b"\r\n"
    cases = [
        ("closed input", None),
        ("empty input", b""),
        ("random input", os.urandom(1 << 20)),
        ("10 MB line through a pipe", ten_mb_line),
    ]
    for case, data in cases:
        if data is None:
            child = subprocess.Popen(["sh", "-c", 'exec "$0" <&-', program], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
            writer = None
        else:
            read_end, write_end = os.pipe()
            child = start(program, read_end, subprocess.PIPE)
            os.close(read_end)
            writer = feed(data, write_end)
        if gui:
            # Under AddressSanitizer every growth of the line's block copies
            # it: the 10 MB line takes about a minute there.
            status = finish(child, case, 5 * LIMIT)
        else:
            status = end_console_wait(child, case)
        output = child.stdout.read()
        expect_status(case, status, 0)
        if not LINE.match(output):
            note(case, "output %r" % output[:100])
        if writer is not None:
            writer.join(5 * LIMIT)
            # The windowed edition reads its whole line, however long.
            if gui and writer.is_alive():
                note(case, "the line was not read to its end")


def signal_faults(edition, program):
    """Control signals while the program waits on an input that never ends."""
    gui = edition == "gui"
    for number in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT):
        case = "%s during the wait" % signal.Signals(number).name
        read_end, write_end = os.pipe()
        child = start(program, read_end, subprocess.PIPE)
        os.close(read_end)
        if not until_waiting(child.pid):
            note(case, "never reached the wait")
        child.send_signal(number)
        status = finish(child, case)
        os.close(write_end)
        # Close, logoff and shutdown end the console editions' wait; every
        # other event, and every event in the windowed edition, goes to the
        # default action, which ends the process as the signal does.
        if not gui and number != signal.SIGINT:
            expect_status(case, status, 0)
        else:
            expect_status(case, status, -number)


# --- in a terminal -------------------------------------------------------------

# The terminal turns the LF into CR LF: the line shows ending in CR CR LF.
SHOWN = re.compile(rb"-?\d+(\.\d+)?(e[+-]\d{3})?\r+\n")
# The console editions place the line into cells and end it with cursor
# moves: the number itself shows.
NUMBER = re.compile(rb"\x1b\[0m ?\d+")


def pty_run(edition, program, case, action):
    """Runs program on a new pseudo-terminal as its controlling terminal;
    action(pid, master) acts once the line shows. Checks the status against
    action's wish and the terminal modes against those before the run."""
    pid, master, slave, before = spawn_on_pty(program)
    acted = False
    want = None

    def step(seen):
        nonlocal acted, want
        shown = SHOWN.search(seen) if edition == "gui" else NUMBER.search(seen)
        if not acted and shown and (edition == "gui" or threads(pid) >= 2):
            time.sleep(0.3)
            want = action(pid, master)
            acted = True

    status, seen = follow(pid, master, LIMIT, 0.1, step)
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        note(case, "hung; terminal showed %r" % seen[-200:])
    elif not acted:
        note(case, "ended before the line showed: status %d, %r" % (status, seen[-200:]))
    else:
        expect_status(case, status, want)
    after = termios.tcgetattr(slave)
    if after != before:
        note(case, "terminal modes changed: %r -> %r" % (before, after))
    os.close(master)
    os.close(slave)


def terminal_faults(edition, program):
    gui = edition == "gui"
    enter = b"\r" if gui else b"x"

    def ctrl_c(pid, master):
        os.write(master, b"\x03")
        return -signal.SIGINT

    def kill_with(number):
        def act(pid, master):
            os.kill(pid, number)
            return -number if gui else 0
        return act

    def resized(pid, master):
        for rows, cols in ((10, 20), (50, 132), (1, 1), (24, 80)):
            fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            os.kill(pid, signal.SIGWINCH)
            time.sleep(0.1)
        os.write(master, enter)
        return 0

    pty_run(edition, program, "Ctrl+C in the terminal", ctrl_c)
    pty_run(edition, program, "SIGHUP in the terminal", kill_with(signal.SIGHUP))
    pty_run(edition, program, "SIGTERM in the terminal", kill_with(signal.SIGTERM))
    pty_run(edition, program, "terminal resized during the run", resized)


def main():
    edition, program = sys.argv[1], os.path.abspath(sys.argv[2])
    output_faults(edition, program)
    input_faults(edition, program)
    signal_faults(edition, program)
    terminal_faults(edition, program)
    sys.exit(pty_harness.finish("faults"))


main()
