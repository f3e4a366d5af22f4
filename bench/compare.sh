#!/usr/bin/env bash
# Whole runs of strux against the process floor and the native peer.
#
#   bench/compare.sh [build dir]        (default: build)
#
# One hyperfine invocation times /bin/true, strux on a 5-field and a
# 500-field definition, and shapelib's dbfcreate making the same two tables;
# then one run of a 100,000-line definition (which the store refuses), and
# peak memory of a 2,000-field run from /usr/bin/time -v. Prints medians with
# the min-max spread, the ratios strux / true and strux / dbfcreate, and
# whether each target holds:
#   5-field run     <= 1.2 x /bin/true
#   500-field run   <= dbfcreate on the same fields
#   2,000 fields    peak resident memory < 4 MiB
# Environment: RUNS (default 300), WARMUP (default 30).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
[[ $build = /* ]] || build=$PWD/$build
strux=$build/strux
runs=${RUNS:-300}
warmup=${WARMUP:-30}

if [[ ! -x $strux ]]; then
  echo "no $strux: build first (cmake -S . -B build -G Ninja && cmake --build build)" >&2
  exit 1
fi

# hyperfine, dbfcreate and GNU time are Debian packages; install them when
# we may, otherwise say what is missing.
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v dbfcreate >/dev/null || missing+=(shapelib)
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "missing: ${missing[*]} (apt-get install ${missing[*]})" >&2
    exit 1
  fi
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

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
# fast failure in the timings.
for def in d5 d500 d2000; do
  "$strux" "$def" </dev/null >/dev/null ||
    { echo "strux $def failed (exit $?)" >&2; exit 1; }
done
# shellcheck disable=SC2086  # the field arguments are words on purpose
dbfcreate p5 $dbf5 && dbfcreate p500 $dbf500

echo "== hyperfine: $runs runs each after $warmup warm-up runs"
hyperfine -N --warmup "$warmup" --runs "$runs" --export-csv times.csv \
  -n true /bin/true \
  -n strux5 "$strux d5" \
  -n dbfcreate5 "dbfcreate p5 $dbf5" \
  -n strux500 "$strux d500" \
  -n dbfcreate500 "dbfcreate p500 $dbf500" >hyperfine.log 2>&1 ||
  { cat hyperfine.log >&2; exit 1; }

# Command,mean,stddev,median,user,system,min,max (seconds).
declare -A median low high
while IFS=, read -r name _ _ med _ _ min max; do
  [[ $name == command || $name == Command ]] && continue
  median[$name]=$med low[$name]=$min high[$name]=$max
done <times.csv

ms() { awk -v s="$1" 'BEGIN { printf "%.3f", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
holds() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit) ? "holds" : "FAILS" }'; }

printf '\n%-14s %12s %26s\n' command "median ms" "min - max ms"
for name in true strux5 dbfcreate5 strux500 dbfcreate500; do
  printf '%-14s %12s %12s - %-12s\n' "$name" "$(ms "${median[$name]}")" \
    "$(ms "${low[$name]}")" "$(ms "${high[$name]}")"
done

r5true=$(ratio "${median[strux5]}" "${median[true]}")
r500true=$(ratio "${median[strux500]}" "${median[true]}")
r5dbf=$(ratio "${median[strux5]}" "${median[dbfcreate5]}")
r500dbf=$(ratio "${median[strux500]}" "${median[dbfcreate500]}")
rdbf5true=$(ratio "${median[dbfcreate5]}" "${median[true]}")
rdbf500true=$(ratio "${median[dbfcreate500]}" "${median[true]}")
echo
echo "ratios of medians:"
echo "  strux5 / true           $r5true    (target <= 1.2: $(holds "$r5true" 1.2))"
echo "  strux500 / true         $r500true"
echo "  strux5 / dbfcreate5     $r5dbf"
echo "  strux500 / dbfcreate500 $r500dbf    (target <= 1.0: $(holds "$r500dbf" 1.0))"
echo "  dbfcreate5 / true       $rdbf5true"
echo "  dbfcreate500 / true     $rdbf500true"

echo
echo "== 100,000-line definition (refused by the store: more than 2,046 fields)"
hyperfine -N -i --warmup 2 --runs 10 --export-csv long.csv \
  -n strux100k "$strux d100k" >long.log 2>&1 || { cat long.log >&2; exit 1; }
IFS=, read -r _ _ _ med100k _ _ min100k max100k < <(tail -n 1 long.csv)
status=0
"$strux" d100k </dev/null >long.out 2>&1 || status=$?
echo "  median $(ms "$med100k") ms (min $(ms "$min100k"), max $(ms "$max100k")), exit $status"
echo "  $(awk -v s="$med100k" 'BEGIN { printf "%.2f", s * 1e9 / 100000 }') ns per line"
echo "  report: $(grep -m 1 '^[Pp]roc ' long.out || tail -n 1 long.out)"

echo
echo "== peak memory, 2,000 fields (/usr/bin/time -v, maximum resident set)"
peak() {  # command...; prints kbytes
  /usr/bin/time -v "$@" </dev/null 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }'
}
kb_true=$(peak /bin/true)
# shellcheck disable=SC2086
kb_dbf=$(peak dbfcreate p2000 $dbf2000)
kb_strux=$(peak "$strux" d2000)
echo "  true       $kb_true KiB"
echo "  dbfcreate  $kb_dbf KiB"
echo "  strux      $kb_strux KiB    (target < 4096 KiB: $(awk -v k="$kb_strux" 'BEGIN { print (k < 4096) ? "holds" : "FAILS" }'))"
