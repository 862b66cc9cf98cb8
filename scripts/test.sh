#!/usr/bin/env bash
# The one test command: set up, build everything, run the whole suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/setup.sh"
# KW_NO_DEBUG_INFO=1 (CI sets it) builds with the same optimisation and no
# debug information, which is a quarter of the build's time and which no test
# reads.
flags=()
if [ "${KW_NO_DEBUG_INFO:-0}" = 1 ]; then
  flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
fi
cmake -S "$root" -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
