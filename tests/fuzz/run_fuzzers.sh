#!/usr/bin/env bash
# Runs every libFuzzer target of the fuzz build for a given time each.
#   tests/fuzz/run_fuzzers.sh [seconds per target] [target ...]
# Needs `cmake --preset fuzz && cmake --build build/fuzz`. Each target starts
# from the seeds its *_run program writes; corpora, logs and crash inputs go
# below build/fuzz/fuzz-out/<target>/. With FUZZ_KEEP_GOING=1 a target runs in
# a child process that is restarted after each crash, so one fault does not
# hide the others (every crash input is kept).
set -u
here=$(cd "$(dirname "$0")" && pwd)
build="$here/../../build/fuzz/tests/fuzz"
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz_*_run; do
    name=$(basename "$f" _run)
    targets+=("${name#fuzz_}")
  done
fi
status=0
for t in "${targets[@]}"; do
  out="$here/../../build/fuzz/fuzz-out/$t"
  mkdir -p "$out/corpus" "$out/crashes"
  "$build/fuzz_${t}_run" --write-seeds "$out/corpus" >/dev/null || { status=1; continue; }
  keep=()
  if [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
    keep=(-fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  fi
  "$build/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$out/crashes/" \
    "${keep[@]}" "$out/corpus" >"$out/log.txt" 2>&1
  rc=$?
  if [ ${#keep[@]} -eq 0 ]; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/log.txt" | grep -o '[0-9]*$')
  else
    runs=$(grep -o '^#[0-9]*' "$out/log.txt" | tail -1 | tr -d '#')
  fi
  crashes=$(find "$out/crashes" -type f | wc -l)
  echo "$t: exit $rc, ${runs:-?} runs, $crashes crash inputs"
  [ $rc -eq 0 ] || status=1
done
exit $status
