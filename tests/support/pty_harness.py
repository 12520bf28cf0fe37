"""What the Python tests share: programs on a pseudo-terminal of their own,
reading what they show until the event a step waits for, and one way of
counting failures.

    spawn_on_pty(command, ...)     a program as the session leader of a new
                                   pseudo-terminal; returns (pid, master,
                                   slave, modes before it ran)
    read_until(fd, wanted, limit)  reads on until wanted shows (bytes, or a
                                   test on all seen) or the fd ends
    drain(fd, quiet, ...)          reads until nothing more comes for quiet s
    follow(pid, fd, limit, ...)    reads until the program ends
    copy_until_end(fd, out)        copies everything to out until the fd ends
    threads(pid)                   the process's thread count
    check(condition, message)      counts a failure when condition is false
    note(case, message)            counts a failure of a named case
    finish(what)                   the exit status: 1 after any failure

Every wait is bounded by its limit and returns as soon as its event comes;
nothing here sleeps for a fixed time."""
import fcntl
import os
import pty
import re
import resource
import select
import signal
import struct
import sys
import termios
import time

failures = []


def check(condition, message):
    """Counts a failure when condition is false; returns condition."""
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def note(case, message):
    check(False, "%s: %s" % (case, message))


def finish(what="cases"):
    """Prints the outcome; returns the exit status."""
    if failures:
        print("%d %s misbehaved" % (len(failures), what), flush=True)
        return 1
    print("ok", flush=True)
    return 0


def spawn_on_pty(command, size=(24, 80), limit=None, user=None, typed=b"", env=None):
    """Starts command (a program path, or a list) as the session leader of a
    new pseudo-terminal, which becomes its controlling terminal and standard
    handles; limit is an optional (resource, value) pair set in the child,
    user an optional user id to run it as, typed keys waiting in the
    terminal before the program starts. Returns (pid, master, slave, modes):
    modes are the terminal's modes read before the program could change
    them."""
    argv = [command] if isinstance(command, str) else list(command)
    master, slave = pty.openpty()
    if size:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
    before = termios.tcgetattr(slave)
    if typed:
        os.write(master, typed)
    pid = os.fork()
    if pid == 0:
        try:
            os.close(master)
            # As from an interactive shell, whatever started this script
            # (a background job has Ctrl+C and Ctrl+\ ignored, which the
            # program would keep).
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            signal.signal(signal.SIGQUIT, signal.SIG_DFL)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            if user is not None:
                os.setgroups([])
                os.setgid(user)
                os.setuid(user)
            if limit:
                resource.setrlimit(limit[0], (limit[1], limit[1]))
            if env is None:
                os.execvp(argv[0], argv)
            os.execvpe(argv[0], argv, env)
        finally:
            os._exit(127)
    return pid, master, slave, before


def _read(fd):
    """One read; b"" once the other end is gone (EIO on a pseudo-terminal)."""
    try:
        return os.read(fd, 65536)
    except OSError:
        return b""


def read_until(fd, wanted, limit, seen=b""):
    """Reads on from fd until wanted is seen or limit seconds pass or the fd
    ends. wanted is bytes to find in all seen, or a test called with all
    seen. What a program wrote just before it ended can reach a terminal's
    master after its exit status, so this reads on past the program's end.
    Returns all seen, seen included."""
    found = (lambda data: wanted in data) if isinstance(wanted, bytes) else wanted
    deadline = time.time() + limit
    while not found(seen):
        left = deadline - time.time()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        data = _read(fd)
        if not data:
            break
        seen += data
    return seen


def drain(fd, quiet=0.2, limit=60, step=None):
    """Reads until nothing more comes for quiet seconds, the fd ends or limit
    seconds pass, calling step(seen) after every read (to answer what the
    program asks, say); returns what came."""
    seen = b""
    deadline = time.time() + limit
    while time.time() < deadline and select.select([fd], [], [], quiet)[0]:
        data = _read(fd)
        if not data:
            break
        seen += data
        if step:
            step(seen)
    return seen


def follow(pid, fd, limit, pause=0.1, step=None):
    """Collects what the program shows on fd until it ends or limit seconds
    pass, calling step(seen) after every wait of at most pause seconds.
    Returns (exit status, or None when it is still running, and all seen)."""
    seen = b""
    deadline = time.time() + limit
    open_end = True
    while time.time() < deadline:
        done, raw = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(raw), seen
        if open_end and select.select([fd], [], [], pause)[0]:
            data = _read(fd)
            seen += data
            # The terminal may end before the process does: wait for the
            # process alone then.
            open_end = bool(data)
        elif not open_end:
            time.sleep(pause)
        if step:
            step(seen)
    return None, seen


def copy_until_end(fd, out):
    """Copies what comes on fd to the binary stream out until fd ends."""
    while True:
        data = _read(fd)
        if not data:
            return
        out.write(data)
        out.flush()


def threads(pid):
    """The process's thread count; the control thread's start marks the
    console editions' wait. 0 once the process is gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            return int(re.search(r"^Threads:\s+(\d+)", status.read(), re.M).group(1))
    except (OSError, AttributeError):
        return 0


def exit_code(status):
    """A waitpid status as a shell's exit code (128 + N for signal N)."""
    code = os.waitstatus_to_exitcode(status)
    return code if code >= 0 else 128 - code


def run_in_pty(argv):
    """Runs argv with a pseudo-terminal as its terminal, copies what it shows
    to standard output; returns its exit code."""
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    copy_until_end(master, sys.stdout.buffer)
    _, status = os.waitpid(pid, 0)
    return exit_code(status)
