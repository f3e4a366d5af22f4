#!/usr/bin/env bash
# How ctest runs a Windows program of the cross build: under Wine, with the
# build folder's prefix (the first argument), Wine's own messages off.
#
# A Windows program writes its standard output in text mode, CR LF at each
# line end; the test list that CMake's GoogleTest discovery reads
# (--gtest_list_tests) is handed on with LF alone, as it parses it.
set -o pipefail
export WINEPREFIX=$1 WINEDEBUG=-all
shift
for word in "$@"; do
  if [[ $word == --gtest_list_tests ]]; then
    wine "$@" | tr -d '\r'
    exit
  fi
done
exec wine "$@"
