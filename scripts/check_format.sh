#!/bin/sh
# Checks that every tracked C and C++ source is laid out as .clang-format
# says; changes nothing, prints each difference and exits non-zero if there
# is one. To lay the sources out so (in a git checkout):
#   git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format -i
# CLANG_FORMAT: the program, default clang-format (the layout was measured
# with clang-format 14; other versions may place a few lines differently).
set -u
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null 2>&1; then
    echo "FAIL: $format not installed"
    exit 1
fi
"$format" --version

# The tracked sources; outside a git checkout, every source but the builds'.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.c' '*.cpp' '*.h'
else
    find . \( -path ./build -o -path ./out -o -path ./.git \) -prune -o \
        -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0
fi | xargs -0 "$format" --dry-run -Werror || {
    echo "FAIL: sources not laid out as .clang-format says (see above)"
    exit 1
}
echo "format check passed"
