"""End-to-end checks of branchbench_hires and branchbench_ticks, the real
executables, as a user runs them.

    console_editions.py redirect EDITION PROGRAM [RUNNER]
        standard output a pipe and, in a second run, a file: exactly one line;
        natively a shutdown (SIGTERM) then ends the wait with status 0.
    console_editions.py pty EDITION PROGRAM [RUNNER]
        in a pseudo-terminal: the line shows, a key ends the wait, status 0,
        terminal modes unchanged.
    console_editions.py tmux EDITION PROGRAM [RUNNER]
        the same in a tmux window, read off the screen as a person sees it.

EDITION is hires or ticks; RUNNER (wine64) runs a Windows build."""
import os
import pty
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_harness  # noqa: E402

WAIT = 120  # seconds for anything to happen before the test gives up

LINE = {
    # a blank, the "%.16g" seconds (a positive finite number), CR LF
    "hires": re.compile(rb"\A (\d+(\.\d+)?(e[+-]\d{3})?)\r\n\Z"),
    # the milliseconds, CR LF
    "ticks": re.compile(rb"\A(\d+)\r\n\Z"),
}
SHOWN = {
    "hires": re.compile(rb"(?<![0-9.e+-])(\d+(\.\d+)?(e-\d{3})?)(?![0-9.e+-])"),
    "ticks": re.compile(rb"(?<![0-9])(\d+)(?![0-9])"),
}


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def check_value(edition, text):
    value = float(text)
    if edition == "hires" and not 0 < value < WAIT:
        fail("elapsed seconds out of range: %r" % text)
    if edition == "ticks" and not 0 <= value < WAIT * 1000:
        fail("elapsed milliseconds out of range: %r" % text)


def read_until(fd, pattern, deadline):
    seen = pty_harness.read_until(fd, pattern, deadline - time.time())
    if not pattern(seen):
        fail("did not see the expected output; got %r" % seen[-500:])
    return seen


def redirect(edition, command, native):
    # A pipe: read the line, then end the program.
    with open(os.devnull, "rb") as no_input:
        child = subprocess.Popen(command, stdin=no_input, stdout=subprocess.PIPE)
    deadline = time.time() + WAIT
    output = read_until(child.stdout.fileno(), lambda s: s.endswith(b"\r\n"), deadline)
    if native:
        # The wait polls an input that is no console and never ends by
        # itself; a shutdown event ends it through the control handler,
        # which the first poll registers right after the line.
        time.sleep(1)
        child.send_signal(signal.SIGTERM)
    else:
        child.kill()
    status = child.wait(timeout=WAIT)
    output += child.stdout.read()
    match = LINE[edition].match(output)
    if not match:
        fail("pipe received %r" % output)
    check_value(edition, match.group(1))
    if native and status != 0:
        fail("a shutdown event should end the wait with status 0, got %d" % status)

    # A file: the same single line.
    with tempfile.TemporaryFile() as out, open(os.devnull, "rb") as no_input:
        child = subprocess.Popen(command, stdin=no_input, stdout=out)
        while time.time() < deadline:
            out.seek(0)
            if out.read().endswith(b"\r\n"):
                break
            time.sleep(0.1)
        child.kill()
        child.wait(timeout=WAIT)
        out.seek(0)
        output = out.read()
    if not LINE[edition].match(output):
        fail("file received %r" % output)


def in_pty(edition, command):
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    modes_before = termios.tcgetattr(master)
    deadline = time.time() + WAIT
    shown = read_until(master, lambda s: SHOWN[edition].search(s), deadline)
    check_value(edition, SHOWN[edition].search(shown).group(1))
    # The line shows before the wait begins; a key typed now or a moment
    # later ends it either way.
    time.sleep(0.5)
    os.write(master, b"x")
    code, _ = pty_harness.follow(pid, master, deadline - time.time(), 0.2)
    if code is None:
        os.kill(pid, signal.SIGKILL)
        fail("a key did not end the wait")
    if code != 0:
        fail("exit status %d" % code)
    modes_after = termios.tcgetattr(master)
    if modes_after != modes_before:
        fail("terminal modes changed: %r -> %r" % (modes_before, modes_after))


def in_tmux(edition, command):
    server = "bb-e2e-%d" % os.getpid()
    tmux = ["tmux", "-L", server, "-f", os.devnull]
    work = tempfile.mkdtemp()
    before, after = os.path.join(work, "before"), os.path.join(work, "after")
    script = "stty -g > %s; %s; echo status=$?; stty -g > %s; exec sleep %d" % (
        shlex.quote(before), " ".join(shlex.quote(a) for a in command), shlex.quote(after), WAIT)
    env = dict(os.environ)
    env.pop("TMUX", None)
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", script],
                   check=True, env=env)
    try:
        def screen():
            return subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True,
                                  env=env).stdout

        deadline = time.time() + WAIT
        while time.time() < deadline and not SHOWN[edition].search(screen()):
            time.sleep(0.2)
        text = screen()
        match = SHOWN[edition].search(text)
        if not match:
            fail("the line did not show: %r" % text)
        check_value(edition, match.group(1))
        if b"status=" in text:
            fail("ended before a key was pressed: %r" % text)
        time.sleep(0.5)
        subprocess.run(tmux + ["send-keys", "x"], check=True, env=env)
        while time.time() < deadline and b"status=" not in screen():
            time.sleep(0.2)
        text = screen()
        status = re.search(rb"status=(\d+)", text)
        if not status:
            fail("a key did not end the wait: %r" % text)
        if status.group(1) != b"0":
            fail("exit status %s" % status.group(1).decode())
        while time.time() < deadline and not os.path.exists(after):
            time.sleep(0.1)
        time.sleep(0.2)
        with open(before) as b, open(after) as a:
            if b.read() != a.read():
                fail("terminal modes changed")
    finally:
        subprocess.run(tmux + ["kill-server"], env=env)


def main():
    mode, edition, program = sys.argv[1:4]
    runner = sys.argv[4:]
    command = runner + [program]
    if mode == "redirect":
        redirect(edition, command, native=not runner)
    elif mode == "pty":
        in_pty(edition, command)
    elif mode == "tmux":
        in_tmux(edition, command)
    else:
        fail("unknown mode " + mode)
    print("ok")


main()
