#!/bin/sh
# How often two runs of branchbench_repeat are called slower or faster:
# each pair saves a run, then compares a second run with it,
# with two busy loops running through the second run when asked.
#   usage: bench/compare_pairs.sh TOOL quiet|busy PAIRS
# Prints each pair's load average and comparison lines, then a count.
set -u
tool=$1 kind=$2 pairs=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
significant=0 i=1
while [ "$i" -le "$pairs" ]; do
    "$tool" --repeat 21 --warmup 2 --json "$scratch/saved.json" > /dev/null || exit 1
    if [ "$kind" = busy ]; then
        sh -c 'while :; do :; done' & loop1=$!
        sh -c 'while :; do :; done' & loop2=$!
    fi
    "$tool" --repeat 21 --warmup 2 --compare "$scratch/saved.json" > "$scratch/compared.txt"
    status=$?
    if [ "$kind" = busy ]; then
        kill "$loop1" "$loop2"
        wait "$loop1" "$loop2" 2> /dev/null
    fi
    [ "$status" -eq 0 ] || exit 1
    echo "pair $i: load $(cut -d' ' -f1 /proc/loadavg)"
    grep -E '^  (cold|warm) ' "$scratch/compared.txt"
    grep -qE '^  (cold|warm) .*: (slower|faster), beyond' "$scratch/compared.txt" && significant=$((significant + 1))
    i=$((i + 1))
done
echo "$significant of $pairs pairs called slower or faster in at least one mode"
