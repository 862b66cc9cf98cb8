#!/usr/bin/env bash
# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
# recovery off: any report fails its test. The build (scripts/configure-asan.sh)
# is the one scripts/fuzz.sh runs its harnesses from, so building it here
# builds those too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build=$("$root/scripts/configure-asan.sh")
cmake --build "$build"
ASAN_OPTIONS="detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=0" \
UBSAN_OPTIONS="print_stacktrace=1" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
