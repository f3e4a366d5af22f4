#!/usr/bin/env bash
# Installs the Debian package made from the build tree given as $1 into this
# machine, as a user would (apt-get install ./strux_<version>_<arch>.deb),
# runs strux from PATH on an example in a temporary folder, opens man strux,
# then removes the package with apt-get remove --purge and checks that every
# path the package listed (dpkg -L) is back as it was before the install.
# It writes into /usr: .ci/run runs it as root; it refuses to run where a
# strux is installed already, and removes the package however it ends.
set -euo pipefail

build=${1:?usage: deb_install_check.sh <build dir>}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
ok() {
  echo "ok   $*"
}

[[ $(id -u) -eq 0 ]] || fail "installing a package needs root"
if dpkg-query -W -f='${Status}' strux 2>/dev/null | grep -q 'installed'; then
  fail "a package strux is installed already: not touching it"
fi
existing=$(command -v strux || true)
[[ -z $existing ]] || fail "$existing is on PATH already: not installing over it"

scratch=$(mktemp -d)
installed=no
cleanup() {
  if [[ $installed == yes ]]; then
    apt-get remove --purge -y -qq strux >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" \
  >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
deb=$scratch/out/strux_${version}_$(dpkg --print-architecture).deb
[[ -n $version && -f $deb ]] || fail "no strux_${version}_*.deb in: $(ls "$scratch/out")"

# Which of the package's paths exist before the install: the same ones, and
# no others, must exist after the purge.
dpkg-deb -c "$deb" | awk '{ sub(/^\./, "", $6); sub(/\/$/, "", $6); print $6 }' |
  sed '/^$/d' >"$scratch/paths"
while read -r path; do
  if [[ -e $path ]]; then echo "$path"; fi
done <"$scratch/paths" >"$scratch/before"

installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" \
  >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt-get install $(basename "$deb")"; }
[[ $(dpkg-query -W -f='${Status} ${Version}' strux) == "install ok installed $version" ]] ||
  fail "dpkg does not list strux $version as installed"
dpkg -L strux | sort >"$scratch/listed"
files=0
while read -r path; do
  [[ -e $path ]] || fail "dpkg -L lists $path, which is not there"
  if [[ -f $path ]]; then files=$((files + 1)); fi
done <"$scratch/listed"
ok "apt-get install ./$(basename "$deb"): dpkg lists $(wc -l <"$scratch/listed") paths, $files files, all in place"

# strux from PATH, as a user runs it, on an installed example.
[[ $(command -v strux) == /usr/bin/strux ]] || fail "strux on PATH is '$(command -v strux)'"
mkdir "$scratch/run"
cp /usr/share/doc/strux/examples/customers.ddf "$scratch/run/"
status=0
(cd "$scratch/run" && strux customers </dev/null >out.txt 2>err.txt) || status=$?
[[ $status -eq 0 ]] || { cat "$scratch/run/out.txt" "$scratch/run/err.txt"; fail "strux customers exited $status"; }
last=$(tail -n 1 "$scratch/run/out.txt")
[[ $last == "STRUX finished, CUSTOMERS.DBF created." ]] || fail "strux customers ended with '$last'"
fields=$(grep -c . "$scratch/run/customers.ddf")
size=$(stat -c %s "$scratch/run/CUSTOMERS.DBF")
[[ $size -eq $((32 * fields + 35)) ]] || fail "CUSTOMERS.DBF is $size bytes, not $((32 * fields + 35))"
ok "strux from PATH (/usr/bin/strux) on examples/customers.ddf: '$last', $fields fields, $size bytes"

MANPAGER=cat MANWIDTH=80 man -P cat strux >"$scratch/page.txt" 2>"$scratch/man.err" ||
  { cat "$scratch/man.err"; fail "man strux failed"; }
[[ ! -s $scratch/man.err ]] || { cat "$scratch/man.err"; fail "man strux wrote to stderr"; }
grep -q '^ *strux - make an empty dBASE III table from a table definition file' "$scratch/page.txt" ||
  fail "man strux shows no NAME line"
[[ $(man -w strux) == /usr/share/man/man1/strux.1.gz ]] || fail "man -w strux is '$(man -w strux)'"
ok "man strux: /usr/share/man/man1/strux.1.gz, $(wc -l <"$scratch/page.txt") lines, NAME line as written"

DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq strux \
  >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; fail "apt-get remove --purge strux"; }
installed=no
if dpkg-query -W -f='${Status}' strux 2>/dev/null | grep -q 'installed'; then
  fail "dpkg still lists strux after the purge"
fi
while read -r path; do
  if [[ -e $path ]]; then echo "$path"; fi
done <"$scratch/listed" >"$scratch/after"
sort -o "$scratch/before" "$scratch/before"
sort -o "$scratch/after" "$scratch/after"
diff -u "$scratch/before" "$scratch/after" >"$scratch/left" ||
  { cat "$scratch/left"; fail "the purge left paths other than those there before"; }
[[ ! -e /usr/share/doc/strux ]] || fail "/usr/share/doc/strux is still there"
if command -v strux >/dev/null; then fail "strux is still on PATH"; fi
ok "apt-get remove --purge strux: none of the $(wc -l <"$scratch/listed") listed paths left beyond the $(wc -l <"$scratch/before") shared directories there before"
