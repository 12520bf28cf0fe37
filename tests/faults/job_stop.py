"""The job-control stop, many times over, with this script as the shell.

    job_stop.py EDITION PROGRAM [RUNS]

Each run is a session of its own on a new pseudo-terminal, led by a child of
this script that does what an interactive shell does with job control: it
starts the program in a process group of its own, makes that group the
terminal's foreground, and once the number shows and the terminal holds
the console's mode, sends the stop signal to the group as the terminal does
on Ctrl+Z. When the job has stopped, and while it stays stopped, the
terminal must be in the mode it was found in (a shell without a line editor
reads from it as it is: in the console's mode, VMIN 0, a read returns
nothing and the shell takes it for the end of its input). The shell then
takes the terminal, gives it back and continues the job, which must hold the
console's mode again and end with status 0 on its key, leaving the terminal
as found.

The stop is a race between threads: the one that hands the terminal back
and then stops the process, and the one the kernel gives a stop signal sent
to the whole process to. Taken by that other thread after the handler is
set again, the stop is caught and asked for once more; taken before, it may
still come into force only after the handing thread has set the handler
back and the terminal to the console's mode, and the job is then stopped
with the terminal in the console's mode. One stop shows that only sometimes,
so each run stops and continues its job many times, and every other run
keeps the program's threads on different processors, where the scheduler
might otherwise run them only in turn. Every wait is bounded and returns on its
event; nothing is timed.

EDITION is hires, ticks or gui."""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_harness  # noqa: E402
from pty_harness import check, finish, note  # noqa: E402

WAIT = 60  # seconds for any one event before the run counts as failed
RUNS = 30
STOPS = 30  # Ctrl+Z and fg in each run, each a race of its own

# The line on a pseudo-terminal: the number comes in the terminal's own colours.
SHOWN = re.compile(rb"\x1b\[0m ?-?\d+")


class Terminal:
    """The master side of the run's terminal: what the program showed, and
    the terminal's answers to its cursor queries, as a terminal gives them
    (unanswered, each query waits a while for its reply)."""

    def __init__(self, master):
        self.master = master
        self.seen = b""
        self.answered = 0

    def until(self, condition, limit=WAIT):
        """Reads and answers until condition() holds or limit seconds pass;
        its last answer."""
        deadline = time.time() + limit
        while True:
            value = condition()
            left = deadline - time.time()
            if value or left <= 0:
                return value
            if select.select([self.master], [], [], min(left, 0.001))[0]:
                try:
                    self.seen += os.read(self.master, 65536)
                except OSError:
                    pass
                queries = self.seen.count(b"\x1b[6n")
                for _ in range(queries - self.answered):
                    os.write(self.master, b"\x1b[1;1R")
                self.answered = queries


def console_mode(mode):
    """Keys one by one and unechoed, reads that return at once: the mode
    the console holds, which no shell reads in."""
    return not mode[3] & (termios.ICANON | termios.ECHO) and mode[6][termios.VMIN] in (0, b"\0")


def described(mode, found):
    if mode == found:
        return "as found"
    if console_mode(mode):
        return "in the console's mode"
    return "changed: %r, found %r" % (mode, found)


def job_state(pid):
    """waitpid's report on the job, without waiting: ("stopped", signal),
    ("ended", status) or None while it runs as it did."""
    done, raw = os.waitpid(pid, os.WNOHANG | os.WUNTRACED)
    if not done:
        return None
    if os.WIFSTOPPED(raw):
        return ("stopped", os.WSTOPSIG(raw))
    return ("ended", os.waitstatus_to_exitcode(raw))


def start_job(program, slave):
    """The program as the foreground job of this session's terminal."""
    pid = os.fork()
    if pid == 0:
        try:
            os.setpgid(0, 0)
            os.tcsetpgrp(slave, os.getpid())
            for number in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU, signal.SIGINT, signal.SIGQUIT):
                signal.signal(number, signal.SIG_DFL)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.execv(program, [program])
        finally:
            os._exit(127)
    # Both sides set the group and the foreground, whichever runs first.
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass  # it has run exec already, after setting it itself
    try:
        os.tcsetpgrp(slave, pid)
    except OSError:
        pass
    return pid


def stop_and_continue(shown, pid, slave, found):
    """Ctrl+Z, then fg, on the running job: (the terminal's mode while it
    was stopped, None), or (None, why the round could not go on)."""
    # Ctrl+Z: the terminal stops the foreground group.
    os.killpg(pid, signal.SIGTSTP)
    state = shown.until(lambda: job_state(pid))
    if state != ("stopped", signal.SIGTSTP):
        return None, "the job did not stop on SIGTSTP: %r" % (state,)
    # Stopped, it can change nothing: this is the terminal the shell reads
    # from now.
    stopped_mode = termios.tcgetattr(slave)
    os.tcsetpgrp(slave, os.getpgrp())
    termios.tcsetattr(slave, termios.TCSANOW, found)
    # fg: the terminal is the job's again, then it goes on.
    os.tcsetpgrp(slave, pid)
    os.killpg(pid, signal.SIGCONT)
    if not shown.until(lambda: console_mode(termios.tcgetattr(slave))):
        return None, "continued, the job did not take the terminal back"
    return stopped_mode, None


def keep_apart(pid):
    """Keeps the process's main thread on one of the processors this script
    may use and its other threads on another, where there are two. The
    stop's race is between the thread that hands the terminal back and the
    one the kernel gives the stop to: it shows only when they run at once,
    which with one of two processors busy the scheduler hardly ever has
    them do (it runs both on the other, in turn)."""
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 2:
        return
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            os.sched_setaffinity(int(tid), {cpus[0]} if int(tid) == pid else {cpus[-1]})
        except OSError:
            pass  # a thread that has ended


def as_shell(edition, program, run, stops, apart, report):
    """One run, in a child of the script that leads a new session: the job
    stopped and continued stops times, then ended by its key; with apart,
    its threads kept on different processors. Failures are counted through
    note; the number of stops that found the terminal changed is written to
    report."""
    case = "run %d" % run
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
    # As a shell: setting the terminal from the background must not stop it.
    for number in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
        signal.signal(number, signal.SIG_IGN)
    found = termios.tcgetattr(slave)
    pid = start_job(program, slave)
    key = b"\r" if edition == "gui" else b"x"
    changed = []
    try:
        shown = Terminal(master)
        if not shown.until(lambda: SHOWN.search(shown.seen)):
            return note(case, "the number did not show: %r" % shown.seen[-200:])
        if not shown.until(lambda: console_mode(termios.tcgetattr(slave))):
            return note(case, "the terminal never held the console's mode")
        if apart:
            keep_apart(pid)
        for stop in range(stops):
            mode, problem = stop_and_continue(shown, pid, slave, found)
            if problem:
                return note(case, "stop %d: %s" % (stop, problem))
            if mode != found:
                changed.append("stop %d: the terminal %s" % (stop, described(mode, found)))
        os.write(master, key)
        state = shown.until(lambda: job_state(pid))
        if state != ("ended", 0):
            return note(case, "after its key: %r, wanted status 0" % (state,))
        pid = None
        mode = termios.tcgetattr(slave)
        check(mode == found, "%s: ended with the terminal %s" % (case, described(mode, found)))
    finally:
        if changed:
            note(case, "stopped with the terminal changed in %d of %d stops; %s" % (len(changed), stops, changed[0]))
        os.write(report, b"%d\n" % len(changed))
        if pid is not None:
            try:
                os.killpg(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except OSError:
                pass


def main():
    edition, program = sys.argv[1], os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else RUNS
    failed = changed = 0
    began = time.time()
    for run in range(runs):
        sys.stdout.flush()
        report, reported = os.pipe()
        shell = os.fork()
        if shell == 0:
            status = 1
            try:
                os.close(report)
                as_shell(edition, program, run, STOPS, run % 2 == 1, reported)
                status = 1 if pty_harness.failures else 0
            finally:
                sys.stdout.flush()
                os._exit(status)
        os.close(reported)
        _, raw = os.waitpid(shell, 0)
        with os.fdopen(report) as told:
            changed += sum(int(line) for line in told)
        if os.waitstatus_to_exitcode(raw) != 0:
            failed += 1
    print("%d runs of %d stops each: %.1f s" % (runs, STOPS, time.time() - began), flush=True)
    check(changed == 0, "stopped with the terminal changed in %d of %d stops" % (changed, runs * STOPS))
    check(failed == 0, "failed in %d of %d runs" % (failed, runs))
    sys.exit(finish("checks"))


main()
