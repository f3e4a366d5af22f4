#!/usr/bin/env bash
# Runs a command (by default the build's ctest) with one Wine server and
# Wine's services kept up for the Windows build in BUILD_DIR:
#
#   tests/windows/wine_session.sh build-win [command ...]
#
# Without this, the first Windows program of each test starts Wine's
# background services, which inherit the test's output pipe, and ctest waits
# for them to exit: 2.5 s a test. A persistent server (wineserver -p) and the
# services started once beforehand, detached from every pipe, make a test
# take a few hundredths of a second. The server, and the services with it,
# are ended when the command ends, whatever happened, so a CI run stops by
# itself.
set -euo pipefail
if (($# < 1)); then
  echo "usage: $0 BUILD_DIR [command ...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all

end_wine() { { wineserver -k && wineserver -w; } </dev/null >/dev/null 2>&1 || true; }
trap end_wine EXIT
# A new prefix is made by the first program (some seconds), and its making
# goes on in the background after that program has ended: a program started
# meanwhile may fail at once without a word. So it is let finish first, the
# server ending with it.
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$WINEPREFIX"
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  wineserver -w </dev/null >/dev/null 2>&1
fi
# Then the server is made persistent (this fails only when one is up
# already, which then serves), and the services are started detached.
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1

if (($# == 0)); then
  set -- ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
fi
"$@"
