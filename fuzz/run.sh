#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs them side by side for SECONDS each,
# seeded from the test fixtures and the real grids. A finding is kept under
# build-fuzz/artifacts/; copy it to fuzz/regressions/<target>/ once fixed.
#
#   fuzz/run.sh SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/install-deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target fuzz_dsr_init fuzz_np_init fuzz_grid fuzz_direction >/dev/null

work=build-fuzz/work
rm -rf "$work"
mkdir -p "$work"
seed() {  # seed TARGET FIND-ARGS...
  local t=$1
  shift
  mkdir -p "$work/corpus/$t" "$work/artifacts/$t"
  find tests/golden tests/data "$@" -type f -size -200k -exec cp --backup=numbered {} "$work/corpus/$t/" \; 2>/dev/null || true
  cp fuzz/regressions/$t/* "$work/corpus/$t/" 2>/dev/null || true
}
seed dsr_init -name 'dsr_in*.txt'
seed np_init -name 'np_in*.txt'
seed grid \( -name '*.asc' -o -name '*grass*.txt' \)
seed direction -name '*dir*'

pids=()
for t in dsr_init np_init grid direction; do
  "build-fuzz/bin/fuzz_$t" "$work/corpus/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len=200000 -print_final_stats=1 -artifact_prefix="$work/artifacts/$t/" >"$work/$t.log" 2>&1 &
  pids+=($!)
done
status=0
names=(dsr_init np_init grid direction)
for k in "${!pids[@]}"; do
  t=${names[$k]}
  if wait "${pids[$k]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz_$t: $runs runs in ${seconds} s, nothing found"
  else
    status=1
    echo "fuzz_$t: FOUND A FAILURE; see $work/$t.log and $work/artifacts/$t/"
    grep -E "ERROR|runtime error|SUMMARY" "$work/$t.log" | head -5
  fi
done
exit $status
