"""Runs a command with a pseudo-terminal as its terminal, copies what it
shows to standard output and exits with its status: console programs under
wine need a terminal to have a console. Listing a test program's cases
(--gtest_list_tests) needs none, and its output is read as names: it runs
as it is."""
import os
import sys

from pty_harness import run_in_pty

if "--gtest_list_tests" in sys.argv:
    os.execvp(sys.argv[1], sys.argv[1:])
sys.exit(run_in_pty(sys.argv[1:]))
