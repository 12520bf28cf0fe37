"""Runs 32-bit Windows programs under Debian's 32-bit wine. Where the
machine runs 32-bit code, wine's i386 loader runs natively. Where it cannot,
Tools.qemu names a qemu-i386: the loader, and every 32-bit program it
starts, runs under it through a binfmt_misc entry registered in a private
user and mount namespace, so nothing on the machine changes.

    enter_namespace(tools)            under qemu-i386, re-runs the calling
                                      script in that namespace, with the
                                      entry registered
    create_prefix(tools, prefix)      a fresh win32 prefix
    start_server / stop_server        one wineserver for a series of runs
    run_redirected(...)               a program with its output to a pipe
    start_in_pty(...)                 a program with a pseudo-terminal

When the 32-bit wine or a qemu-i386 that runs it is missing, unavailable()
ends the script with SKIP (status 77), or with a failure when
BB_REQUIRE_WINE32=1 says that this run must not be skipped (CI sets it)."""
import collections
import os
import pty
import re
import shutil
import subprocess
import sys

SKIP = 77
NAMESPACE_MARK = "BB_WINE32_IN_NAMESPACE"
# An i386 ELF executable or shared object; F: the interpreter is opened now,
# so it is found whatever the started program's root and mounts are.
BINFMT_MAGIC = r"\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00"
BINFMT_MASK = r"\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff"
# Older qemu-i386 (bookworm's 7.2) needs about a minute per wine start.
OLDEST_QEMU = 9
WAIT = 300  # seconds for one wine run before it is given up

Tools = collections.namedtuple("Tools", "wine wineserver qemu")


def unavailable(why):
    if os.environ.get("BB_REQUIRE_WINE32") == "1":
        print("FAIL: the 32-bit wine cannot run here, and this run requires it: " + why)
        sys.exit(1)
    print("SKIP: the 32-bit wine cannot run here: " + why)
    sys.exit(SKIP)


def check_tools(tools):
    needed = [("wine32's loader", tools.wine), ("wineserver", tools.wineserver)]
    if tools.qemu is not None:
        needed.append(("qemu-i386", tools.qemu))
    for what, path in needed:
        if not path or not os.access(path, os.X_OK):
            unavailable("%s not found (%r)" % (what, path))
    with open(tools.wine, "rb") as f:
        head = f.read(20)
    if head[:5] != b"\x7fELF\x01" or head[18:20] != b"\x03\x00":
        unavailable("%s is not the i386 loader of wine32" % tools.wine)
    if tools.qemu is None:
        return
    shown = subprocess.run([tools.qemu, "--version"], capture_output=True, text=True).stdout
    match = re.search(r"version (\d+)\.", shown)
    if not match or int(match.group(1)) < OLDEST_QEMU:
        unavailable("qemu-i386 %s is too slow for wine; version %d or later is needed" % (
            match.group(1) if match else "?", OLDEST_QEMU))


def enter_namespace(tools):
    """Under qemu-i386, outside: re-runs this script in a new user and mount
    namespace. Inside: mounts binfmt_misc there and registers qemu-i386 for
    i386 ELF. Natively (no qemu): nothing to enter."""
    check_tools(tools)
    if tools.qemu is None:
        return
    if os.environ.get(NAMESPACE_MARK) != "1":
        command = ["unshare", "--user", "--map-root-user", "--mount"]
        if not shutil.which("unshare"):
            unavailable("unshare is missing")
        trial = subprocess.run(command + ["true"], capture_output=True, text=True)
        if trial.returncode != 0:
            unavailable("no private user and mount namespace: " + trial.stderr.strip())
        os.environ[NAMESPACE_MARK] = "1"
        os.execvp(command[0], command + ["--", sys.executable] + sys.argv)
    mounted = subprocess.run(["mount", "-t", "binfmt_misc", "binfmt_misc", "/proc/sys/fs/binfmt_misc"],
                             capture_output=True, text=True)
    if mounted.returncode != 0:
        unavailable("binfmt_misc cannot be mounted in the namespace: " + mounted.stderr.strip())
    entry = ":bb-i386:M::%s:%s:%s:F" % (BINFMT_MAGIC, BINFMT_MASK, tools.qemu)
    try:
        with open("/proc/sys/fs/binfmt_misc/register", "wb") as register:
            register.write(entry.encode("latin-1").decode("unicode_escape").encode("latin-1"))
    except OSError as error:
        unavailable("the binfmt_misc entry cannot be registered: %s" % error)


def environment(prefix, debug="-all"):
    return dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG=debug,
                WINEDLLOVERRIDES="mscoree,mshtml=")


def create_prefix(tools, prefix):
    """A fresh prefix: about 20 s under qemu 10, minutes of CPU under 7.2."""
    shutil.rmtree(prefix, ignore_errors=True)
    env = environment(prefix)
    booted = subprocess.run([tools.wine, "wineboot", "--init"], env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=WAIT)
    subprocess.run([tools.wineserver, "--wait"], env=env, timeout=WAIT)
    if booted.returncode != 0 or not os.path.isdir(os.path.join(prefix, "drive_c", "windows")):
        print("FAIL: wineboot ended with status %d: %r" % (booted.returncode, booted.stderr[-500:]))
        sys.exit(1)


def start_server(tools, prefix):
    """A wineserver that outlives each run, so that only the first start is
    cold; it also ends by itself 30 s after its last client, should this
    script be killed before stop_server."""
    if not os.path.isdir(os.path.join(prefix, "drive_c")):
        print("FAIL: no wine prefix at %s (the wine32_prefix test makes it)" % prefix)
        sys.exit(1)
    subprocess.run([tools.wineserver, "--persistent=30"], env=environment(prefix), check=True, timeout=WAIT)


def stop_server(tools, prefix):
    """Ends the server and every wine process of the prefix."""
    subprocess.run([tools.wineserver, "--kill"], env=environment(prefix), timeout=WAIT)


def run_redirected(tools, prefix, program, arguments=(), input_bytes=b"", cwd=None, timeout=WAIT):
    """Runs a console program without a terminal, its input from bytes, its
    output and errors to pipes; returns the CompletedProcess."""
    return subprocess.run([tools.wine, program] + list(arguments), input=input_bytes, capture_output=True,
                          env=environment(prefix), cwd=cwd, timeout=timeout, start_new_session=True)


def start_in_pty(tools, prefix, command, stdout_path=None, stderr_path=None, debug="-all"):
    """Starts wine COMMAND... with a pseudo-terminal as its terminal, which
    gives a console program its console; its standard output or errors may go
    to files instead. Returns the process id and the terminal's master."""
    env = environment(prefix, debug)
    pid, master = pty.fork()
    if pid == 0:
        try:
            for path, fd in ((stdout_path, 1), (stderr_path, 2)):
                if path:
                    target = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                    os.dup2(target, fd)
                    os.close(target)
            os.execve(tools.wine, [tools.wine] + list(command), env)
        finally:
            os._exit(127)
    return pid, master
