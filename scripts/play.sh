#!/usr/bin/env bash
# Builds the client and boots it headless. Extra arguments go to "kwgame run".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target kwgame >/dev/null
exec "$build/bin/kwgame" run "$@"
