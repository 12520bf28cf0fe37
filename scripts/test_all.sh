#!/bin/sh
# The project's checks, step by step. With no argument, every step in order,
# as CI runs it: installs what the builds and tests need (on Debian, as
# root), builds the four builds (native, i386, win32, win64) and the
# sanitizer build and runs their tests, packs and checks the release
# packages, compares the instruction counts, checks the sources' layout
# (clang-format) and the native build's sources (clang-tidy) and then runs
# each fuzz target briefly. Named steps run alone, in the order given:
#   sh scripts/test_all.sh native            build native, run its tests
#   sh scripts/test_all.sh native format     the same, then clang-format
# Exits non-zero when anything fails.
set -u
cd "$(dirname "$0")/.."

all_steps="install native i386 win32 win64 sanitize packages instructions format tidy fuzz"
usage() {
    echo "usage: sh scripts/test_all.sh [STEP...]   STEP: $all_steps" >&2
}
for step in "$@"; do
    case " $all_steps " in
    *" $step "*) ;;
    *)
        echo "test_all.sh: unknown step '$step'" >&2
        usage
        exit 2
        ;;
    esac
done
steps=${*:-$all_steps}

# Builds and test runs use every processor this script may run on (CI's
# machine may have two); the tests that depend on time or share a terminal,
# the processors or wine's session run alone all the same (RUN_SERIAL).
jobs=$(nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)

# The win32 preset's runs under 32-bit wine fail here instead of skipping.
BB_REQUIRE_WINE32=1
export BB_REQUIRE_WINE32

failed=""
# What failed and how many tests each run held, told again at the very end of
# the log, where it is read.
summary=$(mktemp)
counts=$(mktemp)
# Each step's time, told at the end beside the tests it ran.
times=$(mktemp)
# The later steps' builds, made ahead (see start_builds_ahead).
ahead=$(mktemp -d)
trap 'rm -rf "$summary" "$counts" "$times" "$ahead"' EXIT
ahead_pid=""
ahead_list=""

# run_tests PRESET [CTEST_ARGS...]: runs ctest for PRESET and fails when ctest
# fails or when it ran no test at all (its closing line is missing or counts 0),
# so that a build configured without tests can never pass quietly.
run_tests() {
    preset=$1
    shift
    log=$(mktemp)
    status_file=$(mktemp)
    { ctest --preset "$preset" -j "$jobs" "$@"; echo $? >"$status_file"; } 2>&1 | tee "$log"
    status=$(cat "$status_file")
    ran=$(sed -n 's/.*tests* failed out of \([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
    rm -f "$log" "$status_file"
    if [ -z "$ran" ] || [ "$ran" -eq 0 ]; then
        echo "--- $preset${*:+ $*}: ran no test" | tee -a "$counts"
        return 1
    fi
    echo "$preset${*:+ $*}: $ran tests ran" >>"$counts"
    [ "$status" -eq 0 ]
}

install_packages() {
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
        apt-get update || exit 1
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
            cmake make g++ g++-multilib python3 \
            g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 qemu-user \
            libgtest-dev googletest libbenchmark-dev libpng-dev \
            tmux dash zsh valgrind hyperfine bsdutils clang libclang-rt-14-dev strace util-linux \
            clang-format clang-tidy cmark-gfm python3-jsonschema help2man man-db \
            || exit 1
        # The 32-bit wine that runs the deliverables, and a qemu-i386 fast
        # enough for it; the i386 preset's tests run under the same qemu-i386.
        sh scripts/install_wine32.sh || exit 1
    fi
}

# configure_and_build PRESET: testing is switched on whatever an earlier
# configure (the quick start's, say) left in the cache.
configure_and_build() {
    cmake --preset "$1" -DBUILD_TESTING=ON && cmake --build --preset "$1" -j "$jobs"
}

# Most of a step's tests run one at a time (RUN_SERIAL) and leave a processor
# idle. Once the first build is made, the later steps' builds (and the fuzz
# targets') are made beside the tests, one after another in the steps'
# order, at the lowest priority (nice 19): the tests keep their processors,
# and a build takes what they leave. The tests that depend on time pass with
# both processors busy all the same. Each later step waits for its own build
# and tells its log. BB_BUILD_AHEAD=0 builds each step in its turn.
start_builds_ahead() {
    [ "${BB_BUILD_AHEAD:-1}" = 1 ] || return 0
    [ -z "$ahead_pid" ] || return 0
    list=""
    first=1
    for item in $steps; do
        case $item in
        native | i386 | win32 | win64 | sanitize)
            if [ "$first" = 1 ]; then first=0; else list="$list $item"; fi
            ;;
        fuzz) list="$list fuzz" ;;
        esac
    done
    [ -n "$list" ] || return 0
    ahead_list=$list
    (
        for item in $list; do
            began=$(date +%s)
            if [ "$item" = fuzz ]; then
                nice -n 19 sh scripts/fuzz_smoke.sh --build-only build/fuzz >"$ahead/$item.log" 2>&1
            else
                { nice -n 19 cmake --preset "$item" -DBUILD_TESTING=ON &&
                    nice -n 19 cmake --build --preset "$item" -j "$jobs"; } </dev/null >"$ahead/$item.log" 2>&1
            fi
            status=$?
            echo "$item build: $(($(date +%s) - began)) s, beside the earlier steps" >"$ahead/$item.time"
            echo "$status" >"$ahead/$item.status"
        done
    ) &
    ahead_pid=$!
}

# built_ahead ITEM: waits for ITEM's build made ahead, tells its log, and
# succeeds when it was made. Fails at once when none was started for it.
built_ahead() {
    case " $ahead_list " in
    *" $1 "*) ;;
    *) return 1 ;;
    esac
    while [ ! -f "$ahead/$1.status" ] && kill -0 "$ahead_pid" 2>/dev/null; do
        sleep 1
    done
    [ -f "$ahead/$1.status" ] || return 1
    echo "--- $1: built beside the earlier steps"
    cat "$ahead/$1.log"
    cat "$ahead/$1.time" >>"$times"
    [ "$(cat "$ahead/$1.status")" = 0 ]
}

build_and_test() {
    preset=$1
    echo "=== $preset"
    # A build made ahead is checked to be current by building it again; one
    # that failed ahead is made here again, so that its errors show here.
    if { built_ahead "$preset" && cmake --build --preset "$preset" -j "$jobs"; } || configure_and_build "$preset"; then
        start_builds_ahead
        if ! run_tests "$preset"; then
            failed="$failed $preset"
            python3 scripts/failure_summary.py "build/$preset" >>"$summary"
        fi
    else
        start_builds_ahead
        failed="$failed $preset"
        echo "--- $preset: configure or build failed" >>"$summary"
    fi
}

# The release packages, made by the commands the README gives, then unpacked
# and checked (the suites above check a package built the same way).
packages() {
    for preset in native win32; do
        echo "=== $preset package"
        if cpack --preset "$preset" && run_tests "$preset" -R '^package_contents$' -FA '.*'; then
            :
        else
            failed="$failed $preset-package"
        fi
    done
}

for step in $steps; do
    started=$(date +%s)
    case $step in
    install) install_packages || exit 1 ;;
    native | i386 | win32 | win64 | sanitize) build_and_test "$step" ;;
    packages) packages ;;
    instructions)
        echo "=== instruction counts"
        sh bench/check_instructions.sh build/native || failed="$failed instructions"
        ;;
    format)
        echo "=== format"
        sh scripts/check_format.sh || failed="$failed format"
        ;;
    tidy)
        echo "=== clang-tidy"
        TIDY_JOBS=${TIDY_JOBS:-$jobs} sh scripts/run_tidy.sh build/native || failed="$failed tidy"
        ;;
    fuzz)
        echo "=== fuzz smoke"
        built_ahead fuzz
        sh scripts/fuzz_smoke.sh build/fuzz || failed="$failed fuzz"
        ;;
    esac
    echo "$step: $(($(date +%s) - started)) s" >>"$times"
done

if [ -s "$counts" ]; then
    echo "=== tests run"
    cat "$counts"
fi
echo "=== time per step"
cat "$times"
if [ -n "$failed" ]; then
    cat "$summary"
    echo "FAILED:$failed"
    exit 1
fi
echo "passed: $steps"
