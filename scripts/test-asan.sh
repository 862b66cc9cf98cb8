#!/usr/bin/env bash
# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
# recovery off: any report fails its test. Optimised lightly and without
# debug information to keep the build short; stacks still carry names.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-asan"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DKW_SANITIZE=address -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g0" "-DCMAKE_C_FLAGS_RELEASE=-O1 -g0" >/dev/null
cmake --build "$build"
ASAN_OPTIONS="detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=0" \
UBSAN_OPTIONS="print_stacktrace=1" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
