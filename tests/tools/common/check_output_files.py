#!/usr/bin/env python3
"""The tools' output files: what each kind of path becomes, what is refused
before any work, the standard output, and what an interrupted write leaves.

usage: check_output_files.py [--list native|emulated | --check NAME] figure|repeat TOOL [EMULATOR...]
Under an emulator (wine) only the rules that hold on Windows are checked:
"-", the device names NUL and CON, and what is refused.
"""
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import script_checks  # noqa: E402

failures = []
RAW_BYTES = 1024 * 768 * 4


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


class Tool:
    """How one tool is asked for its outputs, and what a right output holds."""

    def __init__(self, kind, command):
        self.kind, self.command = kind, command
        self.emulated = len(command) > 1

    def args(self, first, second=None, large=None):
        """The tool writing first (and second); large, a saved run's file:
        the repeat tool's output a few pages long, as the figure's raw cells
        always are (a table of that run many times over, which draws
        nothing)."""
        if self.kind == "figure":
            args = ["--raw", first] + (["--png", second] if second else [])
        elif large:
            args = ["--table"] + [large] * 30 + ["--edition", "ticks", "--json", first]
        else:
            args = ["--repeat", "1", "--mode", "warm", "--edition", "ticks", "--json", first]
            args += ["--markdown", second] if second else []
        return self.command + args

    def valid(self, data):
        if data is None:
            return False
        if self.kind == "figure":
            return len(data) == RAW_BYTES
        try:
            return json.loads(data).get("tool") == "branchbench_repeat"
        except ValueError:
            return False

    def run(self, *args, **kwargs):
        if "stdout" not in kwargs:
            kwargs["capture_output"] = True
        else:
            kwargs["stderr"] = subprocess.PIPE
        return subprocess.run(self.args(*args), timeout=600, **kwargs)


def read(path):
    """A file's bytes; None when it cannot be read."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def write(path, data=b"earlier\n", mode=None):
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)


def leftovers(folder, keep):
    return sorted(set(os.listdir(folder)) - set(keep))


def with_devices(scratch, name, args, **kwargs):
    """Runs args with device files of their own: as root in a mount namespace
    of its own, on a scratch tmpfs with a null and a full device and a
    stdout link, so that a tool that replaced one changes nothing on the
    machine; otherwise /dev itself, which a user cannot replace. args is
    called with the folder. Returns the result, and whether every device is
    still what it was after the run."""
    if os.geteuid() != 0:
        result = subprocess.run(args("/dev"), timeout=600, **kwargs)
        return result, stat.S_ISCHR(os.stat("/dev/full").st_mode)
    folder = os.path.join(scratch, name)
    os.mkdir(folder)
    script = ('d=$1; shift; mount -t tmpfs scratch "$d" && mknod -m 666 "$d/null" c 1 3 && '
              'mknod -m 666 "$d/full" c 1 7 && ln -s /proc/self/fd/1 "$d/stdout" || exit 98; "$@"; s=$?; '
              'test -c "$d/null" && test -c "$d/full" && test -L "$d/stdout" && '
              'test "$(ls "$d" | tr "\\n" " ")" = "full null stdout " || exit 99; exit $s')
    result = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", folder] +
                            args(folder), timeout=600, **kwargs)
    intact = result.returncode != 99
    if result.returncode == 99:
        result.returncode = 0
    return result, intact


def check_kinds_of_path(tool, scratch):
    """Each kind of output path after a successful run."""
    folder = os.path.join(scratch, "kinds")
    os.mkdir(folder)

    def symlink(p):
        write(p + ".target")
        os.symlink(os.path.basename(p) + ".target", p)

    def hard_link(p):
        write(p)
        os.link(p, p + ".other")

    def after_symlink(p):
        return os.path.islink(p) and tool.valid(read(p + ".target"))

    def after_hard_link(p):
        return os.path.samefile(p, p + ".other") and tool.valid(read(p + ".other"))

    cases = [
        # name, how the path is made, what must hold after the run
        ("a new file", lambda p: None, lambda p: tool.valid(read(p))),
        ("a symlink", symlink, after_symlink),
        ("a hard-linked file", hard_link, after_hard_link),
        ("a private file", lambda p: write(p, mode=0o600), lambda p: stat.S_IMODE(os.stat(p).st_mode) == 0o600 and tool.valid(read(p))),
        ("a group-readable file", lambda p: write(p, mode=0o640),
         lambda p: stat.S_IMODE(os.stat(p).st_mode) == 0o640 and tool.valid(read(p))),
        # As long as a name may be: the temporary's name must fit too.
        ("a 250-character name", lambda p: None, lambda p: tool.valid(read(p))),
    ]
    for what, make, holds in cases:
        path = os.path.join(folder, "n" * 250 if "250" in what else what.replace(" ", "_"))
        make(path)
        keep = set(os.listdir(folder)) | {os.path.basename(path)}
        result = tool.run(path)
        check(result.returncode == 0, f"{what}: exit status {result.returncode}, stderr {result.stderr[-300:]!r}")
        check(holds(path), f"{what}: not as it should be after the run")
        check(not leftovers(folder, keep), f"{what}: left {leftovers(folder, keep)}")


def check_fifo(tool, scratch):
    """A FIFO is written, not replaced."""
    fifo = os.path.join(scratch, "fifo")
    os.mkfifo(fifo)
    # A write end of the test's own keeps the reader waiting until the tool
    # has ended, whatever it did with the FIFO.
    reading = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    holding = os.open(fifo, os.O_WRONLY)
    os.set_blocking(reading, True)
    received = []

    def read_all():
        with os.fdopen(reading, "rb") as f:
            received.append(f.read())

    reader = threading.Thread(target=read_all)
    reader.start()
    result = tool.run(fifo)
    os.close(holding)
    reader.join(timeout=600)
    check(result.returncode == 0, f"FIFO: exit status {result.returncode} {result.stderr[-300:]!r}")
    check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "FIFO: replaced by another file")
    check(received and tool.valid(received[0]), "FIFO: the reader got no whole output")


def check_standard_output(tool, scratch):
    """'-' and stdout's name on a pipe: the content alone on standard output,
    what is printed on standard error."""
    names = ["-"] if tool.emulated else ["-", "stdout"]
    for name in names:
        if name == "-":
            result, intact = tool.run(name), True
        else:
            result, intact = with_devices(scratch, "stdout", lambda d: tool.args(os.path.join(d, name)),
                                          capture_output=True)
        check(result.returncode == 0, f"{name}: exit status {result.returncode} {result.stderr[-300:]!r}")
        check(intact, f"{name}: the link was replaced")
        check(tool.valid(result.stdout), f"{name}: standard output holds {result.stdout[:80]!r}")
        printed = b"all totals match" if tool.kind == "figure" else b"figure verified"
        check(printed in result.stderr, f"{name}: the report is not on standard error: {result.stderr[:200]!r}")
    check(not os.path.exists(os.path.join(scratch, "-")), "-: a file of that name was made")


def check_refused(tool, scratch):
    """Refused before any work: status 2, nothing printed, every file as it was."""
    folder = os.path.join(scratch, "refused")
    os.mkdir(folder)
    existing = os.path.join(folder, "existing")
    directory = os.path.join(folder, "directory")
    os.mkdir(directory)
    missing = os.path.join(folder, "no such folder", "out")
    cases = [
        ("a folder", [directory], "Is a directory" if not tool.emulated else "folder"),
        ("a missing folder", [missing], "cannot write " + missing),
        ("a file below a file", [os.path.join(existing, "out")], "cannot write"),
        ("the same file twice", [existing, existing], "are the same file"),
        ("the same file by two names", [existing, os.path.join(folder, ".", "existing")], "are the same file"),
        ("the same new file twice", [existing + ".new", existing + ".new"], "are the same file"),
    ]
    if tool.kind == "repeat":
        # An output that is the saved run compared with.
        cases.append(("the compared file", [existing], "would be overwritten"))
    for what, paths, message in cases:
        write(existing)
        before = sorted(os.listdir(folder))
        extra = ["--compare", existing] if what == "the compared file" else []
        result = subprocess.run(tool.args(*paths) + extra, capture_output=True, text=True, timeout=600)
        check(result.returncode == 2, f"{what}: exit status {result.returncode}, expected 2")
        check(message in result.stderr, f"{what}: stderr {result.stderr[-300:]!r} lacks {message!r}")
        # Before any work: the tool printed no report.
        check(result.stdout == "", f"{what}: printed {result.stdout[:100]!r}")
        check(read(existing) == b"earlier\n", f"{what}: the existing file changed")
        check(sorted(os.listdir(folder)) == before, f"{what}: left {sorted(os.listdir(folder))}")


def check_refused_natively(tool, scratch):
    """What the permission bits do not tell root is refused before any work
    too: a file in /proc or /sys, a new file there, and (where chattr can
    make one) an append-only file, which is left as it was."""
    cases = [("a file in /proc", "/proc/version"), ("a new file in /proc", "/proc/branchbench-new.json"),
             ("a new file in /sys", "/sys/branchbench-new.json")]
    append_only = os.path.join(scratch, "append-only")
    write(append_only)
    made = (shutil.which("chattr") is not None and
            subprocess.run(["chattr", "+a", append_only], capture_output=True).returncode == 0)
    if made:
        cases.append(("an append-only file", append_only))
    else:
        print("chattr +a failed: the append-only file is not checked")
    try:
        for what, path in cases:
            result = subprocess.run(tool.args(path), capture_output=True, text=True, timeout=600)
            check(result.returncode == 2 and "cannot write " + path in result.stderr and result.stdout == "",
                  f"{what}: exit status {result.returncode} {result.stderr[-300:]!r} {result.stdout[:100]!r}")
        check(read(append_only) == b"earlier\n", "the append-only file changed")
    finally:
        if made:
            subprocess.run(["chattr", "-a", append_only], capture_output=True)


def check_write_failures(tool, scratch):
    """A full device, as the output or as standard output: a message and
    status 2."""
    result, intact = with_devices(scratch, "full", lambda d: tool.args(os.path.join(d, "full")),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    check(result.returncode == 2 and b"full: No space left on device" in result.stderr,
          f"output to the full device: {result.returncode} {result.stderr[-300:]!r}")
    check(intact, "the full device was replaced")
    out = os.path.join(scratch, "full-stdout")
    with open("/dev/full", "wb") as full:
        result = tool.run(out, stdout=full)
    check(result.returncode == 2 and b"cannot write the standard output" in result.stderr,
          f">/dev/full: {result.returncode} {result.stderr[-300:]!r}")


def check_closed_standard_output(tool, scratch):
    """With standard output closed the outputs are still made (the repeat
    tool's cold runs take pipes then)."""
    out = os.path.join(scratch, "closed-stdout")
    args = tool.args(out)
    if tool.kind == "repeat":
        args = [a if a != "warm" else "cold" for a in args]
    result = subprocess.run(["sh", "-c", 'exec "$@" >&-', "sh"] + args, capture_output=True, timeout=600)
    check(result.returncode == 0, f">&-: exit status {result.returncode} {result.stderr[-300:]!r}")
    check(os.path.exists(out) and tool.valid(read(out)), ">&-: no output")


def check_interrupted_write(tool, scratch):
    """SIGTERM, or SIGKILL, which no handler sees, while the temporary is
    being written: the earlier file stays, and no temporary is left (an
    unnamed one, where the file system allows). strace delivers the signal
    on the tool's second write(2), the first one into the temporary."""
    if shutil.which("strace") is None:
        print("strace not found: the interrupted write is not checked")
        return
    for name in ("SIGTERM", "SIGKILL"):
        folder = os.path.join(scratch, "interrupted-" + name)
        os.mkdir(folder)
        path = os.path.join(folder, "out")
        write(path)
        command = ["strace", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                   f"inject=write:signal={name}:when=2"]
        result = subprocess.run(command + tool.args(path), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                timeout=600)
        check(result.returncode != 0, f"interrupted write, {name}: exit status {result.returncode}")
        check(read(path) == b"earlier\n", f"interrupted write, {name}: the earlier file changed")
        check(os.listdir(folder) == ["out"], f"interrupted write, {name}: left {os.listdir(folder)}")


def check_interrupted_rewrite(tool, scratch):
    """SIGTERM, SIGHUP or Ctrl+C just after a hard-linked file's new room is
    reserved, before its first byte is written: the file is left as it was
    under both names, for each kind of output. strace sends the signal on
    the reservation's first call (fallocate, or where the file system
    cannot reserve, its first write of zeros past the old end)."""
    if shutil.which("strace") is None:
        print("strace not found: the interrupted rewrite is not checked")
        return
    folder = os.path.join(scratch, "interrupted-rewrite")
    os.mkdir(folder)
    if tool.kind == "figure":
        outputs = ["--raw", "--png"]
        base = tool.command
    else:
        outputs = ["--json", "--markdown", "--csv", "--plot"]
        base = tool.command + ["--repeat", "1", "--mode", "warm", "--edition", "ticks"]
    for option in outputs:
        for name in ("SIGTERM", "SIGHUP", "SIGINT"):
            what = f"{option} {name} after the reservation"
            path = os.path.join(folder, option.strip("-"))
            write(path)
            os.link(path, path + ".other")
            command = ["strace", "-qq", "-o", "/dev/null", "-e", "trace=fallocate,pwrite64",
                       "-e", f"inject=fallocate,pwrite64:signal={name}:when=1"]
            result = subprocess.run(command + base + [option, path], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, timeout=600,
                                    preexec_fn=lambda: [signal.signal(s, signal.SIG_DFL) for s in
                                                        (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)])
            check(result.returncode == -getattr(signal, name),
                  f"{what}: exit status {result.returncode} {result.stderr[-300:]!r}")
            for p in (path, path + ".other"):
                after = read(p)
                check(after == b"earlier\n", f"{what}: {os.path.basename(p)} is {len(after or b'')} bytes, "
                      f"{(after or b'')[:40]!r}")
            os.remove(path)
            os.remove(path + ".other")


def check_full_disk(tool, scratch):
    """A hard-linked output, rewritten in place, on a disk without room for
    its new content: status 2, and the old bytes kept under both names with
    the disk's free space as it was; where the new content fits in the old
    file's room, it is written whole. Each case on a scratch tmpfs filled in
    a mount namespace of the test's own."""
    if os.geteuid() != 0:
        print("not root: the full disk is not checked")
        return
    page = 4096
    figure = tool.kind == "figure"
    # A file system that cannot reserve, where strace is there to make one:
    # the part past the old end is written as zeros, and taken back.
    cannot_reserve = ["strace", "-qq", "-o", "/dev/null", "-e", "trace=fallocate",
                      "-e", "inject=fallocate:error=EOPNOTSUPP"]
    cases = [
        # what, old content, free bytes left on the disk, whether it fits, run under
        ("a full disk", b"earlier\n", 0, False, []),
        ("room for part of the extra", bytes(range(256)) * 16, (1 << 20) if figure else page, False, []),
        ("new content within the old file's room", b"o" * ((4 << 20) if figure else 16 * page), 0, True, []),
    ]
    if not tool.emulated and shutil.which("strace") is not None:
        cases.append(("room for part of the extra, no reservation", bytes(range(256)) * 16,
                      (1 << 20) if figure else page, False, cannot_reserve))
    # Under wine the files are opened by the wine server: one of the
    # namespace's own, its socket folder made private to the namespace.
    sockets = f"/tmp/.wine-{os.geteuid()}"
    if tool.emulated:
        os.makedirs(sockets, mode=0o700, exist_ok=True)
    script = (
        ('mount -t tmpfs -o mode=700 sockets "$WINE_SOCKETS" || exit 98; ' if tool.emulated else '') +
        'd=$1 out=$2 free=$3; shift 3; mount -t tmpfs -o size=16m full "$d" && cp "$out/old" "$d/out" && '
        'ln "$d/out" "$d/out.other" && { test "$free" = 0 || head -c "$free" /dev/zero > "$d/room"; } && '
        '{ cat /dev/zero > "$d/filler" 2>/dev/null; rm -f "$d/room"; } && stat -f -c %f "$d" > "$out/free-before" '
        '|| exit 98; "$@"; s=$?; stat -f -c %f "$d" > "$out/free-after"; cp "$d/out.other" "$out/after"; '
        'ls -A "$d" > "$out/listing"; exit $s')
    def env(under):
        # Under strace (ptrace) a sanitizer's leak check cannot run.
        extra = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"} if under else {}
        return dict(os.environ, WINE_SOCKETS=sockets, **extra)

    saved = None
    if not figure:
        saved = os.path.join(scratch, "saved.json")
        made = tool.run(saved)
        if not check(made.returncode == 0, f"the saved run: exit status {made.returncode} {made.stderr[-300:]!r}"):
            return
    for n, (what, old, free, fits, under) in enumerate(cases):
        out = os.path.join(scratch, f"disk-out-{n}")
        folder = os.path.join(scratch, f"disk-{n}")
        os.mkdir(out)
        os.mkdir(folder)
        write(os.path.join(out, "old"), old)
        result = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", folder,
                                 out, str(free)] + under + tool.args(os.path.join(folder, "out"), large=saved),
                                capture_output=True, timeout=600, env=env(under))
        after = read(os.path.join(out, "after"))
        listing = (read(os.path.join(out, "listing")) or b"").split()
        if not check(result.returncode != 98, f"{what}: the full disk was not made: {result.stderr[-300:]!r}"):
            continue
        if fits:
            check(result.returncode == 0, f"{what}: exit status {result.returncode} {result.stderr[-300:]!r}")
            check(tool.valid(after), f"{what}: the new content was not written whole ({len(after or b'')} bytes)")
        else:
            check(result.returncode == 2 and (b"Disk full" if tool.emulated else b"No space left on device") in
                  result.stderr and
                  b"left as it was" in result.stderr,
                  f"{what}: exit status {result.returncode} {result.stderr[-300:]!r}")
            check(after == old, f"{what}: the old content is gone: {len(after or b'')} bytes, {(after or b'')[:40]!r}")
            check(read(os.path.join(out, "free-after")) == read(os.path.join(out, "free-before")),
                  f"{what}: the disk's free blocks changed")
        check(listing == [b"filler", b"out", b"out.other"], f"{what}: left {listing}")


def check_device_node(tool, scratch):
    """A device node given as the output is written and stays a device."""
    result, intact = with_devices(scratch, "null", lambda d: tool.args(os.path.join(d, "null")), capture_output=True)
    check(result.returncode == 0, f"device node: exit status {result.returncode} {result.stderr[-300:]!r}")
    check(intact, "device node: replaced")


def as_nobody(args, **kwargs):
    return subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + args,
                          timeout=600, **kwargs)


def check_ordinary_user(tool, scratch):
    """As an ordinary user: a read-only file is refused as a redirection
    would refuse it, a file of another user and one in a folder that takes
    no new file are rewritten in place, and a pipe named by /dev/fd is
    written."""
    folder = os.path.join(scratch, "user")
    os.mkdir(folder)
    os.chmod(folder, 0o777)
    read_only = os.path.join(folder, "read-only")
    write(read_only, mode=0o444)
    result = as_nobody(tool.args(read_only), capture_output=True)
    check(result.returncode == 2 and b"Permission denied" in result.stderr,
          f"read-only file: exit status {result.returncode} {result.stderr[-300:]!r}")
    check(read(read_only) == b"earlier\n" and os.listdir(folder) == ["read-only"], "read-only file: changed")

    # Rewritten in place, not replaced: a file the user may write but does
    # not own keeps its owner, and one in a folder that takes no new file
    # is written at all.
    nobody = int(subprocess.run(["id", "-u", "nobody"], capture_output=True, text=True).stdout)
    locked = os.path.join(scratch, "locked")
    os.mkdir(locked, 0o755)
    cases = [
        # what, folder, owner of the file
        ("a file of another user", folder, 0),
        ("a file in a folder that takes no new file", locked, nobody),
    ]
    for what, where, owner in cases:
        path = os.path.join(where, what.replace(" ", "_"))
        write(path, mode=0o666)
        os.chown(path, owner, -1)
        inode, before = os.stat(path).st_ino, sorted(os.listdir(where))
        result = as_nobody(tool.args(path), capture_output=True)
        check(result.returncode == 0, f"{what}: exit status {result.returncode} {result.stderr[-300:]!r}")
        after = os.stat(path)
        check(tool.valid(read(path)) and after.st_ino == inode and after.st_uid == owner,
              f"{what}: not rewritten in place with its owner (inode {after.st_ino}, owner {after.st_uid})")
        check(sorted(os.listdir(where)) == before, f"{what}: left {leftovers(where, before)}")

    # As --json >(jq .) gives it: a pipe the user's shell made, named by /dev/fd.
    script = '"$@" /dev/fd/3 3>&1 >/dev/null | cat'
    result = as_nobody(["sh", "-c", script, "sh"] + tool.args("PLACE")[:-1], capture_output=True)
    check(result.returncode == 0 and tool.valid(result.stdout),
          f"pipe by /dev/fd: exit status {result.returncode} {result.stderr[-300:]!r}, {len(result.stdout)} bytes")


def check_windows_hard_link(tool, scratch):
    """A hard-linked file is rewritten in place: both names see the whole
    new content, whether it is longer or shorter than the old."""
    for n, old in enumerate((b"earlier\n", b"o" * (8 << 20))):
        path = os.path.join(scratch, f"linked-{n}")
        write(path, old)
        os.link(path, path + ".other")
        result = tool.run(os.path.basename(path), cwd=scratch)
        check(result.returncode == 0, f"hard link ({len(old)} bytes before): exit status {result.returncode} "
              f"{result.stderr[-300:]!r}")
        check(os.path.samefile(path, path + ".other") and tool.valid(read(path + ".other")),
              f"hard link ({len(old)} bytes before): not rewritten in place whole")


def check_windows_read_only(tool, scratch):
    """A read-only file (no write bit, which wine shows as the read-only
    attribute) is refused before any work and left as it was, though the
    test runs as root, whom the file system itself would let replace it."""
    for n, linked in enumerate((False, True)):
        path = os.path.join(scratch, f"read-only-{n}")
        write(path, mode=0o444)
        if linked:
            os.link(path, path + ".other")
        result = tool.run(os.path.basename(path), cwd=scratch)
        what = "read-only file" + (" with two names" if linked else "")
        check(result.returncode == 2 and b"cannot write " + os.path.basename(path).encode() in result.stderr,
              f"{what}: exit status {result.returncode} {result.stderr[-300:]!r}")
        check(read(path) == b"earlier\n" and stat.S_IMODE(os.stat(path).st_mode) == 0o444,
              f"{what}: changed")


def check_windows_interrupted_rewrite(tool, scratch):
    """Ctrl+C (SIGINT to wine, a console control event to the tool) just
    after a hard-linked file's room is reserved: the file is left as it was
    under both names. The tool waits there for the event, having made a
    file that tells the test it is there."""
    folder = os.path.join(scratch, "interrupted-rewrite")
    os.mkdir(folder)
    path, mark = os.path.join(folder, "out"), os.path.join(folder, "held")
    write(path)
    os.link(path, path + ".other")
    process = subprocess.Popen(tool.args("out"), cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               env=dict(os.environ, BRANCHBENCH_TEST_HOLD_REWRITE="held"))
    deadline = time.monotonic() + 300
    while not os.path.exists(mark) and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    held = check(os.path.exists(mark), f"interrupted rewrite: never held at the reservation ({process.poll()})")
    if held:
        process.send_signal(signal.SIGINT)
    try:
        process.communicate(timeout=300)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
    for p in (path, path + ".other"):
        after = read(p)
        check(after == b"earlier\n", f"interrupted rewrite: {os.path.basename(p)} is {len(after or b'')} bytes, "
              f"{(after or b'')[:40]!r}")


def check_windows_devices(tool, scratch):
    """NUL, NUL: and CON are devices: no file of that name is made. A device
    that cannot be written (CON with no console, as in a test run; a device
    name in a missing folder, where the system refuses it) is refused before
    any work: nothing printed, status 2."""
    for name in ("NUL", "nul.json", "NUL:", "CON", "sub/nul.json"):
        before = sorted(os.listdir(scratch))
        result = subprocess.run(tool.args(name), capture_output=True, cwd=scratch, timeout=600)
        refused = result.returncode == 2 and result.stdout == b"" and b"cannot write " + name.encode() in result.stderr
        written = result.returncode == 0 or (name in ("CON", "sub/nul.json") and refused)
        check(written, f"{name}: exit status {result.returncode} {result.stdout[-200:]!r} {result.stderr[-300:]!r}")
        check(sorted(os.listdir(scratch)) == before, f"{name}: left {sorted(set(os.listdir(scratch)) - set(before))}")


def as_root(c):
    return os.geteuid() == 0


# Each check by name; each takes (tool, scratch). Under an emulator (wine)
# the Windows rules, natively the POSIX ones.
CHECKS = [
    ("refused", lambda c: check_refused(*c), "any", None),
    ("standard_output", lambda c: check_standard_output(*c), "any", None),
    ("windows_devices", lambda c: check_windows_devices(*c), "emulated", None),
    ("windows_hard_link", lambda c: check_windows_hard_link(*c), "emulated", None),
    ("windows_read_only", lambda c: check_windows_read_only(*c), "emulated", None),
    ("windows_interrupted_rewrite", lambda c: check_windows_interrupted_rewrite(*c), "emulated", None),
    ("full_disk", lambda c: check_full_disk(*c), "any", None),
    ("kinds_of_path", lambda c: check_kinds_of_path(*c), "native", None),
    ("refused_natively", lambda c: check_refused_natively(*c), "native", None),
    ("fifo", lambda c: check_fifo(*c), "native", None),
    ("write_failures", lambda c: check_write_failures(*c), "native", None),
    ("device_node", lambda c: check_device_node(*c), "native", None),
    ("closed_standard_output", lambda c: check_closed_standard_output(*c), "native", None),
    ("interrupted_write", lambda c: check_interrupted_write(*c), "native", None),
    ("interrupted_rewrite", lambda c: check_interrupted_rewrite(*c), "native", None),
    # Root, to become an ordinary user.
    ("ordinary_user", lambda c: check_ordinary_user(*c), "native", as_root),
]


def main():
    only, args = script_checks.arguments(sys.argv[1:], CHECKS)
    tool = Tool(args[0], args[2:] + [args[1]])
    with tempfile.TemporaryDirectory() as scratch:
        os.chmod(scratch, 0o755)
        return script_checks.run(CHECKS, only, (tool, scratch), tool.emulated, failures)


if __name__ == "__main__":
    sys.exit(main())
