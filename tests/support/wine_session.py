"""Starts or ends the wine session that a run of the win64 build's tests
shares: a server kept running, and wine's background programs (services,
the desktop) started here, with nothing of any test's as their standard
handles.

    wine_session.py --wine W --wineserver S --prefix DIR start|stop
    wine_session.py --wine W --wineserver S --prefix DIR around COMMAND...

Started by the first test's program instead, they would hold that test's
output (a pipe ctest reads to its end, or a terminal) until the session
ends. The server ends by itself ten minutes after its last program, should
stop never come (a run cut short). around: COMMAND runs with the session
ended, and the session is started again after it, for a test that starts
a wine server of its own (in a mount namespace of its own, say): a client
finds the running server through the prefix, whatever the namespace."""
import argparse
import os
import subprocess
import sys

WAIT = 300  # seconds for one wine command before it is given up
IDLE = 600  # seconds the server outlives its last program


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--wineserver", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("what", choices=("start", "stop", "around"))
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    env = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="-all")
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                 env=env, timeout=WAIT)
    if args.what in ("stop", "around"):
        ended = subprocess.run([args.wineserver, "--kill"], **quiet).returncode
        subprocess.run([args.wineserver, "--wait"], **quiet)
        print("wine session of %s ended (wineserver --kill: %d)" % (args.prefix, ended))
        if args.what == "stop":
            return 0
        status = subprocess.run(args.command).returncode
        started = start(args, quiet)
        return status if status != 0 else started
    return start(args, quiet)


def start(args, quiet):
    # A server left by an earlier run may hold the old background programs'
    # handles: a fresh one.
    subprocess.run([args.wineserver, "--kill"], **quiet)
    subprocess.run([args.wineserver, "--wait"], **quiet)
    server = subprocess.run([args.wineserver, "--persistent=%d" % IDLE], **quiet).returncode
    # Any program starts the background ones; cmd's exit is the shortest.
    first = subprocess.run([args.wine, "cmd", "/c", "exit", "0"], **quiet).returncode
    print("wine session of %s: server %d, first program %d" % (args.prefix, server, first))
    return 0 if server == 0 and first == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
