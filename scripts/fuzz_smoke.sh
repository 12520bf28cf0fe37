#!/bin/sh
# Builds the libFuzzer targets (clang, address and undefined-behaviour
# sanitizers) and runs each one briefly from its seed corpus in fuzz/corpus.
# Every seed input runs first, whatever the time given; the time is for new
# inputs after them: a smoke run shows that each target runs and finds
# nothing quickly, long runs search (docs/testing.md).
# New inputs go to a scratch folder, never into the repository.
#   usage: scripts/fuzz_smoke.sh [--build-only] [build-dir]
#   --build-only: build the targets, run none
#   FUZZ_SECONDS: time per target, default 10
#   FUZZ_JOBS: targets run at once (and build jobs), default the processors
#   FUZZ_FLAGS: compile flags, replacing the default below
set -u
cd "$(dirname "$0")/.."
build_only=0
if [ "${1:-}" = --build-only ]; then
    build_only=1
    shift
fi
build=${1:-build/fuzz}
seconds=${FUZZ_SECONDS:-10}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
flags=${FUZZ_FLAGS:-"-O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF -DBB_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" || exit 1
cmake --build "$build" -j "$jobs" --target fuzz_screen_write fuzz_input_line fuzz_keys fuzz_line_edit fuzz_segments fuzz_branches fuzz_results_json || exit 1
[ "$build_only" = 0 ] || exit 0

# One target per processor at a time: each still runs its full time, and
# each one's output is printed whole once it is done.
failed_list=$(mktemp)
trap 'rm -f "$failed_list"' EXIT
printf '%s\n' screen_write:16384 input_line:24000 keys:4096 line_edit:1024 segments:64 branches:64 results_json:4096 |
    xargs -P "$jobs" -I '{}' sh -c '
        build=$1 seconds=$2 failed_list=$3 entry=$4
        target=${entry%%:*}
        max_len=${entry#*:}
        scratch=$(mktemp -d)
        out=$(mktemp)
        echo "=== fuzz $target, ${seconds}s" >"$out"
        if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" \
            -workers=1 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
            -artifact_prefix="$build/fuzz/$target-" "$scratch" "fuzz/corpus/$target" >>"$out" 2>&1; then
            :
        else
            echo "$target" >>"$failed_list"
        fi
        cat "$out"
        rm -rf "$scratch" "$out"' sh "$build" "$seconds" "$failed_list" '{}'
if [ -s "$failed_list" ]; then
    echo "FAILED fuzz:" $(cat "$failed_list")
    exit 1
fi
echo "fuzz smoke passed"
