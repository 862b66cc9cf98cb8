#!/usr/bin/env bash
# Runs every libFuzzer harness of fuzz/ for SECONDS each (default 60) on the
# clang build with AddressSanitizer and UndefinedBehaviorSanitizer that
# scripts/test-asan.sh tests (build-asan/, scripts/configure-asan.sh). Each
# starts from its seed corpus (fuzz/corpus/NAME) and the kept failures
# (fuzz/regressions/NAME); new inputs go to a scratch folder, a crash input to
# build-asan/crashes/NAME/ (keep it in fuzz/regressions/NAME, where the normal
# suite replays it). Prints one line per harness and fails on any crash.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=$("$root/scripts/configure-asan.sh")
cmake --build "$build" --target fuzzers
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1"
failed=0
for harness in "$build"/fuzz/kw_fuzz_*; do
  name=${harness##*/kw_fuzz_}
  scratch="$build/scratch/$name"
  crashes="$build/crashes/$name"
  rm -rf "$scratch"
  mkdir -p "$scratch" "$crashes"
  log="$build/scratch/$name.log"
  # A harness may have no kept failures yet, and git keeps no empty folder.
  inputs=()
  for d in "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name"; do
    [ -d "$d" ] && inputs+=("$d")
  done
  if "$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
       -artifact_prefix="$crashes/" "$scratch" "${inputs[@]}" >"$log" 2>&1; then
    status=ok
  else
    status=CRASH
    failed=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
  features=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
  echo "fuzz $name: $status executions=$runs coverage=$cov features=$features seconds=$seconds"
  [ "$status" = ok ] || tail -40 "$log"
done
exit $failed
