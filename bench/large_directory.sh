#!/usr/bin/env bash
# A run of strux in a crowded directory against the same run in an empty one.
#
#   bench/large_directory.sh [build dir]        (default: build)
#
# Three directories, each holding the same definitions: one with nothing
# else, one with 10,000 other files, and one with 9,998 dangling links under
# names of the form the store's temporaries once had (~STR0000.TMP to
# ~STR9997.TMP; its names are now drawn at random from 36^7, so a run meets
# them only as entries of a crowded directory). Each directory gets a run of a short
# lower-case definition name (cust.ddf, found as CUST.DDF without regard to
# case) and of a long one (customers.ddf). The table stays from one run to
# the next, so every timed run replaces it.
#
# Timed in ROUNDS hyperfine invocations of RUNS runs each, the order of the
# commands reversed every other round, all pinned to one CPU: on a shared
# machine the drift between commands timed one after the other is larger
# than the difference sought. A ratio is taken within each round (median
# against median); the median of the rounds' ratios is printed with their
# min-max spread, and whether the target holds:
#   a run in a directory of 10,000 files  <=  TARGET x the run in an empty one
# The script exits with 1 when a ratio misses the target (and 0 when all
# hold), so that a script or CI can act on it.
# Environment: ROUNDS (default 6), RUNS (default 100), WARMUP (default 10),
# TARGET (default 2).
set -euo pipefail

source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-6}
runs=${RUNS:-100}
warmup=${WARMUP:-10}
target=${TARGET:-2}

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v taskset >/dev/null || missing+=(util-linux)
command -v python3 >/dev/null || missing+=(python3)
if ((${#missing[@]})); then
  echo "missing: ${missing[*]} (apt-get install ${missing[*]})" >&2
  exit 1
fi
start_on_one_cpu

mkdir empty files links
for dir in empty files links; do
  cp "$root/examples/customers.ddf" "$dir/cust.ddf"
  cp "$root/examples/customers.ddf" "$dir/customers.ddf"
done
(cd files && for ((i = 0; i < 10000; i++)); do : >"$(printf 'F%05d.DAT' "$i")"; done)
(cd links && for ((i = 0; i < 9998; i++)); do ln -s nowhere "$(printf '~STR%04d.TMP' "$i")"; done)

# A check run of each command (which also makes the tables they replace).
for dir in empty files links; do
  for def in cust customers; do
    (cd "$dir" && "$strux" "$def" </dev/null >/dev/null) ||
      { echo "strux $def in $dir failed (exit $?)" >&2; exit 1; }
  done
done

names=()
commands=()
for def in cust customers; do
  for dir in empty files links; do
    names+=("$dir-$def")
    commands+=("cd $dir && exec $strux $def </dev/null >/dev/null")
  done
done

echo "== strux in a crowded directory, CPU $cpu: $rounds rounds of $runs runs per" \
  "command after $warmup warm-up runs, the order reversed every other round"
csvs=()
for ((round = 0; round < rounds; round++)); do
  order=("${!names[@]}")
  if ((round % 2)); then
    mapfile -t order < <(printf '%s\n' "${order[@]}" | tac)
  fi
  args=()
  for i in "${order[@]}"; do args+=(-n "${names[$i]}" "${commands[$i]}"); done
  "${pin[@]}" hyperfine --shell=bash --warmup "$warmup" --runs "$runs" \
    --export-csv "round-$round.csv" "${args[@]}" >hyperfine.log 2>&1 ||
    { cat hyperfine.log >&2; exit 1; }
  csvs+=("round-$round.csv")
done

python3 - "$target" "${csvs[@]}" <<'EOF'
import csv, statistics, sys
target = float(sys.argv[1])
rounds = []
for path in sys.argv[2:]:
    with open(path) as f:
        rounds.append({row["command"]: row for row in csv.DictReader(f)})
ms = lambda s: f"{float(s) * 1000:.2f}"
names = list(rounds[0])
print(f"{'command':<18} {'median ms':>10}   {'rounds min - max ms':>20}")
for n in sorted(names):
    medians = [float(r[n]["median"]) for r in rounds]
    print(f"{n:<18} {ms(statistics.median(medians)):>10}   "
          f"{ms(min(medians)):>9} - {ms(max(medians))}")
print(f"ratios of medians, per round (target <= {target:.2f}):")
failed = []
for definition in ("cust", "customers"):
    for crowded in ("files", "links"):
        a, b = f"{crowded}-{definition}", f"empty-{definition}"
        # hyperfine takes the shell's own start-up off each time, which can
        # leave a median of 0: no ratio to that holds.
        values = [float(r[a]["median"]) / float(r[b]["median"])
                  if float(r[b]["median"]) > 0 else float("inf")
                  for r in rounds]
        holds = statistics.median(values) <= target
        if not holds:
            failed.append(f"{a} / {b}")
        print(f"  {a + ' / ' + b:<30} {statistics.median(values):5.2f}"
              f"   (rounds {min(values):.2f} - {max(values):.2f})  "
              f"{'holds' if holds else 'FAILS'}")
if failed:
    print(f"large_directory.sh: {len(failed)} ratio(s) above {target:.2f}: "
          + ", ".join(failed), file=sys.stderr)
    sys.exit(1)
EOF
