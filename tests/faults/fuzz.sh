#!/bin/sh
# Builds the dispatch fuzzer with clang (libFuzzer + ASan + UBSan) into <build>/fuzz and
# runs it for a bounded time. Exits 77 (skipped) when clang++ is not installed.
# Usage: tests/faults/fuzz.sh <build dir> [seconds]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-30}
command -v clang++ >/dev/null 2>&1 || { echo "clang++ not found: fuzzer skipped"; exit 77; }
out=$build/fuzz
mkdir -p "$out/corpus"
jobs=$(nproc 2>/dev/null || echo 2)
make -s -f "$root/tests/faults/fuzz.mk" -j"$jobs" ROOT="$root" OUT="$out" CXX=clang++ "$out/fuzz_dispatch"
# Seeds: a few argument lists of the shapes the methods take.
i=0
for seed in '[]' '["1"]' '["a1", "x"]' '["1", {"reel": {"per_day": 2}}]' '[["1"], {"enabled": false}]' \
            '[null, true, 5]' '["../../x"]' '[[[[[[1]]]]]]' '["\ud800"]'; do
  for m in 0 7 13 21; do
    printf "\\$(printf %03o $((m + i)))%s" "$seed" > "$out/corpus/seed_${i}_$m"
  done
  i=$((i + 1))
done
cd "$out"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ./fuzz_dispatch -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 -close_fd_mask=1 corpus > fuzz.log 2>&1 && status=0 || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' fuzz.log)
units=$(sed -n 's/^stat::new_units_added: *//p' fuzz.log)
if [ "$status" -ne 0 ]; then
  grep -m1 '^fuzz_dispatch: ' fuzz.log || true
  tail -n 40 fuzz.log
  echo "fuzz_dispatch: FAILED after ${runs:-?} inputs (input kept in $out/crash-* or $out/timeout-*)"
  exit "$status"
fi
echo "fuzz_dispatch: ${runs:-?} inputs over the method table in ${seconds} s, ${units:-?} new corpus entries, no crash, hang or damaged config.json"
