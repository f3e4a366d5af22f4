#!/usr/bin/env bash
# The Windows build and its whole test run, in one command from anywhere:
#
#   tests/windows/run_tests.sh [ctest arguments ...]
#
# builds the Linux strux in build/ (the Windows build's tables are compared
# with its), cross-builds build-win/ with MinGW-w64 (warnings as errors), and
# runs build-win's ctest under Wine, one Wine server kept up around it
# (wine_session.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target strux -j "$jobs"
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DSTRUX_WERROR=ON -DSTRUX_LINUX_BINARY="$PWD/build/strux" >/dev/null
cmake --build build-win -j "$jobs"
tests/windows/wine_session.sh build-win \
  ctest --test-dir build-win --output-on-failure -j "$jobs" "$@"
