"""Ctrl+Z soon after fg, in real shells: nothing of the program's reaches the
shell.

    stop_after_fg.py PROGRAM [ROUNDS [SHELLS]]

This script is the terminal: it runs an interactive shell (bash, dash, zsh,
each with job control) on a pseudo-terminal and answers every cursor-position
query (ESC [ 6 n) at once, as a terminal emulator does. The shell runs the
windowed edition, which waits for its line; then, ROUNDS times, the job is
stopped with Ctrl+Z, the shell runs a line of its own, and the job is taken
back with fg, Ctrl+Z following the fg after 0 to 100 ms (spread evenly over
the rounds). On continuing, the edition asks where the cursor is; a reply
that arrives once the terminal is handed back at the stop is the shell's
input, and the shell's next line then runs with the reply in front of it
(`1Recho: not found`). Each round's line must run as typed, and at the end
the edition must still take its line and end with status 0. Then, in runs
of their own (a fifth as many), Ctrl+C follows the fg after 0 to 100 ms:
the terminal put back as the program ends leaves no reply either.

Every wait is bounded and returns on its event; the only timed pause is the
one under test, between fg and Ctrl+Z."""
import os
import re
import select
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pty_harness import finish, note, spawn_on_pty  # noqa: E402

WAIT = 30  # seconds for any one event before the round counts as failed
ROUNDS = 50
SHELLS = {
    "bash": ["bash", "--norc", "--noprofile", "-i"],
    "dash": ["dash", "-i"],
    "zsh": ["zsh", "-f", "-i"],
}
QUERY = b"\x1b[6n"
REPLY = b"\x1b[11;1R"
# What the shells make of a reply in front of their line.
GARBAGE = re.compile(rb"1R|not found|syntax error")
ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b[=>78]|\r")


class Terminal:
    """The master side: all the shell and the program showed, and an answer
    to each cursor query as soon as it is seen."""

    def __init__(self, master):
        self.master = master
        self.seen = b""
        self.answered = 0

    def pump(self, limit):
        """Reads and answers for up to limit seconds, returning after the
        first read."""
        if select.select([self.master], [], [], limit)[0]:
            try:
                self.seen += os.read(self.master, 65536)
            except OSError:
                return False
            queries = self.seen.count(QUERY)
            for _ in range(queries - self.answered):
                os.write(self.master, REPLY)
            self.answered = queries
        return True

    def until(self, condition, limit=WAIT):
        deadline = time.time() + limit
        while not condition():
            left = deadline - time.time()
            if left <= 0 or not self.pump(min(left, 0.01)):
                return condition()
        return True

    def hold(self, seconds):
        """Keeps answering for exactly seconds: the pause under test."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            self.pump(max(0.0, deadline - time.time()))

    def type(self, keys):
        os.write(self.master, keys)

    def shown_since(self, at):
        return ESCAPES.sub(b"", self.seen[at:])


def state_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "gone"


def program_pid(program, shell_pid):
    """The shell's child running program."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    parent = int(stat.read().rsplit(")", 1)[1].split()[1])
                if parent == shell_pid and os.readlink("/proc/%s/exe" % entry) == program:
                    return int(entry)
            except (OSError, ValueError):
                pass
    return None


def prompt_after(t, at):
    return t.shown_since(at).endswith(b"$ ")


def stop(t, pid):
    """Ctrl+Z: why the job did not stop and the shell prompt again, or None."""
    at = len(t.seen)
    t.type(b"\x1a")
    if not t.until(lambda: state_of(pid) == "T"):
        return "the job did not stop: %r" % t.shown_since(at)[-300:]
    if not t.until(lambda: prompt_after(t, at) or GARBAGE.search(t.shown_since(at))) or GARBAGE.search(
            t.shown_since(at)):
        return "the shell's prompt did not come clean after the stop: %r" % t.seen[at:][-300:]
    return None


def run_line(t, number):
    """Types an echo of mark-NUMBER (quoted, so that the typed line's echo
    differs from its output): why the line did not run as typed, or None."""
    at = len(t.seen)
    t.type(b"echo mark-''%s\r" % number)
    ran = lambda: re.search(rb"mark-%s\n.*\$ $" % number, t.shown_since(at), re.S)
    if not t.until(lambda: ran() or GARBAGE.search(t.shown_since(at))) or GARBAGE.search(t.shown_since(at)):
        return "the shell's line did not run as typed: %r" % t.shown_since(at)[-300:]
    return None


def start_program(t, program, shell_pid):
    """Runs program from the shell; its process once its number shows (why
    not, else)."""
    at = len(t.seen)
    t.type(program.encode() + b"\r")
    if not t.until(lambda: re.search(rb"\n-?\d+\n", t.shown_since(at))):
        return None, "the number did not show: %r" % t.seen[-300:]
    job = program_pid(program, shell_pid)
    return job, (None if job else "the program's process was not found")


def fg_then(t, job, delay, keys):
    """fg, and once the job runs again, keys after delay seconds."""
    at = len(t.seen)
    t.type(b"fg\r")
    if not t.until(lambda: state_of(job) != "T"):
        return "fg did not continue the job: %r" % t.shown_since(at)[-300:]
    t.hold(delay)
    t.type(keys)
    return None


def stop_rounds(t, shell, program, shell_pid, rounds):
    """One run of the program stopped and continued rounds times, Ctrl+Z
    following fg after 0 to 100 ms, then ended by its line; the process
    still running when this returns early."""
    job, problem = start_program(t, program, shell_pid)
    if problem:
        return job, note(shell, problem)
    problem = stop(t, job)
    if problem:
        return job, note(shell, problem)
    for round in range(rounds):
        delay = 0.1 * round / max(1, rounds - 1)
        what = "%s, round %d (Ctrl+Z %.0f ms after fg)" % (shell, round, delay * 1000)
        problem = run_line(t, b"%d" % round) or fg_then(t, job, delay, b"") or stop(t, job)
        if problem:
            return job, note(what, problem)
    problem = run_line(t, b"end") or fg_then(t, job, 0.2, b"\r")
    if problem:
        return job, note(shell + ", at the end", problem)
    # Typed before the program has ended, the line would be read as the rest
    # of the program's input.
    t.until(lambda: state_of(job) in ("Z", "gone"))
    at = len(t.seen)
    t.type(b"echo status=$?\r")
    if not t.until(lambda: re.search(rb"status=0\n", t.shown_since(at))):
        return job, note(shell, "the program did not end with status 0 on its line: %r" % t.shown_since(at)[-300:])
    return None, None


def interrupt_rounds(t, shell, program, shell_pid, rounds):
    """Runs of the program each stopped, then ended by Ctrl+C 0 to 100 ms
    after fg: the terminal put back at the end leaves no reply either."""
    for round in range(rounds):
        delay = 0.1 * round / max(1, rounds - 1)
        what = "%s, run %d (Ctrl+C %.0f ms after fg)" % (shell, round, delay * 1000)
        job, problem = start_program(t, program, shell_pid)
        if problem:
            return job, note(what, problem)
        problem = stop(t, job) or fg_then(t, job, delay, b"\x03")
        if problem:
            return job, note(what, problem)
        if not t.until(lambda: state_of(job) in ("Z", "gone")):
            return job, note(what, "Ctrl+C did not end the program")
        problem = run_line(t, b"c%d" % round)
        if problem:
            return None, note(what, problem)
    return None, None


def run_shell(shell, program, rounds):
    env = dict(os.environ, PS1="$ ", ENV="", HISTFILE=os.devnull, TERM="xterm")
    pid, master, slave, _ = spawn_on_pty(SHELLS[shell], env=env)
    os.close(slave)
    t = Terminal(master)
    job = None
    try:
        at = len(t.seen)
        t.type(b"PS1='$ '; set -m; echo rea''dy\r")
        if not t.until(lambda: b"ready\n" in t.shown_since(at) and prompt_after(t, at)):
            return note(shell, "the shell did not start: %r" % t.seen[-300:])
        job, _ = stop_rounds(t, shell, program, pid, rounds)
        if job is None:
            job, _ = interrupt_rounds(t, shell, program, pid, max(2, rounds // 5))
    finally:
        if job is not None and state_of(job) != "gone":
            os.kill(job, signal.SIGKILL)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(master)


def main():
    program = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else ROUNDS
    shells = sys.argv[3].split(",") if len(sys.argv) > 3 else list(SHELLS)
    for shell in shells:
        began = time.time()
        failed_before = len(__import__("pty_harness").failures)
        run_shell(shell, program, rounds)
        clean = len(__import__("pty_harness").failures) == failed_before
        print("%s: %d rounds, %s, %.1f s" % (shell, rounds, "clean" if clean else "failed", time.time() - began),
              flush=True)
    sys.exit(finish())


main()
