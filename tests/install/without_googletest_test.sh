#!/usr/bin/env bash
# Without GoogleTest a plain configure builds the tool alone and says so in
# one line; -DSTRUX_TESTS=ON still insists on GoogleTest.
set -euo pipefail

source=${1:?usage: without_googletest_test.sh <source dir>}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# CMake's own way to configure as if the package were not installed.
hide=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON

cmake -S "$source" -B "$scratch/build" -G Ninja "$hide" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; fail "a configure without GoogleTest failed"; }
notices=$(grep -ci googletest "$scratch/configure.log" || true)
[[ $notices -eq 1 ]] || { cat "$scratch/configure.log"; fail "$notices lines name GoogleTest, not one"; }
grep -qx 'GoogleTest not found: building strux without its tests (-DSTRUX_TESTS=ON insists on them)' \
  "$scratch/configure.log" || { cat "$scratch/configure.log"; fail "no notice"; }
cmake --build "$scratch/build" -j 4 >"$scratch/build.log" 2>&1 ||
  { tail -n 30 "$scratch/build.log"; fail "the tool alone did not build"; }
[[ $("$scratch/build/strux" --version </dev/null) == "STRUX 1.0" ]] || fail "the built strux does not run"
[[ ! -e $scratch/build/tests ]] || fail "tests were configured without GoogleTest"

if cmake -S "$source" -B "$scratch/insist" -G Ninja "$hide" -DSTRUX_TESTS=ON \
  >"$scratch/insist.log" 2>&1; then
  cat "$scratch/insist.log"
  fail "-DSTRUX_TESTS=ON configured without GoogleTest"
fi
echo "without GoogleTest the tool builds alone; STRUX_TESTS=ON insists"
