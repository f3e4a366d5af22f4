#!/usr/bin/env bash
# The strux executable of the build tree $1, where it is linked statically at
# a fixed address (cmake/static_link.cmake): an executable (not a shared
# object) with no program interpreter and no dynamic section, so nothing is
# relocated at start; with the sorted frame-table index in its program
# header, which the unwinder searches; and with no start code that
# registers the frame tables with the unwinder, which would make the first
# exception of a run (every run that ends with a report) sort every frame
# entry of the program first. A run refused at its second line then unwinds
# to main and reports.
# Exit 77 (skip) where the build linked it another way, or without binutils.
set -euo pipefail

build=$(cd "${1:?usage: static_link_test.sh <build dir>}" && pwd)
strux=$build/strux

source "$(dirname "${BASH_SOURCE[0]}")/verdicts.sh"

command -v readelf >/dev/null && command -v objdump >/dev/null ||
  skip "no readelf or objdump (Debian package binutils)"
grep -q '^STRUX_STATIC_LINK:INTERNAL=fixed address' "$build/CMakeCache.txt" ||
  skip "strux is not linked statically at a fixed address in this build"

readelf -hW "$strux" | grep -Eq '^ *Type: *EXEC ' || fail "strux is not an executable (ELF type EXEC)"
segments=$(readelf -lW "$strux")
! grep -Eq '^ *(INTERP|DYNAMIC) ' <<<"$segments" || fail "strux has a program interpreter or a dynamic section"
grep -Eq '^ *GNU_EH_FRAME ' <<<"$segments" || fail "strux has no frame-table index (PT_GNU_EH_FRAME)"
ok "strux: an executable at a fixed address, no interpreter, no dynamic section, its frame-table index in the program header"

# Each call of the unwinder's registration functions from outside them.
registrations=$(objdump -d --no-show-raw-insn "$strux" | awk '
  /^[0-9a-f]+ <[^>]*>:$/ { function_name = $2; next }
  /(call|jmp)[^<]*<__register_frame[a-z_]*>$/ {
    if (function_name !~ /^<__(de)?register_frame/) print function_name, "calls", $NF }')
[[ -z $registrations ]] || fail "the frame tables are registered with the unwinder: $registrations"
ok "no start code registers the frame tables with the unwinder"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'NAME#c#10\nBAD NAME#c#10\n' >"$scratch/bad.ddf"
status=0
(cd "$scratch" && "$strux" bad </dev/null >out.txt 2>&1) || status=$?
grep -q 'invalid field name found on line 2 \[BAD NAME\]' "$scratch/out.txt" && [[ $status -eq 1 ]] ||
  { cat "$scratch/out.txt"; fail "a run refused at its second line exited with $status"; }
ok "a run refused at its second line unwinds to main, reports and exits with 1"
