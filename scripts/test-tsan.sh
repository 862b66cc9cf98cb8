#!/usr/bin/env bash
# The networking tests built with ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-tsan"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DKW_SANITIZE=thread >/dev/null
if cmake --build "$build" --target help | grep -q '^kw_net_tests:'; then
  cmake --build "$build" --target kw_net_tests
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir "$build" -R '^net\.' --output-on-failure -j "$(nproc)"
fi
