#!/usr/bin/env bash
# Whole runs of strux against the floor of its own file operations and the
# native peer, interleaved, on one CPU.
#
#   bench/compare.sh [build dir]        (default: build)
#
# The commands: /bin/true (process start and exit), bench/floor.c (the file
# operations of a strux run and nothing else, static like strux), strux, and
# shapelib's dbfcreate making the same table, each at 5, 500 and 2,000
# fields.
# On a shared machine the drift between two hyperfine commands run one after
# the other is larger than the differences measured here, so the commands
# are timed in ROUNDS hyperfine invocations of RUNS runs each, the order of
# the commands reversed every other round, all pinned to CPU. A ratio is
# taken within each round (median against median) and the median of the
# rounds' ratios is printed with their min-max spread. Two modes: the table
# replaced each run (it exists from the run before), and the table removed
# before each run.
#
# Then a 100,000-line definition (which the store refuses after reading it),
# page faults of a 5-field run and peak memory of a 2,000-field run, both
# from /usr/bin/time. Each target line says whether it holds:
#   5 fields     strux <= 1.0 x dbfcreate, <= 1.2 x floor
#   500 fields   strux <= 1.0 x dbfcreate, <= 1.6 x floor
#   2,000 fields strux <= 1.0 x dbfcreate
#   100,000-line definition <= 30 ms
#   2,000 fields peak resident memory < 4 MiB
#   5 fields     page faults <= 1.46 x /bin/true's
# Environment: ROUNDS (default 10), RUNS (default 40), WARMUP (default 10),
# CPU (default the last one this script may use), MODES (default
# "replaced removed").
set -euo pipefail

source "$(dirname "$0")/common.sh"
rounds=${ROUNDS:-10}
runs=${RUNS:-40}
warmup=${WARMUP:-10}
modes=${MODES:-replaced removed}

# hyperfine, dbfcreate, GNU time, taskset, python3 and a C compiler with a
# static C library are Debian packages; install them when we may,
# otherwise say what is missing.
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v dbfcreate >/dev/null || missing+=(shapelib)
[[ -x /usr/bin/time ]] || missing+=(time)
command -v taskset >/dev/null || missing+=(util-linux)
command -v python3 >/dev/null || missing+=(python3)
command -v cc >/dev/null || missing+=(gcc libc6-dev)
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "missing: ${missing[*]} (apt-get install ${missing[*]})" >&2
    exit 1
  fi
fi

start_on_one_cpu

cc -O2 -static -o floor.built "$here/floor.c" 2>cc.log ||
  { cat cc.log >&2; echo "floor.c did not build (static)" >&2; exit 1; }
# Both programs are timed as installed copies, as dbfcreate and /bin/true
# are: a file the linker wrote sits in the page cache in small pieces, and
# its start-up then takes some 7 more page faults than the same bytes
# copied into place (as an install does) take.
install -m 755 floor.built floor
install -m 755 "$strux" strux
strux=$PWD/strux

# Definitions of C and N fields only (the two types dbfcreate makes), and
# the dbfcreate arguments for the same structure: field i is a character
# field of 10 + i % 40 or a numeric field of 12 with 2 decimals.
write_definition() {  # count, file; prints the dbfcreate field arguments
  local count=$1 file=$2 i args=()
  : >"$file"
  for ((i = 1; i <= count; i++)); do
    if ((i % 2)); then
      printf 'F%05d#c#%d\n' "$i" $((10 + i % 40)) >>"$file"
      args+=(-s "$(printf 'F%05d' "$i")" $((10 + i % 40)))
    else
      printf 'F%05d#n#12#2\n' "$i" >>"$file"
      args+=(-n "$(printf 'F%05d' "$i")" 12 2)
    fi
  done
  echo "${args[*]}"
}
dbf5=$(write_definition 5 d5.ddf)
dbf500=$(write_definition 500 d500.ddf)
dbf2000=$(write_definition 2000 d2000.ddf)
awk 'BEGIN { for (i = 1; i <= 100000; i++) printf "F%06d#c#10\n", i }' >d100k.ddf

# A check run of each command, so a broken build shows here and not as a
# fast failure in the timings. These also leave the tables the replaced
# mode replaces.
for def in d5 d500 d2000; do
  "$strux" "$def" </dev/null >/dev/null ||
    { echo "strux $def failed (exit $?)" >&2; exit 1; }
done
./floor 5 d5.ddf F5.DBF && ./floor 500 d500.ddf F500.DBF && ./floor 2000 d2000.ddf F2000.DBF
# shellcheck disable=SC2086  # the field arguments are words on purpose
dbfcreate p5 $dbf5 && dbfcreate p500 $dbf500 && dbfcreate p2000 $dbf2000

# name, table it makes, command
commands=(
  "true|NONE|/bin/true"
  "floor5|F5.DBF|./floor 5 d5.ddf F5.DBF"
  "strux5|D5.DBF|$strux d5"
  "dbfcreate5|p5.dbf|dbfcreate p5 $dbf5"
  "floor500|F500.DBF|./floor 500 d500.ddf F500.DBF"
  "strux500|D500.DBF|$strux d500"
  "dbfcreate500|p500.dbf|dbfcreate p500 $dbf500"
  "floor2000|F2000.DBF|./floor 2000 d2000.ddf F2000.DBF"
  "strux2000|D2000.DBF|$strux d2000"
  "dbfcreate2000|p2000.dbf|dbfcreate p2000 $dbf2000"
)

# One hyperfine invocation over every command in the given order; the
# medians, minima and maxima go to the given CSV.
time_round() {  # mode, csv, reversed (0/1)
  local mode=$1 csv=$2 reversed=$3 args=() entry name table command i
  local order=("${commands[@]}")
  if ((reversed)); then
    order=()
    for ((i = ${#commands[@]} - 1; i >= 0; i--)); do order+=("${commands[i]}"); done
  fi
  for entry in "${order[@]}"; do
    IFS='|' read -r name table command <<<"$entry"
    [[ $mode == removed ]] || table=NONE
    args+=(--prepare "rm -f $table" -n "$name" "$command")
  done
  "${pin[@]}" hyperfine -N --warmup "$warmup" --runs "$runs" --export-csv "$csv" \
    "${args[@]}" >hyperfine.log 2>&1 || { cat hyperfine.log >&2; exit 1; }
}

# Prints the medians and the ratios of one mode from its rounds' CSVs.
summarise() {  # mode, csv...
  python3 - "$@" <<'EOF'
import csv, statistics, sys
mode, files = sys.argv[1], sys.argv[2:]
rounds = []
for name in files:
    with open(name) as f:
        rounds.append({row["command"]: row for row in csv.DictReader(f)})
names = ["true", "floor5", "strux5", "dbfcreate5", "floor500", "strux500", "dbfcreate500",
         "floor2000", "strux2000", "dbfcreate2000"]
def ms(x): return f"{x * 1000:.3f}"
print(f"\n-- mode: table {mode} each run; {len(rounds)} rounds")
print(f"{'command':<14} {'median ms':>10}   {'rounds min - max ms':>20}   {'runs min - max ms':>18}")
for n in names:
    medians = [float(r[n]["median"]) for r in rounds]
    low = min(float(r[n]["min"]) for r in rounds)
    high = max(float(r[n]["max"]) for r in rounds)
    print(f"{n:<14} {ms(statistics.median(medians)):>10}   "
          f"{ms(min(medians)):>9} - {ms(max(medians)):<8}   {ms(low):>8} - {ms(high)}")
def ratio(a, b, limit=None):
    values = [float(r[a]["median"]) / float(r[b]["median"]) for r in rounds]
    line = (f"  {a + ' / ' + b:<26} {statistics.median(values):5.2f}"
            f"   (rounds {min(values):.2f} - {max(values):.2f})")
    if limit is not None:
        verdict = "holds" if statistics.median(values) <= limit else "FAILS"
        line += f"   target <= {limit}: {verdict}"
    print(line)
print("ratios of medians, per round:")
ratio("strux5", "dbfcreate5", 1.0)
ratio("strux5", "floor5", 1.2)
ratio("strux500", "dbfcreate500", 1.0)
ratio("strux500", "floor500", 1.6)
ratio("strux2000", "dbfcreate2000", 1.0)
ratio("strux2000", "floor2000")
ratio("floor5", "dbfcreate5")
ratio("floor500", "dbfcreate500")
ratio("floor2000", "dbfcreate2000")
ratio("strux5", "true")
EOF
}

echo "== whole runs on CPU $cpu: $rounds rounds of $runs runs per command" \
  "after $warmup warm-up runs, the order reversed every other round"
for mode in $modes; do
  files=()
  for ((round = 0; round < rounds; round++)); do
    time_round "$mode" "$mode-$round.csv" $((round % 2))
    files+=("$mode-$round.csv")
  done
  summarise "$mode" "${files[@]}"
done

ms() { awk -v s="$1" 'BEGIN { printf "%.3f", s * 1000 }'; }

echo
echo "== 100,000-line definition (refused by the store: more than 2,046 fields)"
"${pin[@]}" hyperfine -N -i --warmup 2 --runs 10 --export-csv long.csv \
  -n strux100k "$strux d100k" >long.log 2>&1 || { cat long.log >&2; exit 1; }
IFS=, read -r _ _ _ med100k _ _ min100k max100k < <(tail -n 1 long.csv)
status=0
"$strux" d100k </dev/null >long.out 2>&1 || status=$?
echo "  median $(ms "$med100k") ms (min $(ms "$min100k"), max $(ms "$max100k")), exit $status" \
  "  target <= 30 ms: $(awk -v s="$med100k" 'BEGIN { print (s <= 0.030) ? "holds" : "FAILS" }')"
echo "  $(awk -v s="$med100k" 'BEGIN { printf "%.2f", s * 1e9 / 100000 }') ns per line"
echo "  report: $(grep -m 1 '^[Pp]roc ' long.out || tail -n 1 long.out)"

# The median of 21 runs of one figure of /usr/bin/time (%R minor page
# faults, %M peak resident KiB).
time_figure() {  # format, command...
  local format=$1 i
  shift
  for ((i = 0; i < 21; i++)); do
    "${pin[@]}" /usr/bin/time -f "$format" -o figure.txt "$@" </dev/null >/dev/null 2>&1 || true
    cat figure.txt
  done | sort -n | awk '{ v[NR] = $1 } END { printf "%d (min %d, max %d)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

echo
echo "== page faults of a 5-field run (/usr/bin/time, minor faults, median of 21)"
true_faults=$(time_figure %R /bin/true)
echo "  true       $true_faults"
echo "  floor      $(time_figure %R ./floor 5 d5.ddf F5.DBF)"
# shellcheck disable=SC2086
echo "  dbfcreate  $(time_figure %R dbfcreate p5 $dbf5)"
faults=$(time_figure %R "$strux" d5)
echo "  strux      $faults    $(awk -v f="${faults%% *}" -v t="${true_faults%% *}" \
  'BEGIN { printf "%.2f x true, target <= 1.46 x: %s", f / t, (f <= 1.46 * t) ? "holds" : "FAILS" }')"

echo
echo "== peak memory, 2,000 fields (/usr/bin/time, maximum resident set, median of 21)"
echo "  true       $(time_figure %M /bin/true) KiB"
# shellcheck disable=SC2086
echo "  dbfcreate  $(time_figure %M dbfcreate p2000 $dbf2000) KiB"
peak=$(time_figure %M "$strux" d2000)
echo "  strux      $peak KiB    target < 4096 KiB: $(awk -v k="${peak%% *}" 'BEGIN { print (k < 4096) ? "holds" : "FAILS" }')"
