#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time,
# all at once; fails on any finding (a crash, a sanitizer report, a broken
# invariant, an input that runs longer than FUZZ_TIMEOUT seconds).
#
#   fuzz/run.sh                  # every target, FUZZ_SECONDS (60) each
#   FUZZ_SECONDS=600 fuzz/run.sh whole_run
#
# Environment: FUZZ_SECONDS, FUZZ_TIMEOUT (10), FUZZ_BUILD (build-fuzz).
# The seeds in fuzz/corpus/<target> stay as they are; what the fuzzer
# learns goes to $FUZZ_BUILD/corpus/<target>. A finding is copied into
# fuzz/regressions/<target>/, which the proof tests replay in every build:
# commit it with the fix, and the target's count of found inputs in
# tests/proof/fuzz_replay_test.cc one higher. Executions per second and in total are printed at
# the end and kept in $FUZZ_BUILD/fuzz-stats.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
timeout=${FUZZ_TIMEOUT:-10}
build=${FUZZ_BUILD:-build-fuzz}
targets=("$@")
((${#targets[@]})) || targets=(definition_reading table_name open_table whole_run describe_table)

declare -A max_len=([definition_reading]=8192 [table_name]=512
                    [open_table]=8192 [whole_run]=8192 [describe_table]=8192)

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTRUX_FUZZ=ON -DSTRUX_TESTS=OFF -DSTRUX_WERROR=ON >/dev/null
cmake --build "$build" --target "${targets[@]/%/_fuzzer}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
pids=()
for t in "${targets[@]}"; do
  [[ -n "${max_len[$t]:-}" ]] || { echo "unknown target $t" >&2; exit 2; }
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
  rm -f "$build/artifacts/$t"/*
  # The regressions first, then the fuzzing run.
  (
    regressions=(fuzz/regressions/"$t"/*)
    if [[ -e "${regressions[0]}" ]]; then
      "$build/fuzz/${t}_fuzzer" -timeout="$timeout" \
        -artifact_prefix="$build/artifacts/$t/" "${regressions[@]}"
    fi
    "$build/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout="$timeout" \
      -max_len="${max_len[$t]}" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t/" \
      "$build/corpus/$t" "fuzz/corpus/$t"
  ) >"$build/$t.log" 2>&1 &
  pids+=($!)
done

failed=()
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || failed+=("${targets[$i]}")
done

{
  printf '%-20s %12s %14s  (%s s each)\n' target execs/s executions "$seconds"
  for t in "${targets[@]}"; do
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/$t.log" | tail -1)
    total=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log" | tail -1)
    printf '%-20s %12s %14s\n' "$t" "${rate:--}" "${total:--}"
  done
} | tee "$build/fuzz-stats.txt"

if ((${#failed[@]})); then
  for t in "${failed[@]}"; do
    echo "== finding in $t (log: $build/$t.log)" >&2
    grep -E 'invariant broken|ERROR: |runtime error|SUMMARY' "$build/$t.log" | head -5 >&2 || true
    for found in "$build/artifacts/$t"/*; do
      [[ -e "$found" ]] || continue
      cp "$found" "fuzz/regressions/$t/"
      echo "   kept as fuzz/regressions/$t/$(basename "$found")" >&2
    done
  done
  exit 1
fi
