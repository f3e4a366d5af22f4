#!/usr/bin/env bash
# Whole runs of strux on two long definitions, where the time goes into
# counting their lines:
#
#   bench/line_count.sh [build dir]        (default: build)
#
# - a 200 MB definition of CR LF lines (F0000001#c#10), which the store
#   refuses after its 2,047th field (exit 1);
# - 1 GiB of CR bytes: a first line that is blank, so a table without
#   fields (exit 0), after the whole file is counted.
#
# Each is timed for the build's strux and, when BASELINE names another
# strux (the same program built before a change), for that one too, in
# ROUNDS hyperfine invocations of RUNS runs each, the order of the commands
# reversed every other round, all pinned to one CPU, so that a ratio is
# taken within each round (median against median); the median of the
# rounds' ratios is printed with their min-max spread. When WINDOWS names a
# cross build (build-win), its strux.exe is timed under Wine on the same
# files, within the same rounds, and compared with the Linux run. Targets:
#   200 MB definition counted and refused   <= 0.5 s
#   1 GiB of CR bytes counted               <= 3 s
#   strux.exe under Wine                    <= 10 x the Linux run
# Environment: ROUNDS (default 4), RUNS (default 5), WARMUP (default 1),
# DEFINITION_MB (default 200), CR_MB (default 1024), BASELINE, WINDOWS, CPU.
# A baseline that counts a line a search at a time takes minutes for the
# 1 GiB file: ROUNDS=2 RUNS=2 keeps such a run within half an hour.
set -euo pipefail

source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-4}
runs=${RUNS:-5}
warmup=${WARMUP:-1}
definition_mb=${DEFINITION_MB:-200}
cr_mb=${CR_MB:-1024}
baseline=${BASELINE:-}
windows=${WINDOWS:-}

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v taskset >/dev/null || missing+=(util-linux)
command -v python3 >/dev/null || missing+=(python3)
[[ -z $windows ]] || command -v wine >/dev/null || missing+=(wine)
if ((${#missing[@]})); then
  echo "missing: ${missing[*]} (apt-get install ${missing[*]})" >&2
  exit 1
fi
if [[ -n $baseline && ! -x $baseline ]]; then
  echo "BASELINE=$baseline is no program" >&2
  exit 1
fi
if [[ -n $windows ]]; then
  windows=$(cd "$windows" && pwd)
  [[ -f $windows/strux.exe ]] || { echo "no $windows/strux.exe" >&2; exit 1; }
fi
start_on_one_cpu

# Both files sit in the page cache once written: the runs time the
# counting, not the disk.
awk -v size=$((definition_mb * 1000000)) \
  'BEGIN { for (i = 1; n < size; i++) { printf "F%07d#c#10\r\n", i; n += 15 } }' >def.ddf
head -c $((cr_mb * 1024 * 1024)) /dev/zero | tr '\0' '\r' >cr.ddf

# name, exit code expected, command
commands=("after-def|1|$strux def" "after-cr|0|$strux cr")
if [[ -n $baseline ]]; then
  commands+=("before-def|1|$baseline def" "before-cr|0|$baseline cr")
fi
if [[ -n $windows ]]; then
  export WINEPREFIX=$windows/wineprefix WINEDEBUG=-all
  # One Wine server and Wine's services for the whole script, as the
  # Windows tests keep them (tests/windows/wine_session.sh): a server that
  # is up already serves.
  end_wine() { { wineserver -k && wineserver -w; } </dev/null >/dev/null 2>&1 || true; }
  trap 'end_wine; rm -rf "$scratch"' EXIT
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  commands+=("windows-def|1|wine $windows/strux.exe def"
    "windows-cr|0|wine $windows/strux.exe cr")
fi

# A check run of each command: the exit code it should give.
for entry in "${commands[@]}"; do
  IFS='|' read -r name expected command <<<"$entry"
  status=0
  $command </dev/null >"$name.out" 2>&1 || status=$?
  if ((status != expected)); then
    echo "$name: exit $status, not $expected:" >&2
    tail -n 3 "$name.out" >&2
    exit 1
  fi
done
echo "== report of the 200 MB definition: $(grep -m 1 '^Proc ' after-def.out)"

echo "== strux counting long definitions, CPU $cpu: $rounds rounds of $runs runs" \
  "per command after $warmup warm-up runs, the order reversed every other round"
csvs=()
for ((round = 0; round < rounds; round++)); do
  order=("${!commands[@]}")
  if ((round % 2)); then
    mapfile -t order < <(printf '%s\n' "${order[@]}" | tac)
  fi
  args=()
  for i in "${order[@]}"; do
    IFS='|' read -r name _ command <<<"${commands[$i]}"
    args+=(-n "$name" "$command")
  done
  "${pin[@]}" hyperfine -N -i --warmup "$warmup" --runs "$runs" \
    --export-csv "round-$round.csv" "${args[@]}" >hyperfine.log 2>&1 ||
    { cat hyperfine.log >&2; exit 1; }
  csvs+=("round-$round.csv")
done

python3 - "$definition_mb" "$cr_mb" "${csvs[@]}" <<'EOF'
import csv, statistics, sys
definition_mb, cr_mb = sys.argv[1], sys.argv[2]
rounds = []
for path in sys.argv[3:]:
    with open(path) as f:
        rounds.append({row["command"]: row for row in csv.DictReader(f)})
names = list(rounds[0])
def s(x): return f"{x:.3f}"
print(f"{'command':<12} {'median s':>9}   {'rounds min - max s':>19}   {'runs min - max s':>17}")
for n in sorted(names):
    medians = [float(r[n]["median"]) for r in rounds]
    low = min(float(r[n]["min"]) for r in rounds)
    high = max(float(r[n]["max"]) for r in rounds)
    print(f"{n:<12} {s(statistics.median(medians)):>9}   "
          f"{s(min(medians)):>8} - {s(max(medians)):<8}   {s(low):>7} - {s(high)}")
def limit(name, seconds, what):
    if name not in names:
        return
    m = statistics.median(float(r[name]["median"]) for r in rounds)
    verdict = "holds" if m <= seconds else "FAILS"
    print(f"  {what:<40} {s(m)} s   target <= {seconds} s: {verdict}")
def ratio(a, b, target=None):
    if a not in names or b not in names:
        return
    values = [float(r[a]["median"]) / float(r[b]["median"]) for r in rounds]
    m = statistics.median(values)
    line = (f"  {a + ' / ' + b:<26} {m:8.4f}   (rounds {min(values):.4f} - "
            f"{max(values):.4f})")
    if target is not None:
        line += f"   target <= {target}: {'holds' if m <= target else 'FAILS'}"
    print(line)
print("targets:")
limit("after-def", 0.5, f"{definition_mb} MB definition, refused")
limit("after-cr", 3.0, f"{cr_mb} MiB of CR bytes, counted")
print("ratios of medians, per round:")
ratio("after-def", "before-def")
ratio("after-cr", "before-cr")
ratio("windows-def", "after-def", 10)
ratio("windows-cr", "after-cr", 10)
EOF
