#!/usr/bin/env bash
# How ctest runs a Windows program of the cross build: under Wine, with the
# build folder's prefix (the first argument), Wine's own messages off.
#
# A Windows program writes its standard output in text mode, CR LF at each
# line end; the test list that CMake's GoogleTest discovery reads
# (--gtest_list_tests) is handed on with LF alone, as it parses it.
#
# Now and then, on a busy machine, Wine fails to start a program at all: it
# exits with 1 at once, the program not run and nothing written. A test
# program always writes (GoogleTest's first line), so a run that failed
# without a byte on either stream is started again, up to three times, and
# says so on standard error; the output comes out when the program is done.
set -o pipefail
export WINEPREFIX=$1 WINEDEBUG=-all
shift
# A program on a terminal (the console tests' tmux pane, where Wine gives
# it a console) runs as it is, its streams left alone.
if [[ -t 0 || -t 1 || -t 2 ]]; then
  exec wine "$@"
fi
listing=false
for word in "$@"; do
  [[ $word == --gtest_list_tests ]] && listing=true
done
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  wine "$@" >"$out" 2>"$err"
  status=$?
  if ((status == 0)) || [[ -s $out || -s $err ]]; then
    break
  fi
  echo "wine_run.sh: Wine did not start ${1##*/} (exit $status, nothing written; attempt $attempt)" >&2
done
if $listing; then
  tr -d '\r' <"$out"
else
  cat "$out"
fi
cat "$err" >&2
exit "$status"
