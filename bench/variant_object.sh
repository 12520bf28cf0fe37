#!/bin/sh
# One variant of the renderers for bench/code_bench.cpp: the objects of the
# given static libraries joined into one relocatable ELF object whose drawing
# entry points and cells carry the variant's prefix, everything else of it
# made local, so that several variants link into one harness. Objects of a
# Windows build (pe-i386) are converted to ELF as they are, code and data
# unchanged: only the symbols' leading underscore and the sections no code
# reads (unwind tables, the compiler's name) are dropped.
#
# usage: sh bench/variant_object.sh OUTPUT PREFIX elf32-i386|elf64-x86-64 LIBRARY...
set -eu
output=$1 prefix=$2 format=$3
shift 3
case $format in
    elf32-i386) emulation=elf_i386 ;;
    elf64-x86-64) emulation=elf_x86_64 ;;
    *) echo "variant_object.sh: unknown format $format" >&2; exit 2 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The names a harness reaches a variant by (Itanium mangling, as both
# compilers write it once the leading underscore is gone).
exported="figure_surface _Z11grow_branch5Vec2fS_ _ZN3gui11figure_gridE _ZN3gui11grow_branchE5Vec2fS0_"

count=0
for library in "$@"; do
    count=$((count + 1))
    mkdir "$work/$count"
    (cd "$work/$count" && ar x "$library")
    for member in "$work/$count"/*; do
        if objdump -f "$member" | grep -q 'file format pe-i386'; then
            objcopy -I pe-i386 -O elf32-i386 --remove-leading-char -R .eh_frame -R '.rdata$zzz' \
                "$member" "$member.elf"
        else
            cp "$member" "$member.elf"
        fi
    done
done
ld -m "$emulation" -r -o "$work/joined.o" "$work"/*/*.elf
keep="" rename=""
for symbol in $exported; do
    keep="$keep --keep-global-symbol=$symbol"
    rename="$rename --redefine-sym $symbol=${prefix}_$symbol"
done
# shellcheck disable=SC2086
objcopy $keep "$work/joined.o" "$work/local.o"
# shellcheck disable=SC2086
objcopy $rename "$work/local.o" "$output"
