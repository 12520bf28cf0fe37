"""What the fault and memcheck runs share: following a program that runs on
a pseudo-terminal until it ends, and telling when its wait has begun."""
import os
import re
import select
import time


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
