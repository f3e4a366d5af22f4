#!/usr/bin/env bash
# Instructions counted by callgrind, which gives the same count run after run
# however loaded the machine is:
#
#   bench/instructions.sh [build dir]        (default: build)
#
# - whole runs of the build's strux on compare.sh's definitions of 5, 500
#   and 2,000 fields (replacing the table of the run before) and on the
#   100,000-line definition: each run's total, its total per field or line,
#   and per field beyond the 5-field run (what one more field costs); and a
#   run refused at its second line, which unwinds to main with a report;
# - the fixed cost of a run: strux --version, the 5-field run's instructions
#   outside main and in drawing the screen at its end, its system calls
#   (strace) and page faults (/usr/bin/time) beside /bin/true's, and the
#   page faults by what they touched (bench/page_faults.py); and how many
#   of the symbols the link lays side by side (cmake/hot_symbols.txt) the
#   binary still has;
# - when the build has the benchmarks (-DSTRUX_BENCH=ON), the per-line and
#   per-field passes of bench/strux_bench, each the inclusive count of its
#   function over its calls, per line or field: the line step, the read
#   loop's calls, the replaces, the new table made from a structure
#   table, a whole run on the in-memory platform,
#   the screen at the end of a run, per row, and the name look-ups of a run
#   through the POSIX platform, per reading of the directory.
# Environment: CPU (default the last one this script may use).
set -euo pipefail

source "$(dirname "$0")/common.sh"
start_on_one_cpu

if ! command -v valgrind >/dev/null; then
  echo "valgrind is needed (apt-get install valgrind)" >&2
  exit 1
fi

# The total instructions of a command run under callgrind, its output file
# kept as $1.
counted() {
  local out=$1
  shift
  "${pin[@]}" valgrind --tool=callgrind --compress-strings=no \
    --callgrind-out-file="$out" "$@" </dev/null >/dev/null 2>"$out.log" || true
  awk '/^summary:/ { print $2 }' "$out"
}

# The calls of the functions whose names hold $2 in the callgrind file $1,
# and their inclusive instructions: "calls instructions".
inclusive() {
  awk -v want="$2" '
    /^cfn=/ { hit = index($0, want) > 0; next }
    /^calls=/ { if (hit) { split($1, c, "="); calls += c[2]; take = 1 } next }
    take { cost += $2; take = 0 }
    /^fn=/ { hit = 0 }
    END { printf "%d %d\n", calls, cost }' "$1"
}

source "$here/definitions.sh"

echo "== whole runs of $strux (callgrind instructions)"
for n in 5 500 2000; do define "$n"; done
awk 'BEGIN { for (i = 1; i <= 100000; i++) printf "F%06d#c#10\n", i }' >d100k.ddf
# The table of the run before is there, as in compare.sh's replaced variant.
for n in 5 500 2000; do "$strux" "d$n" </dev/null >/dev/null 2>&1 || true; done
declare -A total
for n in 5 500 2000; do
  total[$n]=$(counted "run$n.out" "$strux" "d$n")
  awk -v n="$n" -v t="${total[$n]}" -v base="${total[5]}" 'BEGIN {
    printf "  %5d fields: %10d in all, %6.0f a field", n, t, t / n
    if (n > 5) printf ", %6.0f a field beyond 5 fields", (t - base) / (n - 5)
    printf "\n" }'
done
lines=$(counted run100k.out "$strux" d100k)
awk -v t="$lines" 'BEGIN {
  printf "  100,000 lines: %10d in all, %6.1f a line\n", t, t / 100000 }'
# A run that ends with a report unwinds to main: the first exception of a
# run must not cost more than the run (a binary whose unwinder sorts its
# frame tables at the first throw pays millions here).
printf 'NAME#c#10\nBAD NAME#c#10\n' >bad.ddf
refused=$(counted bad.out "$strux" bad)
awk -v t="$refused" -v base="${total[5]}" 'BEGIN {
  printf "  a run refused at its 2nd line: %d in all, %.2f x the 5-field run\n", t, t / base }'

echo "== the fixed cost of a run: start-up and exit"
version=$(counted version.out "$strux" --version)
read -r _ in_main < <(inclusive run5.out 'cfn=main')
read -r _ at_end < <(inclusive run5.out 'cfn=strux::console::finish_before_exit()')
awk -v v="$version" -v t="${total[5]}" -v m="$in_main" -v e="$at_end" 'BEGIN {
  printf "  strux --version: %d in all (start-up and exit, and nothing between)\n", v
  printf "  5 fields: %d outside main (the C library'"'"'s start and exit), the screen at the end %d\n", t - m, e }'
if command -v strace >/dev/null; then
  strace -f -qq -o calls.txt "$strux" d5 </dev/null >/dev/null 2>&1 || true
  echo "  5 fields: $(grep -vc 'exited with' calls.txt) system calls (strace -f)"
fi
if [[ -x /usr/bin/time ]]; then
  faults() {
    for ((i = 0; i < 9; i++)); do
      "${pin[@]}" /usr/bin/time -f %R -o faults.txt "$@" </dev/null >/dev/null 2>&1 || true
      cat faults.txt
    done | sort -n | sed -n 5p
  }
  echo "  5 fields: $(faults "$strux" d5) page faults, /bin/true $(faults /bin/true) (/usr/bin/time, median of 9)"
fi
# The same run's page faults without address randomisation, the same count
# run after run, by what they touched (bench/page_faults.py).
if command -v perf >/dev/null && command -v setarch >/dev/null; then
  echo "  5 fields, by what each page fault touched:"
  python3 "$here/page_faults.py" "$strux" d5 2>&1 | sed 's/^/    /' || true
fi
# How much of the list the link lays side by side the binary still has: a
# list written before the program changed lays out less of what a run uses
# (cmake/hot_symbols.sh writes it anew).
if grep -q '^STRUX_STATIC_LINK:INTERNAL=.*ordered' "$build/CMakeCache.txt" 2>/dev/null; then
  nm "$strux" | awk '{ print $NF }' | LC_ALL=C sort -u >symbols.txt
  grep -v '^#' "$root/cmake/hot_symbols.txt" | LC_ALL=C sort -u >hot.txt
  echo "  the binary has $(LC_ALL=C comm -12 hot.txt symbols.txt | wc -l) of the $(wc -l <hot.txt) symbols of cmake/hot_symbols.txt"
fi

bench=$build/bench/strux_bench
if [[ ! -x $bench ]]; then
  echo "(no $bench: configure with -DSTRUX_BENCH=ON for the passes)"
  exit 0
fi
echo "== passes of $bench (inclusive instructions over their calls)"
pass() {
  local case=$1 function=$2 items=$3 unit=$4
  local out=${case//\//_}.out
  counted "$out" "$bench" --benchmark_filter="^$case\$" \
    --benchmark_min_time=0.01 >/dev/null
  read -r calls cost < <(inclusive "$out" "$function")
  awk -v c="$case" -v calls="$calls" -v cost="$cost" -v items="$items" \
    -v unit="$unit" 'BEGIN {
    if (calls == 0) { printf "  %-20s no call of its pass counted\n", c; exit }
    printf "  %-20s %8.0f a %s (%d passes of %d)\n", c,
           cost / (calls * items), unit, calls, items }'
}
pass BM_LineStep 'line_step_pass(' 2000 line
pass BM_ReadCalls 'read_calls_pass(' 2000 line
pass BM_Replaces 'replace_pass(' 2000 field
pass BM_TableFromStructure 'table_from_structure_pass(' 2000 field
pass 'BM_Generation/0/2000' 'strux::tool::STRUX(' 2000 field
pass BM_ScreenAtTheEnd 'screen_at_the_end_pass(' 25 row
pass BM_NameLookups 'name_lookups_pass(' 3 lookup
