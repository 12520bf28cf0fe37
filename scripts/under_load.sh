#!/bin/sh
# Runs the tests that depend on time (terminals, tmux, pseudo-terminals,
# signals, wine, the repeat tool) while busy loops keep the cores loaded, pass
# after pass, and fails on the first pass with a failure. The builds must
# exist (scripts/test_all.sh, or cmake --preset P && cmake --build --preset P).
#   usage: sh scripts/under_load.sh [PASSES] [LOOPS] [PRESET...]
#   PASSES  full passes in a row, default 2
#   LOOPS   busy loops running meanwhile, default 2 (one per core here)
#   PRESET  the builds whose tests run, default: native, and win32 and win64
#           where they are built
set -u
cd "$(dirname "$0")/.."
passes=${1:-2}
loops=${2:-2}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
presets=$*
if [ -z "$presets" ]; then
    presets=native
    for preset in win32 win64; do
        [ -f "build/$preset/CTestTestfile.cmake" ] && presets="$presets $preset"
    done
fi

# Natively these run programs against terminals, signals and clocks; every
# test of a Windows build runs under wine, so all of them count there.
pattern_for() {
    case $1 in
    native | sanitize) echo 'e2e_|faults_|terminal|repeat|memcheck|console|package' ;;
    *) echo '.' ;;
    esac
}

busy=""
stop_loops() {
    [ -n "$busy" ] && kill $busy 2>/dev/null
    busy=""
}
trap stop_loops EXIT
trap 'stop_loops; exit 130' INT TERM
i=0
while [ "$i" -lt "$loops" ]; do
    sh -c 'while :; do :; done' &
    busy="$busy $!"
    i=$((i + 1))
done
echo "=== $loops busy loops:$busy"

pass=1
while [ "$pass" -le "$passes" ]; do
    for preset in $presets; do
        echo "=== pass $pass of $passes: $preset"
        if ! ctest --test-dir "build/$preset" --output-on-failure --no-tests=error -R "$(pattern_for "$preset")"; then
            echo "FAILED under load: $preset, pass $pass"
            exit 1
        fi
    done
    pass=$((pass + 1))
done
echo "passed $passes passes in a row with $loops busy loops"
