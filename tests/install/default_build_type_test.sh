#!/usr/bin/env bash
# A configure without a build type must give a Release build: users build
# with the README's plain `cmake -S . -B build` and expect an optimised tool.
set -euo pipefail

source=${1:?usage: default_build_type_test.sh <source dir>}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# CMake also takes the build type from the environment; a user's plain
# configure has none.
unset CMAKE_BUILD_TYPE
cmake -S "$source" -B "$scratch/build" -G Ninja -DSTRUX_TESTS=OFF \
  >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$scratch/build/CMakeCache.txt")
if [[ $type != Release ]]; then
  echo "FAIL: a plain configure gives build type '$type', not Release" >&2
  exit 1
fi
echo "default build type is Release"
