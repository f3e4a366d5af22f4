#!/usr/bin/env bash
# Writes cmake/hot_symbols.txt, the functions a run of strux calls and the
# data it reads or writes, which the static link lays side by side at the
# start of the code and of each data section (cmake/static_link.cmake): the
# kernel maps a run's code in blocks of up to 16 pages around each page
# fault, and gives each page of data written a fault of its own, so what is
# used together is read in with fewer faults. The list is an order, not a
# contract: a symbol renamed or added since only lies where the linker
# would put it anyway.
#
#   cmake/hot_symbols.sh [build dir]        (default: build)
#
# The functions are those callgrind sees called in a run of 5 fields, of
# 500, a run refused at its second line and strux --version, each name as
# the linker knows it; then the C library's resolvers of the functions it
# picks for the processor at start (each is called in every run), and every
# variant of the string functions a run calls (callgrind's processor is not
# the machine's, so it sees other variants called). The data are the
# variables (initialized or not) that a run of 5 fields touches, as
# valgrind's lackey traces it, the small ones first, so that they share
# pages, and those of a page or more after them.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../build}
strux=$(cd "$build" && pwd)/strux
[[ -x $strux ]] || { echo "no $strux: build first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed (apt-get install valgrind)" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
source "$here/../bench/definitions.sh"
define 5
define 500
printf 'NAME#c#10\nBAD NAME#c#10\n' >bad.ddf
for run in d5 d500; do "$strux" "$run" </dev/null >/dev/null 2>&1 || true; done
for run in d5 d500 bad --version; do
  valgrind --tool=callgrind --demangle=no --compress-strings=no \
    --callgrind-out-file="calls.$run" "$strux" "$run" </dev/null >/dev/null 2>&1 || true
done
cat calls.d5 calls.d500 calls.bad calls.--version |
  sed -n 's/^c\?fn=\([^ ]*\).*/\1/p' >called.txt

# The resolvers the start calls: the targets of the binary's IRELATIVE
# relocations, by address.
nm "$strux" | awk 'NF == 3 { print $1, $3 }' | sort >symbols.txt
readelf -rW "$strux" | awk '/IRELATIV/ { s = $NF; while (length(s) < 16) s = "0" s; print s }' |
  sort -u | join - symbols.txt | awk '{ print $2 }' >resolvers.txt

# Every variant of each string function a variant of which was called.
grep -E '^__[a-z0-9]+_(sse2|ssse3|sse4|avx|avx2|evex|avx512)' called.txt |
  sed -E 's/^(__[a-z0-9]+)_.*/\1/' | sort -u >families.txt
awk '{ print $2 }' symbols.txt | grep -E "^($(paste -sd'|' families.txt))_" |
  sort -u >variants.txt

# The variables whose bytes a run of 5 fields reads or writes.
valgrind --tool=lackey --trace-mem=yes --log-file=touched.txt "$strux" d5 \
  </dev/null >/dev/null 2>&1 || true
nm -S --defined-only "$strux" >sized.txt
python3 - sized.txt touched.txt >data.txt <<'PY'
import bisect, sys
variables = sorted((int(f[0], 16), int(f[1], 16), f[3])
                   for f in (line.split() for line in open(sys.argv[1]))
                   if len(f) == 4 and f[2] in "bBdDvV" and int(f[1], 16) > 0)
starts = [v[0] for v in variables]
touched = {}
for line in open(sys.argv[2]):
    # " L addr,size", " S ...", " M ...": a load, a store, both.
    if len(line) > 3 and line[0] == " " and line[1] in "LSM":
        at = int(line[3:].split(",")[0], 16)
        i = bisect.bisect_right(starts, at) - 1
        if i >= 0 and at < variables[i][0] + variables[i][1]:
            touched[variables[i][2]] = variables[i][1]
for name in sorted(touched, key=lambda n: (touched[n] >= 4096, n)):
    print(name)
PY

{
  echo "# The functions a run of strux calls, then the variables it touches,"
  echo "# laid side by side by the static link (cmake/static_link.cmake);"
  echo "# written by cmake/hot_symbols.sh."
  # In the order of their names, so that the list changes only where the
  # program does (callgrind names code outside any function by its place:
  # left out).
  cat called.txt resolvers.txt | grep -E '^[A-Za-z_]' | LC_ALL=C sort -u
  LC_ALL=C sort -u variants.txt | LC_ALL=C comm -23 - <(cat called.txt resolvers.txt | LC_ALL=C sort -u)
  cat data.txt
} >"$here/hot_symbols.txt"
echo "$(grep -vc '^#' "$here/hot_symbols.txt") symbols ($(wc -l <data.txt) of them variables) in $here/hot_symbols.txt"
