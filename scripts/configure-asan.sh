#!/usr/bin/env bash
# Configures build-asan/, the one clang build that scripts/test-asan.sh and
# scripts/fuzz.sh share: everything built with AddressSanitizer and
# UndefinedBehaviorSanitizer, recovery off, the libraries also with the
# fuzzer's coverage, the harnesses linked with libFuzzer. Optimised lightly
# and without debug information to keep the build short; stacks still carry
# names. Prints the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-asan"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKW_FUZZ=ON -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -g0" "-DCMAKE_C_FLAGS_RELEASE=-O1 -g0" >/dev/null
echo "$build"
