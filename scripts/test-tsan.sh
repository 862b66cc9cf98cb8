#!/usr/bin/env bash
# The networking tests built with ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-tsan"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DKW_SANITIZE=thread >/dev/null
# A missing target is a broken build, not a pass. The target list is read
# whole first: grep -q leaving early would break the pipe under pipefail.
targets=$(cmake --build "$build" --target help)
if ! grep -q '^kw_net_tests:' <<<"$targets"; then
  echo "test-tsan.sh: the build has no kw_net_tests target" >&2
  exit 1
fi
cmake --build "$build" --target kw_net_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir "$build" -R '^net\.' --output-on-failure \
  --no-tests=error -j "$(nproc)"
