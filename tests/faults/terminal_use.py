"""The terminal as people use it, end to end, on a native edition.

    terminal_use.py shells EDITION PROGRAM [CASES]
        real interactive shells (bash, dash, zsh with job control) in tmux:
        Ctrl+Z and fg, Ctrl+Z and bg then kill %1 or fg, Ctrl+Z then the one
        line bg; sleep 1; fg, nohup, trap '' INT, setsid with the terminal
        then gone, Ctrl+\\, the user's colours; the screen, the exit status
        and `stty -g` before and after.
    terminal_use.py slow-link EDITION PROGRAM [CASES]
        the program behind a relay that delays each direction, in tmux: a
        late cursor-position reply is no key and is never shown, type-ahead
        shows once and can be edited; and the relay's own end after a last
        write that comes as it reads.
    terminal_use.py limits EDITION PROGRAM
        in a pseudo-terminal: address-space and stack limits (down to no room
        for the control thread), signals that end the process, the quit key
        without a core file, Enter under igncr, Ctrl+S, echo already off
        while the figure is drawn, keys typed before the console opened,
        Ctrl+C during start-up (many runs), terminals too large for a console
        buffer.
    terminal_use.py relay DELAY_IN DELAY_OUT PROGRAM
        (used by slow-link) runs PROGRAM on a pseudo-terminal of its own and
        copies keys to it and its output back, each delayed; exits with its
        status, or 97 when its terminal modes changed.

EDITION is hires, ticks or gui; CASES, a pattern, runs only the cases whose
names it matches. Every wait is bounded; nothing is timed."""
import fcntl
import os
import pty
import random
import re
import resource
import select
import shlex
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pty_harness import finish, follow, note, read_until, spawn_on_pty, threads  # noqa: E402

WAIT = 60  # seconds for anything to show before a case counts as failed

def until(condition, limit=WAIT, pause=0.1, what=None):
    """Asks condition until it holds or limit seconds pass; returns its last
    answer. A wait that its limit ended says so, and what it waited for (what,
    else the line the condition is written on), whatever the case makes of it."""
    deadline = time.time() + limit
    while time.time() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(pause)
    value = condition()
    if not value and limit > 0:
        what = what or "the condition on line %d" % condition.__code__.co_firstlineno
        print("waited %g s, the limit, for %s" % (limit, what), flush=True)
    return value


# The number as each edition shows it.
NUMBER = re.compile(r"(?m)^\s*(?:\$ )?-?\d+(\.\d+)?(e[+-]\d{3})?\s*$")


def key_for(edition):
    """What ends the wait: a key, or a line for the windowed edition."""
    return ["Enter"] if edition == "gui" else ["x"]


class Tmux:
    """One tmux server with one window, sized 80 x 24, running command."""

    def __init__(self, command, env=None):
        self.name = "bb-use-%d-%d" % (os.getpid(), random.randrange(1 << 30))
        self.base = ["tmux", "-L", self.name, "-f", os.devnull]
        self.env = dict(os.environ if env is None else env)
        self.env.pop("TMUX", None)
        subprocess.run(self.base + ["new-session", "-d", "-x", "80", "-y", "24", command],
                       check=True, env=self.env)

    def keys(self, *keys, literal=False):
        # Not fatal (a case may type at a shell that has ended), but told, so
        # that keys tmux never sent are not taken for keys a program lost.
        sent = subprocess.run(self.base + ["send-keys"] + (["-l"] if literal else []) + list(keys),
                              env=self.env, capture_output=True, text=True)
        if sent.returncode != 0:
            print("tmux send-keys %r: status %d %s" % (keys, sent.returncode, sent.stderr.strip()), flush=True)

    def screen(self, colours=False):
        shown = subprocess.run(self.base + ["capture-pane", "-p"] + (["-e"] if colours else []),
                               capture_output=True, text=True, env=self.env)
        self.gone = shown.returncode != 0 and shown.stderr.strip()
        return shown.stdout

    def told(self):
        """The screen for a failure's message; when there is none, what tmux
        said: its server ends with the shell in its window."""
        screen = self.screen()
        return "no screen, the shell has ended (%s)" % self.gone if self.gone else repr(screen)

    def close(self):
        subprocess.run(self.base + ["kill-server"], env=self.env, capture_output=True)

    def modes(self):
        """The window's terminal modes now (termios.tcgetattr's list)."""
        path = subprocess.run(self.base + ["display-message", "-p", "#{pane_tty}"], capture_output=True,
                              text=True, env=self.env).stdout.strip()
        fd = os.open(path, os.O_RDONLY | os.O_NOCTTY)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)


def console_mode_held(t):
    """Whether the terminal is in the console's mode: keys one by one and
    unechoed, reads that return at once (VMIN 0, which no shell's line
    editor uses)."""
    mode = t.modes()
    return not mode[3] & (termios.ICANON | termios.ECHO) and mode[6][termios.VMIN] in (0, b"\0")


def processes_running(program):
    """Our processes running program (started by this test)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % entry) == program:
                with open("/proc/%s/stat" % entry) as stat:
                    if stat.read().rsplit(")", 1)[1].split()[0] not in "ZX":
                        found.append(int(entry))
        except OSError:
            pass
    return found


def processes_in_state(program, states):
    """Our processes running program whose state is one of states (T:
    stopped)."""
    found = []
    for pid in processes_running(program):
        try:
            with open("/proc/%d/stat" % pid) as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] in states:
                    found.append(pid)
        except OSError:
            pass
    return found


def end_leftovers(program, case):
    for pid in processes_running(program):
        note(case, "program still running after the case")
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


# --- real shells in tmux ---------------------------------------------------------

SHELLS = {
    "bash": "bash --norc --noprofile -i",
    "dash": "dash -i",
    "zsh": "zsh -f -i",
}


def shell_session(shell, work):
    env = dict(os.environ, HOME=work, ENV="", HISTFILE=os.devnull)
    t = Tmux("cd %s && exec %s" % (shlex.quote(work), SHELLS[shell]), env)
    # Typed once the shell shows its first prompt: typed before, dash shows
    # the echo first and the prompt then goes before the line's output.
    until(lambda: t.screen().strip(), what="the shell's first prompt")
    run_line(t, "PS1='$ '; set -m; echo ready=$?", "ready")
    return t


def run_line(t, line, tag=None):
    """Types line; with tag, waits until the line's `echo TAG=$?` shows and
    returns the status it shows (None if it never does)."""
    t.keys(line, literal=True)
    t.keys("Enter")
    return shown_status(t, tag) if tag else None


def shown_status(t, tag, limit=WAIT):
    # After the shell's prompt (any prompt, the one before PS1 was set too)
    # when the line was typed, and echoed, before the prompt showed: dash
    # shows it so.
    pattern = re.compile(r"(?m)^(?:\S*[#$] )?%s=(\d+)\s*$" % tag)
    found = until(lambda: pattern.search(t.screen()), limit, what="%s= on the screen" % tag)
    return int(found.group(1)) if found else None


def modes_file(work, name):
    path = os.path.join(work, name)
    until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 10, what="the file %s" % name)
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


def shows_number(t):
    return until(lambda: NUMBER.search(t.screen()))


def stopped_by_ctrl_z(program, t, case):
    """Types Ctrl+Z and waits until the program's process has stopped and the
    shell shows it; on a failure, notes which of the two did not come."""
    t.keys("C-z")
    if not until(lambda: processes_in_state(program, "T")):
        note(case, "Ctrl+Z did not stop the program: %s" % t.told())
        return False
    # The job is stopped: the shell now reads from the terminal as the
    # program left it.
    if not until(lambda: re.search(r"Stopped|suspended", t.screen())):
        modes = "?" if t.gone else ("canonical" if t.modes()[3] & termios.ICANON else "raw")
        note(case, "the shell did not show the stopped job (terminal %s): %s" % (modes, t.told()))
        return False
    return True


def case_stop_and_continue(edition, program, t, work, case):
    run_line(t, "stty -g > before; %s" % program)
    if not shows_number(t) or not until(lambda: console_mode_held(t)):
        return note(case, "the line did not show in the console's mode: %s" % t.told())
    # Typed before the stop, the next line would be keys for the program.
    if not stopped_by_ctrl_z(program, t, case):
        return
    if run_line(t, "stty -g > during; echo listed=$?", "listed") is None:
        return note(case, "the shell did not take the terminal back: %r" % t.screen())
    if modes_file(work, "during") != modes_file(work, "before"):
        note(case, "the terminal was not handed back while stopped")
    run_line(t, "fg; echo ended=$?")
    if not until(lambda: console_mode_held(t)):
        return note(case, "the program did not take the terminal back: %s" % t.told())
    if shown_status(t, "ended", 0) is not None:
        return note(case, "ended on continuing: %r" % t.screen())
    if edition == "gui":
        t.keys("ab", literal=True)
        if not until(lambda: re.search(r"(?m)^ab\s*$", t.screen()), 10):
            note(case, "typed text not shown after fg: %r" % t.screen())
    t.keys(*key_for(edition))
    status = shown_status(t, "ended")
    if status != 0:
        return note(case, "exit status %r: %r" % (status, t.screen()))
    run_line(t, "stty -g > after; echo done=$?", "done")
    if modes_file(work, "after") != modes_file(work, "before"):
        note(case, "terminal modes changed")


def case_nohup(edition, program, t, work, case):
    # Hang-up ignored by whoever started the program stays ignored: it
    # keeps waiting for its input.
    os.mkfifo(os.path.join(work, "feed"))
    run_line(t, "nohup %s < feed > out 2>/dev/null & echo started=$?" % program, "started")
    run_line(t, "exec 3> feed; echo opened=$?", "opened")
    out = os.path.join(work, "out")
    if not until(lambda: os.path.exists(out) and os.path.getsize(out) > 0):
        return note(case, "the line was not written")
    time.sleep(0.5)
    pids = processes_running(program)
    for pid in pids:
        os.kill(pid, signal.SIGHUP)
    time.sleep(1)
    if not processes_running(program):
        return note(case, "a hang-up ignored at start ended the program")
    if edition == "gui":
        run_line(t, "echo line >&3; wait $!; echo ended=$?")
    else:
        for pid in pids:
            os.kill(pid, signal.SIGTERM)
        run_line(t, "wait $!; echo ended=$?")
    status = shown_status(t, "ended")
    if status != 0:
        note(case, "exit status %r: %r" % (status, t.screen()))
    run_line(t, "exec 3>&-; echo closed=$?", "closed")


def case_trap_int(edition, program, t, work, case):
    # Ctrl+C ignored by the shell is ignored by the program it starts.
    run_line(t, "trap '' INT; stty -g > before; %s; echo ended=$?" % program)
    if not shows_number(t) or not until(lambda: console_mode_held(t)):
        return note(case, "the line did not show in the console's mode: %s" % t.told())
    t.keys("C-c")
    time.sleep(1)
    if shown_status(t, "ended", 0) is not None:
        return note(case, "Ctrl+C ended a program that ignores it: %r" % t.screen())
    t.keys(*key_for(edition))
    status = shown_status(t, "ended")
    if status != 0:
        return note(case, "exit status %r: %r" % (status, t.screen()))
    run_line(t, "trap - INT; stty -g > after; echo done=$?", "done")
    if modes_file(work, "after") != modes_file(work, "before"):
        note(case, "terminal modes changed")


def case_setsid_gone(edition, program, t, work, case):
    # A session of its own on this terminal; then the terminal goes away
    # without a hang-up signal reaching the program: that is the console
    # closed, and the program ends with status 0.
    run_line(t, "setsid -w sh -c '%s; echo $? > status'" % program)
    if not shows_number(t):
        return note(case, "the line did not show: %s" % t.told())
    # In a session of its own the terminal is not its to set: the wait has
    # begun once the control thread runs.
    if not until(lambda: any(threads(pid) >= 2 for pid in processes_running(program))):
        return note(case, "the wait did not begin")
    t.close()
    status = modes_file(work, "status")
    if status is None:
        note(case, "did not end when its terminal went away")
    elif status != "0":
        note(case, "exit status %s" % status)


def case_quit_key(edition, program, t, work, case):
    # Ctrl+\ is Ctrl+Break: it ends the process, without a core file. The
    # status is asked for on a line of its own: zsh drops the rest of a line
    # whose job the quit key ended.
    run_line(t, "ulimit -c unlimited; stty -g > before; %s" % program)
    if not shows_number(t) or not until(lambda: console_mode_held(t)):
        return note(case, "the line did not show in the console's mode: %s" % t.told())
    t.keys("C-\\")
    if not until(lambda: not processes_running(program)):
        return note(case, "the quit key did not end the program: %s" % t.told())
    status = run_line(t, "echo ended=$?", "ended")
    if status != 128 + signal.SIGQUIT or "core" in t.screen():
        note(case, "not ended by the quit signal alone: %r" % t.screen())
    if any(name.startswith("core") for name in os.listdir(work)):
        note(case, "a core file was written")
    run_line(t, "stty -g > after; echo done=$?", "done")
    if modes_file(work, "after") != modes_file(work, "before"):
        note(case, "terminal modes changed")


def case_colours(edition, program, t, work, case):
    # The user's colour stays set after the program, as found.
    run_line(t, "clear; printf '\\033[31m'; %s; echo ended=$?" % program)
    if not shows_number(t) or not until(lambda: console_mode_held(t)):
        return note(case, "the line did not show in the console's mode: %s" % t.told())
    t.keys(*key_for(edition))
    if shown_status(t, "ended") != 0:
        return note(case, "the wait did not end: %r" % t.screen())
    line = [l for l in t.screen(colours=True).splitlines() if "ended=0" in l][0]
    if "\x1b[31m" not in line.split("ended=0")[0]:
        note(case, "the user's colour was reset: %r" % line)


def case_background(ending):
    """Ctrl+Z, then bg, then ending: "kill" (kill %1: the job ends at once,
    by the shutdown event for the console editions, by the signal for the
    windowed one), "fg" (the wait goes on as before and a key ends it), or
    "bg; sleep 1; fg" typed as one line at the stop, where the shell hands
    the terminal over to a job that already runs (bash sends no continue
    signal then): the program must notice it is in the foreground again."""

    def run(edition, program, t, work, case):
        run_line(t, "stty -a > before; %s" % program)
        if not shows_number(t) or not until(lambda: console_mode_held(t)):
            return note(case, "the line did not show in the console's mode: %s" % t.told())
        if not stopped_by_ctrl_z(program, t, case):
            return
        if ending == "bg; sleep 1; fg":
            run_line(t, "bg; sleep 1; fg; echo ended=$?")
            # The job runs in the background meanwhile: the shell's line ran.
            if not until(lambda: not processes_in_state(program, "T")):
                return note(case, "bg did not continue the program: %s" % t.told())
        elif run_line(t, "bg; echo bg=$?", "bg") != 0:
            return note(case, "bg failed: %r" % t.screen())
        if ending == "kill":
            run_line(t, "kill %1; wait %1; echo ended=$?")
            want = 128 + signal.SIGTERM if edition == "gui" else 0
        else:
            if ending == "fg":
                run_line(t, "fg; echo ended=$?")
            if not until(lambda: console_mode_held(t)):
                return note(case, "the program did not take the terminal back: %s" % t.told())
            if edition == "gui":
                t.keys("ab", literal=True)
                if not until(lambda: re.search(r"(?m)^ab\s*$", t.screen()), 10):
                    note(case, "typed text not shown after fg: %r" % t.screen())
            t.keys(*key_for(edition))
            want = 0
        status = shown_status(t, "ended")
        if ending == "kill" and status == 127 and case.startswith("zsh:") and "no such job" in t.screen():
            # zsh may report and forget a job that ended before `wait %1`
            # ran; its own report then tells how the job ended.
            ended = "terminated" if edition == "gui" else "done"
            # The report may be wrapped at the terminal's width.
            if re.search(r"\+ %s\s+\S*branchbench_%s" % (ended, edition), t.screen().replace("\n", "")):
                status = want
        if status != want:
            return note(case, "exit status %r, wanted %d: %r" % (status, want, t.screen()))
        run_line(t, "stty -a > after; echo done=$?", "done")
        if modes_file(work, "after") != modes_file(work, "before"):
            note(case, "terminal modes changed")

    return run


SHELL_CASES = [
    ("Ctrl+Z, then fg", case_stop_and_continue),
    ("Ctrl+Z, bg, kill %1", case_background("kill")),
    ("Ctrl+Z, bg, fg", case_background("fg")),
    ("Ctrl+Z, then bg; sleep 1; fg as one line", case_background("bg; sleep 1; fg")),
    ("nohup", case_nohup),
    ("trap '' INT", case_trap_int),
    ("setsid, terminal gone", case_setsid_gone),
    ("Ctrl+\\", case_quit_key),
    ("colours", case_colours),
]


def shells(edition, program, only=None):
    for shell in SHELLS:
        for name, run in SHELL_CASES:
            case = "%s: %s" % (shell, name)
            if only and not re.search(only, case):
                continue
            work = tempfile.mkdtemp(prefix="bb-use-")
            began = time.time()
            t = shell_session(shell, work)
            try:
                run(edition, program, t, work, case)
            finally:
                t.close()
                time.sleep(0.2)
                end_leftovers(program, case)
            print("%s: %.1f s" % (case, time.time() - began), flush=True)


# --- a slow link ------------------------------------------------------------------


RELAY_QUIET = 0.5  # seconds without output after which an ended program's terminal counts as quiet


def relay(delay_in, delay_out, command):
    """Runs command on a pseudo-terminal of its own; keys from our standard
    input reach it delay_in seconds later, its output reaches ours
    delay_out seconds later (a terminal at the far end of a slow link).
    Once the program has ended, what it wrote last is read until its terminal
    is quiet. With BB_RELAY_HOLD=1 (to test the relay) it types Enter after
    its first read of the output and holds until the program has ended: the
    program's last write then comes after that read and before the relay
    sees the end."""
    hold = os.environ.get("BB_RELAY_HOLD") == "1"
    master, slave = pty.openpty()
    try:
        fcntl.ioctl(master, termios.TIOCSWINSZ, fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8))
    except OSError:
        pass
    before = termios.tcgetattr(slave)
    # Raw before the program runs: whoever sees it running may type at once.
    ours = termios.tcgetattr(0)
    tty.setraw(0, termios.TCSANOW)  # keys typed before this go on too
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        os.execvp(command[0], command)
    to_program, to_screen = [], []
    status = None
    open_end = True
    heard = time.time()  # when the program's terminal last had something
    try:
        while status is None or to_screen or open_end:
            if status is None:
                done, raw = os.waitpid(pid, os.WNOHANG)
                if done:
                    status = os.waitstatus_to_exitcode(raw)
                    heard = time.time()
            elif open_end and time.time() - heard > RELAY_QUIET:
                # The slave stays open here, so its end never shows: what the
                # program wrote last has come once its terminal is quiet.
                open_end = False
            now = time.time()
            while to_program and to_program[0][0] <= now:
                keys = to_program.pop(0)[1]
                # Once the program has ended they reach nobody: its
                # terminal would only echo them.
                if status is None:
                    os.write(master, keys)
            while to_screen and to_screen[0][0] <= now:
                os.write(1, to_screen.pop(0)[1])
            due = [q[0][0] for q in (to_program, to_screen) if q]
            timeout = max(0.0, min(due) - now) if due else 0.05
            ready, _, _ = select.select([0, master] if open_end else [0], [], [], min(timeout, 0.05))
            if 0 in ready:
                data = os.read(0, 1024)
                if data:
                    to_program.append((time.time() + delay_in, data))
            if master in ready:
                try:
                    data = os.read(master, 4096)
                except OSError:
                    data = b""
                if data:
                    heard = time.time()
                    to_screen.append((heard + delay_out, data))
                    if hold:
                        hold = False
                        os.write(master, b"\r")
                        os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
                else:
                    open_end = False
    finally:
        termios.tcsetattr(0, termios.TCSANOW, ours)
    if termios.tcgetattr(slave) != before:
        sys.exit(97)
    sys.exit(status if status >= 0 else 128 - status)


# (delay of keys, delay of output) in seconds: the reply to the cursor
# query then comes after the program's wait for it (0.5 s) or within it;
# and whether keys are typed at once, reaching the program before its line.
LINKS = [(0.4, 0.4, False), (0.4, 0.4, True), (0.1, 0.1, True)]


def relay_last_write(only):
    """The relay itself, at its race: the program writes once more and ends
    after the relay's read of its line and before the relay sees the end
    (held there by BB_RELAY_HOLD). The relay must still end, with the
    program's status, and pass that last write on."""
    case = "relay: a last write after the line was read"
    if only and not re.search(only, case):
        return
    began = time.time()
    program = ["sh", "-c", "echo 1.5; read line; printf 'last write'"]
    env = dict(os.environ, BB_RELAY_HOLD="1")
    argv = [sys.executable, os.path.abspath(__file__), "relay", "0", "0"] + program
    pid, master, slave, before = spawn_on_pty(argv, env=env)
    status, seen = follow(pid, master, WAIT)
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        note(case, "the relay did not end within %d s after its program: %r" % (WAIT, seen))
    else:
        seen = read_until(master, b"last write", WAIT, seen)
        if status != 0 or b"last write" not in seen:
            note(case, "status %d, shown %r" % (status, seen))
    os.close(master)
    os.close(slave)
    print("%s: %.1f s" % (case, time.time() - began), flush=True)


def slow_link(edition, program, only=None):
    here = os.path.abspath(__file__)
    gui = edition == "gui"
    relay_last_write(only)
    for delay_in, delay_out, type_ahead in LINKS:
        case = "link of %.1f s each way%s" % (delay_in, ", type-ahead" if type_ahead else "")
        if only and not re.search(only, case):
            continue
        began = time.time()
        # Cleared first, so the reply is for row 1 (ESC [ 1 ; 1 R, which is
        # F3 to a decoder that takes it for a key).
        command = "clear; %s %s relay %s %s %s; echo status=$?; sleep %d" % (
            shlex.quote(sys.executable), shlex.quote(here), delay_in, delay_out, shlex.quote(program), WAIT)
        t = Tmux("sh -c %s" % shlex.quote(command))
        try:
            if type_ahead and not gui:
                # Typed while it starts: the key wait takes them.
                until(lambda: processes_running(program), WAIT, 0.01)
                t.keys("abc", literal=True)
            if not until(lambda: NUMBER.search(t.screen())):
                note(case, "the line did not show: %r" % t.screen())
                continue
            if type_ahead and gui:
                # The windowed edition's console opens after the drawing and
                # starts empty: the line is typed once the number shows, and
                # reaches the program while the late reply may be on its way.
                t.keys("abc", literal=True)
            if type_ahead and not gui:
                want = []  # the typed keys end the wait and are never shown
            else:
                time.sleep(2 * (delay_in + delay_out) + 1)  # a late reply has come by now
                if "status=" in t.screen():
                    note(case, "ended without a key: %r" % t.screen())
                    continue
                if gui and type_ahead:
                    t.keys("BSpace")
                    t.keys("d", literal=True)
                    want = ["abd"]
                elif gui:
                    t.keys("xyz", literal=True)
                    want = ["xyz"]
                else:
                    want = []
                t.keys(*key_for(edition))
            if not until(lambda: "status=" in t.screen()):
                note(case, "the wait did not end: %r" % t.screen())
                continue
            time.sleep(2 * delay_out)
            screen = t.screen()
            if "status=0" not in screen:
                note(case, "exit status (97: modes changed): %r" % screen)
            lines = [l.strip() for l in screen.splitlines() if l.strip()]
            shown = [l for l in lines if not NUMBER.match(l) and not l.startswith("status=")]
            if shown != want:
                note(case, "the screen shows %r besides the line, wanted %r" % (shown, want))
        finally:
            t.close()
            end_leftovers(program, case)
            print("%s: %.1f s" % (case, time.time() - began), flush=True)


# --- limits, signals and sizes, in a pseudo-terminal ----------------------------


# The line on a pseudo-terminal: the number comes in the terminal's own colours.
SHOWN = re.compile(rb"\x1b\[0m ?-?\d+")


def pty_case(edition, program, case, limits=(), size=(24, 80), act=None, want=0, core=False, igncr=False):
    """Runs program on a new pseudo-terminal under the resource limits; once
    the line shows (or at once when act is "now"), act(pid, master) acts.
    Checks the status and the terminal modes."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
    if igncr:
        mode = termios.tcgetattr(slave)
        mode[0] |= termios.IGNCR
        termios.tcsetattr(slave, termios.TCSANOW, mode)
    before = termios.tcgetattr(slave)
    work = tempfile.mkdtemp(prefix="bb-use-")
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(work)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            for which, value in limits:
                resource.setrlimit(which, (value, value))
            if core:
                resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            os.execv(program, [program])
        finally:
            os._exit(127)
    acted = False

    def step(seen):
        nonlocal acted
        if not acted and SHOWN.search(seen):
            if edition != "gui":
                until(lambda: threads(pid) >= 2 or threads(pid) == 0, 10, 0.02)
            time.sleep(0.3)
            act(pid, master)
            acted = True

    began = time.time()
    status, seen = follow(pid, master, WAIT, 0.05, step)
    print("%s: %.1f s" % (case, time.time() - began), flush=True)
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        note(case, "hung; terminal showed %r" % seen[-300:])
    elif not acted:
        note(case, "ended before the line showed: status %d, %r" % (status, seen[-300:]))
    elif status != want:
        note(case, "status %d, wanted %d; %r" % (status, want, seen[-300:]))
    if b"terminate" in seen or b"length_error" in seen:
        note(case, "an error message was shown: %r" % seen[-300:])
    if termios.tcgetattr(slave) != before:
        note(case, "terminal modes changed")
    if any(name.startswith("core") for name in os.listdir(work)):
        note(case, "a core file was written")
    os.close(master)
    os.close(slave)


def send(number):
    return lambda pid, master: os.kill(pid, number)


def typed(data):
    return lambda pid, master: os.write(master, data)


def limits(edition, program):
    gui = edition == "gui"
    key = typed(b"\r" if gui else b"x")
    # The close, logoff and shutdown events end the console editions' wait
    # (status 0); every other ending is the signal's.
    ended = lambda number: 0 if (number in (signal.SIGTERM, signal.SIGHUP) and not gui) else -number
    address = resource.RLIMIT_AS
    cases = [
        ("address space of 14 MB, SIGTERM", [(address, 14000 << 10)], send(signal.SIGTERM), ended(signal.SIGTERM)),
        ("address space of 14 MB, Ctrl+C", [(address, 14000 << 10)], typed(b"\x03"), -signal.SIGINT),
        ("stack limit of 1 TiB, SIGHUP", [(resource.RLIMIT_STACK, 1 << 40)], send(signal.SIGHUP), ended(signal.SIGHUP)),
        ("SIGUSR1", [], send(signal.SIGUSR1), -signal.SIGUSR1),
        ("SIGUSR2", [], send(signal.SIGUSR2), -signal.SIGUSR2),
        ("SIGALRM", [], send(signal.SIGALRM), -signal.SIGALRM),
        ("SIGPWR", [], send(signal.SIGPWR), -signal.SIGPWR),
        ("Ctrl+\\, cores allowed", [], typed(b"\x1c"), -signal.SIGQUIT),
    ]
    if os.environ.get("BB_SANITIZED") == "1":
        # The sanitizers reserve more address space than the limit allows.
        cases = [c for c in cases if not c[1] or c[1][0][0] != address]
    for name, limit, act, want in cases:
        pty_case(edition, program, name, limit, act=act, want=want, core=True)
    # Keys a terminal's settings used to take: Enter under igncr, and for
    # the key wait Ctrl+S, which flow control took.
    pty_case(edition, program, "Enter under igncr", act=typed(b"\r"), igncr=True)
    if not gui:
        pty_case(edition, program, "Ctrl+S", act=typed(b"\x13"))
    # Terminals larger than a console buffer can be: the run goes as usual,
    # in bounded memory.
    for rows, cols in ((24, 40000), (20000, 20000), (65535, 65535)):
        name = "terminal of %d x %d" % (cols, rows)
        memory = [] if os.environ.get("BB_SANITIZED") == "1" else [(address, 400 << 20)]
        pty_case(edition, program, name, memory, size=(rows, cols), act=key, want=0)
    # Each of these is many runs, timed as a whole.
    steps = [echo_off_while_drawing, typed_before_the_console, start_race]
    if os.environ.get("BB_SANITIZED") != "1":
        steps.insert(0, no_room_for_the_control_thread)
    for step in steps:
        began = time.time()
        step(edition, program)
        print("%s, all its runs: %.1f s" % (step.__name__.replace("_", " "), time.time() - began), flush=True)


def open_to_others(path):
    """Whether a user other than the owner may run path: every folder above
    it searchable and the file itself executable by others."""
    path = os.path.abspath(path)
    if not os.stat(path).st_mode & stat.S_IXOTH:
        return False
    folder = os.path.dirname(path)
    while True:
        if not os.stat(folder).st_mode & stat.S_IXOTH:
            return False
        parent = os.path.dirname(folder)
        if parent == folder:
            return True
        folder = parent


def no_room_for_the_control_thread(edition, program):
    """Address-space limits from too small to start at all upwards, Ctrl+C
    once the line shows: the terminal must be left as found. The smallest
    limit that starts depends on the build's layout, so it is searched for
    first; the limits just above it are then tried in small steps. Then a
    run where the control thread cannot be made at all: a user who may have
    no second thread (as root, the user nobody with one process at most)."""

    def run_at(kib, limit=None, user=None, case=None):
        """Ctrl+C once the line shows; (whether the line showed, threads then)."""
        case = case or "address space of %d KiB, Ctrl+C" % kib
        limit = limit or (resource.RLIMIT_AS, kib << 10)
        pid, master, slave, before = spawn_on_pty(program, limit=limit, user=user)
        waiting_threads = []
        quiet = {"length": -1, "since": time.time()}

        def step(seen):
            # The line may be empty here: without room for its grid the
            # windowed edition prints the line end alone, and without room
            # for the line's text it prints nothing and still waits for a
            # line: it is waiting once it has been quiet for a while after
            # its cursor query.
            if len(seen) != quiet["length"]:
                quiet["length"], quiet["since"] = len(seen), time.time()
            waiting = b"\x1b[0m" in seen or (
                edition == "gui" and seen.endswith(b"\x1b[6n") and time.time() - quiet["since"] > 3)
            if not waiting_threads and waiting:
                time.sleep(0.3)
                waiting_threads.append(threads(pid))
                os.write(master, b"\x03")

        status, seen = follow(pid, master, WAIT, 0.05, step)
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            note(case, "hung: %r" % seen[-200:])
        elif waiting_threads and status != -signal.SIGINT:
            note(case, "status %d" % status)
        if termios.tcgetattr(slave) != before:
            note(case, "terminal modes changed")
        os.close(master)
        os.close(slave)
        return bool(waiting_threads), (waiting_threads[0] if waiting_threads else 0)

    low, high = 1024, 256 * 1024  # KiB: too small to start; enough to start
    if not run_at(high)[0]:
        note("address-space limits", "no line shown even with %d KiB" % high)
        return
    while high - low > 16:
        middle = (low + high) // 2
        if run_at(middle)[0]:
            high = middle
        else:
            low = middle
    for kib in range(high, high + 1024 + 1, 32):
        run_at(kib)
    if os.geteuid() != 0:
        print("skipped: a run without the control thread needs root to become another user")
        return
    if not open_to_others(program):
        print("skipped: a run without the control thread needs %s open to other users" % program)
        return
    nobody = 65534
    case = "no second thread allowed, Ctrl+C"
    shown, waiting_threads = run_at(0, limit=(resource.RLIMIT_NPROC, 1), user=nobody, case=case)
    if not shown:
        note(case, "the line never showed")
    elif waiting_threads != 1:
        note(case, "%d threads: the control thread was made after all" % waiting_threads)


def echo_off_while_drawing(edition, program, runs=5, attempts=40):
    """Keys typed while the figure is drawn are not echoed: the terminal's
    echo is off from the program's start, well before its first output.

    A run counts when the echo was seen off before the first output came.
    On a loaded machine this script may not get to look in the few
    milliseconds of drawing; such a run shows nothing either way and is
    repeated (the echo still on when the output is seen is a failure).

    The windowed edition drops what was typed before its console opened:
    its line is ended again once the number shows."""
    gui = edition == "gui"
    typed = b"x\r" if gui else b"x"
    counted = 0
    for run in range(attempts):
        if counted == runs:
            break
        case = "echo off while drawing, run %d" % run
        pid, master, slave, before = spawn_on_pty(program)
        until(lambda: exe_of(pid) == program, WAIT, 0.0005)
        echo_seen_off = False
        deadline = time.time() + WAIT
        while time.time() < deadline and not select.select([master], [], [], 0)[0]:
            if not termios.tcgetattr(slave)[3] & termios.ECHO:
                echo_seen_off = True
                os.write(master, typed)  # typed while it draws
                break
            time.sleep(0.0003)
        if echo_seen_off:
            counted += 1
        else:
            if termios.tcgetattr(slave)[3] & termios.ECHO:
                note(case, "the terminal still echoed when the program first wrote")
            os.write(master, typed)
        ended_again = []

        def end_line(seen):
            if gui and not ended_again and SHOWN.search(seen):
                os.write(master, b"\r")
                ended_again.append(True)

        status, seen = follow(pid, master, WAIT, 0.05, end_line)
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            note(case, "hung: %r" % seen[-200:])
        elif status != 0:
            note(case, "status %d" % status)
        elif re.search(rb"\A[^\x1b]*x", seen):
            note(case, "the key was echoed before the line: %r" % seen[:100])
        if termios.tcgetattr(slave) != before:
            note(case, "terminal modes changed")
        os.close(master)
        os.close(slave)
    if counted == 0:
        note("echo off while drawing", "in %d runs the drawing never outlasted one look at the terminal" % attempts)


def typed_before_the_console(edition, program):
    """Keys that wait in the terminal before the program starts, as keys
    typed while it draws do. The console editions' wait takes them: a key
    typed early ends it. The windowed edition has no console while it draws,
    and the console it opens starts empty: the early line is dropped, and
    the line is the one typed once the number shows (its echo is all that
    follows the number)."""
    gui = edition == "gui"
    case = "typed before the console opened"
    pid, master, slave, before = spawn_on_pty(program, typed=b"early\r" if gui else b"x")
    typed_late = []

    def step(seen):
        if gui and not typed_late and SHOWN.search(seen):
            os.write(master, b"late\r")
            typed_late.append(True)

    status, seen = follow(pid, master, WAIT, 0.05, step)
    if gui and typed_late:
        # The echo of the late line may still be on its way when the exit is.
        seen = read_until(master, b"late", WAIT, seen)
    shown = SHOWN.search(seen)
    after = seen[shown.end():] if shown else b""
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        note(case, "hung: %r" % seen[-300:])
    elif status != 0 or not shown:
        note(case, "status %d: %r" % (status, seen[-300:]))
    elif gui and (b"early" in after or b"late" not in after):
        note(case, "the line was not the one typed after the number: %r" % after)
    if termios.tcgetattr(slave) != before:
        note(case, "terminal modes changed")
    os.close(master)
    os.close(slave)


def exe_of(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return None


def start_race(edition, program, runs=150):
    """Ctrl+C at every moment of start-up, drawing and printing: the process
    ends by it and leaves the terminal as it found it."""
    changed = 0
    for run in range(runs):
        pid, master, slave, before = spawn_on_pty(program)
        # From the moment the program runs (not before: the signal would
        # end this script's child instead).
        until(lambda: exe_of(pid) == program, WAIT, 0.0005)
        time.sleep((run % 50) * 0.0008)
        os.kill(pid, signal.SIGINT)
        status, _ = follow(pid, master, WAIT, 0.02, lambda seen: None)
        if status is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            note("start-up race", "run %d hung" % run)
        if termios.tcgetattr(slave) != before:
            changed += 1
        os.close(master)
        os.close(slave)
    if changed:
        note("start-up race", "terminal modes changed in %d of %d runs" % (changed, runs))


def main():
    mode = sys.argv[1]
    if mode == "relay":
        relay(float(sys.argv[2]), float(sys.argv[3]), sys.argv[4:])
    edition, program = sys.argv[2], os.path.abspath(sys.argv[3])
    if mode == "limits":
        limits(edition, program)
    else:
        {"shells": shells, "slow-link": slow_link}[mode](edition, program, *sys.argv[4:5])
    sys.exit(finish())


main()
