#!/usr/bin/env python3
"""The schema validation command of docs/results-file.md, run as written
there on a run's file that the tool wrote, and on a copy made invalid.

usage: check_schema_command.py SOURCE_DIR TOOL [EMULATOR...]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.abspath(sys.argv[1])
TOOL = sys.argv[2:]


def documented_command():
    with open(os.path.join(SOURCE, "docs", "results-file.md")) as f:
        lines = [line.rstrip("\n") for line in f if line.startswith("jsonschema ")]
    return lines[0] if len(lines) == 1 else None


def main():
    command = documented_command()
    if command is None or " -i runs.json " not in command:
        print("FAIL: docs/results-file.md gives no one jsonschema command on runs.json")
        return 1
    if shutil.which("jsonschema") is None:
        print("skipped: no jsonschema command (python3-jsonschema)")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        written = os.path.join(scratch, "runs.json")
        result = subprocess.run(TOOL + ["--repeat", "2", "--json", written], capture_output=True, text=True)
        if result.returncode != 0:
            print(f"FAIL: the tool wrote no file: {result.returncode} {result.stderr}")
            return 1
        with open(written) as f:
            broken = json.load(f)
        broken["results"][0]["times"][0] = "soon"
        invalid = os.path.join(scratch, "invalid.json")
        with open(invalid, "w") as f:
            json.dump(broken, f)
        for path, valid in ((written, True), (invalid, False)):
            # The documented line, run by the shell from the source folder, with the file's path for runs.json.
            line = command.replace(" -i runs.json ", " -i '" + path + "' ")
            result = subprocess.run(["sh", "-c", line], cwd=SOURCE, capture_output=True, text=True)
            if (result.returncode == 0) != valid or (valid and result.stdout.strip()):
                failures.append(f"{line}: status {result.returncode}, {'valid' if valid else 'invalid'} file; "
                                f"{result.stdout[-400:]} {result.stderr[-400:]}")
            if not valid and "soon" not in result.stdout + result.stderr:
                failures.append(f"{line}: the error is not told: {result.stdout[-400:]} {result.stderr[-400:]}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
