"""End-to-end checks of branchbench_gui, the real executable.

    gui_edition.py redirect PROGRAM [RUNNER]
        input and output redirected (pipes and files), without a controlling
        terminal and from one: exactly the digits and CR LF, status 0,
        whatever the input.
    gui_edition.py no-grid PROGRAM
        natively, under address-space limits: where the grid's block cannot be
        had the run prints the line end alone and still ends with status 0;
        no limit makes it crash.
    gui_edition.py wine PROGRAM WINE
        the Windows build started by cmd with its input and output redirected
        to files, as a Windows user redirects a program.
    gui_edition.py tmux PROGRAM [RUNNER]
        in a tmux window as a person uses it: the line shows, typed text is
        echoed, Enter ends the wait, status 0, terminal modes unchanged."""
import fcntl
import os
import re
import resource
import shlex
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pty_harness  # noqa: E402

WAIT = 120  # seconds for anything to happen before the test gives up

LINE = re.compile(rb"\A(-?\d+)\r\n\Z")
SHOWN = re.compile(rb"(?m)^(\d+)\s*$")


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def check_line(output, what):
    match = LINE.match(output)
    if not match:
        fail("%s: output %r is not one line of digits and CR LF" % (what, output))
    milliseconds = int(match.group(1))
    if not 0 <= milliseconds < WAIT * 1000:
        fail("%s: elapsed milliseconds out of range: %d" % (what, milliseconds))


def redirect(command):
    inputs = [
        ("a line", b"abc\n"),
        ("empty input", b""),
        ("no line end", b"abc"),
        ("several lines", b"one\r\ntwo\n"),
        ("zero bytes", b"\0\0\0"),
    ]
    for what, data in inputs:
        # Through pipes, in a session of its own: no controlling terminal
        # that a console could be taken from.
        child = subprocess.run(command, input=data, stdout=subprocess.PIPE, timeout=WAIT,
                               start_new_session=True)
        if child.returncode != 0:
            fail("%s: exit status %d" % (what, child.returncode))
        check_line(child.stdout, what + " (pipes)")

        # Through files.
        with tempfile.TemporaryFile() as source, tempfile.TemporaryFile() as out:
            source.write(data)
            source.seek(0)
            child = subprocess.run(command, stdin=source, stdout=out, timeout=WAIT,
                                   start_new_session=True)
            out.seek(0)
            output = out.read()
        if child.returncode != 0:
            fail("%s: exit status %d (files)" % (what, child.returncode))
        check_line(output, what + " (files)")

    # Started from a terminal with both ends redirected: the line goes where
    # the output was sent, and nothing appears on the terminal.
    master, slave = os.openpty()

    def take_terminal():
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

    child = subprocess.run(command, input=b"abc\n", stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=WAIT, preexec_fn=take_terminal)
    os.close(slave)
    shown = pty_harness.drain(master)
    os.close(master)
    if child.returncode != 0:
        fail("from a terminal: exit status %d" % child.returncode)
    check_line(child.stdout, "from a terminal")
    if shown:
        fail("from a terminal: %r appeared on the terminal" % shown)


def no_grid(command):
    saw_line_end_alone = False
    for megabytes in range(2, 64):
        def limit(size=megabytes << 20):
            resource.setrlimit(resource.RLIMIT_AS, (size, size))

        child = subprocess.run(command, input=b"x\n", stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               timeout=WAIT, start_new_session=True, preexec_fn=limit)
        if child.returncode < 0:
            fail("killed by signal %d under a limit of %d MiB" % (-child.returncode, megabytes))
        if child.returncode != 0:
            if child.stdout:
                fail("exit status %d under a limit of %d MiB" % (child.returncode, megabytes))
            continue  # too little to start the program at all
        if child.stdout == b"\r\n":
            saw_line_end_alone = True
            continue
        check_line(child.stdout, "under a limit of %d MiB" % megabytes)
        break
    if not saw_line_end_alone:
        fail("no limit left the program without its grid")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine(program, runner):
    for what, data in [("a line", b"abc\r\n"), ("empty input", b"")]:
        work = tempfile.mkdtemp()
        with open(os.path.join(work, "in.txt"), "wb") as source:
            source.write(data)
        line = "%s < in.txt > out.txt" % windows_path(program)  # no spaces in build paths
        child = subprocess.run([runner, "cmd", "/c", line], cwd=work, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=WAIT)
        if child.returncode != 0:
            fail("%s: exit status %d, %r" % (what, child.returncode, child.stderr[-300:]))
        with open(os.path.join(work, "out.txt"), "rb") as out:
            check_line(out.read(), what)


def in_tmux(command):
    server = "bb-gui-e2e-%d" % os.getpid()
    tmux = ["tmux", "-L", server, "-f", os.devnull]
    work = tempfile.mkdtemp()
    before, after = os.path.join(work, "before"), os.path.join(work, "after")
    script = "stty -g > %s; %s; echo status=$?; stty -g > %s; exec sleep %d" % (
        shlex.quote(before), " ".join(shlex.quote(a) for a in command), shlex.quote(after), WAIT)
    env = dict(os.environ)
    env.pop("TMUX", None)
    subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "24", "sh", "-c", script],
                   check=True, env=env)

    def screen():
        return subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, env=env).stdout

    def wait_for(condition):
        deadline = time.time() + WAIT
        while time.time() < deadline:
            text = screen()
            if condition(text):
                return text
            time.sleep(0.2)
        return screen()

    try:
        text = wait_for(lambda s: SHOWN.search(s))
        match = SHOWN.search(text)
        if not match:
            fail("the line did not show: %r" % text)
        check_line(match.group(1) + b"\r\n", "the shown line")
        if b"status=" in text:
            fail("ended before Enter was pressed: %r" % text)

        subprocess.run(tmux + ["send-keys", "-l", "typed words"], check=True, env=env)
        text = wait_for(lambda s: b"typed words" in s)
        if b"typed words" not in text:
            fail("typed text is not echoed: %r" % text)
        time.sleep(0.5)
        if b"status=" in screen():
            fail("ended before Enter was pressed: %r" % screen())

        subprocess.run(tmux + ["send-keys", "Enter"], check=True, env=env)
        text = wait_for(lambda s: b"status=" in s)
        status = re.search(rb"status=(\d+)", text)
        if not status:
            fail("Enter did not end the wait: %r" % text)
        if status.group(1) != b"0":
            fail("exit status %s" % status.group(1).decode())
        deadline = time.time() + WAIT
        while time.time() < deadline and not os.path.exists(after):
            time.sleep(0.1)
        time.sleep(0.2)
        with open(before) as b, open(after) as a:
            if b.read() != a.read():
                fail("terminal modes changed")
    finally:
        subprocess.run(tmux + ["kill-server"], env=env)


def main():
    mode, program = sys.argv[1:3]
    runner = sys.argv[3:]
    if mode == "redirect":
        redirect(runner + [program])
    elif mode == "no-grid":
        no_grid(runner + [program])
    elif mode == "wine":
        wine(program, runner[0])
    elif mode == "tmux":
        in_tmux(runner + [program])
    else:
        fail("unknown mode " + mode)
    print("ok")


main()
