#!/bin/sh
# Counts the instructions of one whole figure per workload with callgrind and
# fails when a count rises more than 3 % above the one recorded in
# bench/instructions.txt, or when nothing was counted (the toggle symbol was
# not found, e.g. renamed or cloned by the compiler). A workload written
# NAME/baseline is the baseline's drawing of that figure: a rise there means
# a weaker baseline, which would flatter the renderers, so it fails too.
#
# usage: sh bench/check_instructions.sh BUILD_DIR [--record]
#   BUILD_DIR  a native build holding bench/bb_draw_once (e.g. build/native)
#   --record   write the measured counts into bench/instructions.txt instead
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: check_instructions.sh BUILD_DIR [--record]}
record=${2:-}
driver="$build/bench/bb_draw_once"
table="$here/instructions.txt"
tolerance_percent=3

if [ ! -x "$driver" ]; then
    echo "FAIL: $driver not built"
    exit 1
fi
if ! command -v valgrind >/dev/null 2>&1; then
    echo "FAIL: valgrind not installed"
    exit 1
fi

status=0
new_table=$(mktemp)
grep '^#' "$table" > "$new_table"
# Each data line: workload, recorded count, then the toggle symbol (with spaces).
grep -v '^#' "$table" | while read -r workload recorded symbol; do
    [ -n "$workload" ] || continue
    # NAME/baseline becomes the driver's two arguments NAME baseline.
    log=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null \
        "--toggle-collect=$symbol" "$driver" $(printf '%s' "$workload" | tr / ' ') 2>&1)
    measured=$(printf '%s\n' "$log" | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' | tail -n 1)
    if [ -z "$measured" ] || [ "$measured" -eq 0 ]; then
        echo "FAIL: $workload: nothing counted in $symbol"
        printf '%s\n' "$log" | tail -n 5
        echo "$workload $recorded $symbol" >> "$new_table"
        echo fail >> "$new_table.failed"
        continue
    fi
    echo "$workload $measured $symbol" >> "$new_table"
    limit=$((recorded + recorded * tolerance_percent / 100))
    change=$(awk "BEGIN { printf \"%+.2f\", 100 * ($measured - $recorded) / $recorded }")
    if [ "$measured" -gt "$limit" ]; then
        echo "FAIL: $workload: $measured instructions, recorded $recorded ($change %, limit +$tolerance_percent %)"
        [ "$record" = "--record" ] || echo fail >> "$new_table.failed"
    else
        echo "ok: $workload: $measured instructions, recorded $recorded ($change %)"
    fi
done

if [ -e "$new_table.failed" ]; then
    status=1
    rm -f "$new_table.failed"
fi
if [ "$record" = "--record" ] && [ "$status" -eq 0 ]; then
    cp "$new_table" "$table"
    echo "recorded in $table"
fi
rm -f "$new_table"
exit $status
