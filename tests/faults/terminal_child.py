"""What the fault, terminal and memcheck runs share: starting a program on a
pseudo-terminal of its own, following it until it ends, and telling when its
wait has begun."""
import fcntl
import os
import pty
import re
import resource
import select
import struct
import termios
import time


def spawn_on_pty(program, size=(24, 80), limit=None, user=None, typed=b""):
    """Starts program as the session leader of a new pseudo-terminal, which
    becomes its controlling terminal and standard handles; limit is an
    optional (resource, value) pair set in the child, user an optional user
    id to run it as, typed keys waiting in the terminal before the program
    starts. Returns (pid, master, slave, modes): modes are the terminal's
    modes read before the program could change them."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
    before = termios.tcgetattr(slave)
    if typed:
        os.write(master, typed)
    pid = os.fork()
    if pid == 0:
        try:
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
            os.execv(program, [program])
        finally:
            os._exit(127)
    return pid, master, slave, before


def threads(pid):
    """The process's thread count; the control thread's start marks the
    console editions' wait. 0 once the process is gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            return int(re.search(r"^Threads:\s+(\d+)", status.read(), re.M).group(1))
    except (OSError, AttributeError):
        return 0


def follow(pid, master, limit, pause, step):
    """Collects what the program shows on master until it ends or limit
    seconds pass, calling step(seen) after every poll of pause seconds.
    Returns (exit status, or None when it is still running, and all shown)."""
    seen = b""
    deadline = time.time() + limit
    while time.time() < deadline:
        done, raw = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(raw), seen
        ready, _, _ = select.select([master], [], [], pause)
        if ready:
            try:
                seen += os.read(master, 65536)
            except OSError:
                pass
        step(seen)
    return None, seen


def read_until(master, seen, wanted, limit):
    """Reads on from master until wanted is in seen or limit seconds pass:
    what a program wrote just before it ended can reach master after its
    exit status. Returns all seen."""
    deadline = time.time() + limit
    while wanted not in seen and time.time() < deadline:
        ready, _, _ = select.select([master], [], [], max(0.0, deadline - time.time()))
        if ready:
            try:
                seen += os.read(master, 65536)
            except OSError:
                break
    return seen
