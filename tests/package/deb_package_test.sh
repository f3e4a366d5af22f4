#!/usr/bin/env bash
# Makes the Debian package from the build tree given as $1 (cpack -G DEB into
# a scratch folder) and checks it without installing it: its name, its
# control fields, its file list, that each file is the source's own (the
# compressed ones with gzip -9n), that the binary answers --version, that
# man(1) renders the page without a warning, and that lintian reports no
# error and no warning beyond the one expected.
# Exit 77 (skip) without dpkg-deb or lintian.
set -euo pipefail

build=${1:?usage: deb_package_test.sh <build dir> <source dir> <version>}
source=${2:?}
version=${3:?}

source "$(dirname "${BASH_SOURCE[0]}")/verdicts.sh"

command -v dpkg-deb >/dev/null || skip "no dpkg-deb (Debian package dpkg)"
command -v lintian >/dev/null || skip "no lintian (Debian package lintian)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" \
  >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
arch=$(dpkg --print-architecture)
deb=$scratch/out/strux_${version}_${arch}.deb
[[ -f $deb ]] || fail "no $(basename "$deb") in: $(ls "$scratch/out")"
ok "cpack -G DEB made $(basename "$deb")"

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
for expected in "Package=strux" "Version=$version" "Architecture=$arch" \
  "Section=utils" "Priority=optional"; do
  name=${expected%%=*}
  [[ $(field "$name") == "${expected#*=}" ]] ||
    fail "$name is '$(field "$name")', not '${expected#*=}'"
done
maintainer=$(field Maintainer)
[[ $maintainer =~ ^[^\<]+\ \<[^@\ ]+@[^@\ ]+\>$ ]] ||
  fail "Maintainer is '$maintainer', not 'name <address>'"
# (sed, not head: with pipefail a reader that stops early can fail the
# pipeline through the writer's SIGPIPE; grep without -q reads to the end.)
summary=$(field Description | sed -n 1p)
[[ $summary == "make empty dBASE III tables from table definition files" ]] ||
  fail "the description's summary is '$summary'"
[[ $(field Description | wc -l) -gt 1 ]] || fail "the description has no extended text"
ok "control: Package strux, Version $version, Architecture $arch, Section utils, Priority optional, Maintainer $maintainer, Description '$summary' and its extended text"

# The file list, whole.
dpkg-deb -c "$deb" | awk '{ print $1, $6 }' | sort >"$scratch/list"
sort >"$scratch/expected" <<'EOF'
drwxr-xr-x ./usr/
drwxr-xr-x ./usr/bin/
-rwxr-xr-x ./usr/bin/strux
drwxr-xr-x ./usr/share/
drwxr-xr-x ./usr/share/doc/
drwxr-xr-x ./usr/share/doc/strux/
-rw-r--r-- ./usr/share/doc/strux/README.md.gz
-rw-r--r-- ./usr/share/doc/strux/changelog.gz
-rw-r--r-- ./usr/share/doc/strux/compatibility.md.gz
-rw-r--r-- ./usr/share/doc/strux/copyright
drwxr-xr-x ./usr/share/doc/strux/examples/
-rw-r--r-- ./usr/share/doc/strux/examples/customers.ddf
-rw-r--r-- ./usr/share/doc/strux/examples/inventory.ddf
-rw-r--r-- ./usr/share/doc/strux/examples/parcels.ddf
drwxr-xr-x ./usr/share/lintian/
drwxr-xr-x ./usr/share/lintian/overrides/
-rw-r--r-- ./usr/share/lintian/overrides/strux
drwxr-xr-x ./usr/share/man/
drwxr-xr-x ./usr/share/man/man1/
-rw-r--r-- ./usr/share/man/man1/strux.1.gz
EOF
diff -u "$scratch/expected" "$scratch/list" || fail "the package's files differ from the list above"
ok "files: $(grep -c '^-' "$scratch/list") files and $(grep -c '^d' "$scratch/list") directories, modes as listed"

# Each file is the source's own; a compressed one without name or time
# stamp in its gzip header (flags byte 0, time 0), as gzip -9n writes it.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
doc=$root/usr/share/doc/strux
same_gzip() {
  local packed=$1 original=$2
  [[ $(od -An -tx1 -j3 -N5 "$packed" | tr -d ' \n') == 0000000000 ]] ||
    fail "$packed has a name or a time stamp in its gzip header"
  zcat "$packed" | cmp -s - "$original" || fail "$packed is not $original"
}
same_gzip "$root/usr/share/man/man1/strux.1.gz" "$source/docs/strux.1"
# The README is the source's, but for its links to files of the source tree:
# each one the package ships leads there from /usr/share/doc/strux, and one
# it does not ship is left as its text.
unlinked() { sed -E 's/\[([^]]*)\]\(([^)#:][^):]*)\)/\1/g'; }
zcat "$doc/README.md.gz" >"$scratch/README.md"
same_gzip "$doc/README.md.gz" "$scratch/README.md"
cmp -s <(unlinked <"$scratch/README.md") <(unlinked <"$source/README.md") ||
  fail "README.md.gz is not README.md but for its links"
links=0
while read -r target; do
  [[ -e $doc/$target ]] || fail "README.md.gz links to $target, which is not in usr/share/doc/strux"
  links=$((links + 1))
done < <(grep -oE '\]\([^)#:][^):]*\)' "$scratch/README.md" | sed -E 's/^\]\((.*)\)$/\1/')
((links > 0)) || fail "README.md.gz links to no file beside it"
same_gzip "$doc/compatibility.md.gz" "$source/docs/compatibility.md"
same_gzip "$doc/changelog.gz" "$source/packaging/changelog"
cmp -s "$doc/copyright" "$source/packaging/copyright" || fail "copyright is not packaging/copyright"
cmp -s "$root/usr/share/lintian/overrides/strux" "$source/packaging/lintian-overrides" ||
  fail "usr/share/lintian/overrides/strux is not packaging/lintian-overrides"
# The copyright file in Debian's machine-readable form: the MIT licence
# (Expat) whose terms are LICENSE's, word for word.
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
  fail "copyright is not in the machine-readable format"
grep -qx 'License: Expat' "$doc/copyright" || fail "copyright names no Expat licence"
sed -n '/^License: Expat$/,/^$/{/^License:/d;s/^ //;s/^\.$//;p}' "$doc/copyright" >"$scratch/terms"
sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" >"$scratch/license_terms"
cmp -s "$scratch/terms" "$scratch/license_terms" || {
  diff -u "$scratch/license_terms" "$scratch/terms" || true
  fail "the copyright file's licence text is not LICENSE's"
}
for example in "$source"/examples/*.ddf; do
  cmp -s "$doc/examples/$(basename "$example")" "$example" || fail "examples/$(basename "$example") differs"
done
ok "contents: strux.1.gz, README.md.gz (each of its links to a file, $links, leads to one there), compatibility.md.gz, changelog.gz (gzip -9n) and copyright (machine-readable, Expat, LICENSE's terms), the lintian overrides and the examples are the source's files"

# The binary: stripped, and the tool.
if readelf -S "$root/usr/bin/strux" | grep '\.symtab' >/dev/null; then
  fail "usr/bin/strux is not stripped"
fi
[[ $("$root/usr/bin/strux" --version </dev/null) == "STRUX $version" ]] ||
  fail "usr/bin/strux --version does not print STRUX $version"
ok "usr/bin/strux: stripped, --version prints STRUX $version"

MANPAGER=cat MANWIDTH=80 man --warnings=w -l "$root/usr/share/man/man1/strux.1.gz" \
  >"$scratch/page.txt" 2>"$scratch/man.err" || fail "man -l strux.1.gz failed"
[[ ! -s $scratch/man.err ]] || { cat "$scratch/man.err"; fail "man warnings"; }
grep -q '^ *strux - make an empty dBASE III table' "$scratch/page.txt" ||
  fail "the page has no NAME line"
ok "man -l strux.1.gz renders without warnings"

# lintian: no error and no warning. The binary is linked statically on
# purpose, which lintian reports as an error (statically-linked-binary); the
# package's overrides say so (packaging/lintian-overrides).
status=0
lintian "$deb" >"$scratch/lintian.txt" 2>&1 || status=$?
grep -E '^[EW]: ' "$scratch/lintian.txt" | sort >"$scratch/tags" || true
expected_tags=()
printf '%s\n' "${expected_tags[@]}" | sed '/^$/d' | sort >"$scratch/expected_tags"
diff -u "$scratch/expected_tags" "$scratch/tags" ||
  { cat "$scratch/lintian.txt"; fail "lintian's errors and warnings differ from the expected"; }
[[ $status -eq 0 ]] || { cat "$scratch/lintian.txt"; fail "lintian exited with $status"; }
# What lintian says below warnings, for the record.
lintian -I --pedantic "$deb" 2>/dev/null | grep -E '^[IPX]: ' |
  sed 's/^/     lintian: /' || true
ok "lintian: no error; warnings: ${#expected_tags[@]} (${expected_tags[*]:-none})"
