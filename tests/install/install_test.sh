#!/usr/bin/env bash
# Installs the build tree given as $1 into a scratch prefix and checks what
# a user of the installed tool gets: bin/strux, share/man/man1/strux.1 and
# share/doc/strux/compatibility.md, the page rendered by man(1) and groff
# without a single warning, and the installed binary turning a definition
# into a table.
set -euo pipefail

build=${1:?usage: install_test.sh <build dir>}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install"; }

binary=$prefix/bin/strux
page=$prefix/share/man/man1/strux.1
[[ -x $binary ]] || fail "$binary is missing or not executable"
[[ -f $page ]] || fail "$page is missing"
notes=$prefix/share/doc/strux/compatibility.md
cmp -s "$notes" "$(dirname "$0")/../../docs/compatibility.md" || fail "$notes is missing or not docs/compatibility.md"

# groff's own check with every warning on; then man(1) itself, as a user
# reads the page.
groff -ww -z -t -man "$page" 2>"$scratch/groff.err" || fail "groff failed"
[[ ! -s $scratch/groff.err ]] || { cat "$scratch/groff.err"; fail "groff warnings"; }

MANPAGER=cat MANWIDTH=80 man --warnings=w -l "$page" >"$scratch/page.txt" \
  2>"$scratch/man.err" || fail "man -l failed"
[[ ! -s $scratch/man.err ]] || { cat "$scratch/man.err"; fail "man warnings"; }
for heading in NAME SYNOPSIS DESCRIPTION "DEFINITION FILE" DIAGNOSTICS \
  "EXIT STATUS" KEYS EXAMPLES COMPATIBILITY; do
  grep -q "^$heading\$" "$scratch/page.txt" || fail "the page has no $heading section"
done
grep -q 'STRUX ERROR: unable to locate' "$scratch/page.txt" ||
  fail "the page does not list the tool's messages"
grep -q 'share/doc/strux/compatibility.md' "$scratch/page.txt" ||
  fail "the page does not name the installed compatibility notes"

# The installed binary, run as a script would run it: no terminal, no input.
mkdir "$scratch/run"
cd "$scratch/run"
printf 'firstname#c#15\nlastname#c#25\nsalary#n#10#2\nhired#d\nnotes#m\n' >staff.ddf
status=0
"$binary" staff </dev/null >out.txt 2>err.txt || status=$?
[[ $status -eq 0 ]] || { cat out.txt err.txt; fail "strux staff exited $status"; }
last=$(tail -n 1 out.txt)
[[ $last == "STRUX finished, STAFF.DBF created." ]] ||
  fail "last line of output is '$last'"

# Five fields: 32 x 5 + 35 bytes, version byte 0x83 for the memo file, and
# the one 512-byte memo block.
[[ $(stat -c %s STAFF.DBF) -eq 195 ]] || fail "STAFF.DBF is $(stat -c %s STAFF.DBF) bytes"
[[ $(od -An -tx1 -N1 STAFF.DBF | tr -d ' ') == 83 ]] || fail "STAFF.DBF version byte"
[[ $(stat -c %s STAFF.DBT) -eq 512 ]] || fail "STAFF.DBT is $(stat -c %s STAFF.DBT) bytes"
leftover=$(find . -maxdepth 1 -type f ! -name staff.ddf ! -name STAFF.DBF \
  ! -name STAFF.DBT ! -name out.txt ! -name err.txt)
[[ -z $leftover ]] || fail "files left behind: $leftover"

echo "install test passed"
