#!/usr/bin/env bash
# strux.exe under Wine against the Linux strux on the same definitions:
# long definitions (100,000 and 2,000,000 lines, which the store refuses
# after reading them) and a 500-field table, the two builds' runs
# alternating, ROUNDS rounds. Prints each build's median with its min-max
# spread and the ratio of the medians, and whether the targets hold:
#   100,000 lines under Wine <= 1.0 s, 2,000,000 lines <= 10 s.
#
#   bench/windows_reads.sh [build dir] [Windows build dir]
#                          (default: build, build-win)
# Environment: ROUNDS (default 7). Wine's prefix is the Windows build's.
set -euo pipefail

source "$(dirname "$0")/common.sh"
win_build=${2:-$root/build-win}
[[ $win_build = /* ]] || win_build=$PWD/$win_build
exe=$win_build/strux.exe
rounds=${ROUNDS:-7}
if [[ ! -f $exe ]] || ! command -v wine >/dev/null; then
  echo "no $exe or no wine: cross-build first (tests/windows/run_tests.sh)" >&2
  exit 1
fi
export WINEPREFIX=$win_build/wineprefix WINEDEBUG=-all
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; wineserver -k 2>/dev/null || true' EXIT
cd "$scratch"
python3 - <<'EOF'
for name, lines, length in (("L100K", 100000, 1), ("L2M", 2000000, 1),
                            ("F500", 500, 10)):
    with open(name + ".DDF", "w", newline="") as ddf:
        for i in range(lines):
            ddf.write("f%d#c#%d\r\n" % (i, length))
EOF
wineserver -p
wine "$exe" f500 >/dev/null 2>&1 || true  # the prefix made, Wine warm

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

failed=0
for definition in l100k l2m f500; do
  linux=() windows=()
  for ((round = 0; round < rounds; round++)); do
    if ((round % 2)); then
      windows+=("$(seconds wine "$exe" "$definition")")
      linux+=("$(seconds "$strux" "$definition")")
    else
      linux+=("$(seconds "$strux" "$definition")")
      windows+=("$(seconds wine "$exe" "$definition")")
    fi
  done
  read -r line < <(python3 - "${linux[*]}" "${windows[*]}" "$definition" <<'EOF'
import statistics, sys
linux = [float(x) for x in sys.argv[1].split()]
windows = [float(x) for x in sys.argv[2].split()]
name = sys.argv[3]
l, w = statistics.median(linux), statistics.median(windows)
target = {"l100k": 1.0, "l2m": 10.0}.get(name)
verdict = "" if target is None else (
    "  holds (<= %g s)" % target if w <= target else "  FAILS (> %g s)" % target)
print("%-6s Linux %.3f s [%.3f, %.3f]  Wine %.3f s [%.3f, %.3f]  ratio %.1f%s" % (
    name, l, min(linux), max(linux), w, min(windows), max(windows), w / l,
    verdict))
EOF
  )
  echo "$line"
  [[ $line == *FAILS* ]] && failed=1
done
exit $failed
