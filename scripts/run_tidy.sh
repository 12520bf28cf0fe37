#!/bin/sh
# Runs clang-tidy, with the checks in .clang-tidy, over every source of the
# project that a native build compiles, and fails on any finding.
#   usage: scripts/run_tidy.sh [build-dir]
#   build-dir: a configured native build, default build/native (the native
#     preset writes its compile_commands.json); only configured, not built.
#   CLANG_TIDY: the program, default clang-tidy
#   TIDY_JOBS: files checked at once, default 2
set -u
cd "$(dirname "$0")/.."
build=${1:-build/native}
tidy=${CLANG_TIDY:-clang-tidy}
jobs=${TIDY_JOBS:-2}
if ! command -v "$tidy" >/dev/null 2>&1; then
    echo "FAIL: $tidy not installed"
    exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
    echo "FAIL: $build/compile_commands.json missing: configure with cmake --preset native first"
    exit 1
fi
"$tidy" --version | head -2

# The sources the build compiles, without those it generates in its own folder.
files=$(python3 - "$build" <<'PY'
import json, os, sys
build = os.path.realpath(sys.argv[1])
source = os.path.realpath('.')
seen = set()
for entry in json.load(open(os.path.join(build, 'compile_commands.json'))):
    path = os.path.realpath(os.path.join(entry['directory'], entry['file']))
    if path.startswith(source + os.sep) and not path.startswith(build + os.sep) and path not in seen:
        seen.add(path)
        print(path)
PY
) || exit 1

# Each file's findings are printed together, after that file is done.
printf '%s\n' "$files" | xargs -P "$jobs" -I '{}' sh -c '
    out=$("$1" -p "$2" --quiet --warnings-as-errors="*" "$3" 2>&1)
    status=$?
    # Without the count of warnings in headers outside the filter.
    out=$(printf "%s\n" "$out" | grep -v "warnings\{0,1\} generated\.$")
    [ -n "$out" ] && printf "%s\n" "$out"
    exit $status' sh "$tidy" "$build" '{}'
status=$?
if [ $status -ne 0 ]; then
    echo "FAIL: clang-tidy found something (see above)"
    exit 1
fi
echo "clang-tidy found nothing"
