#!/usr/bin/env bash
# Builds the tools, packs the example game into a zip app and boots it
# headless as the Android player until the game quits. Extra arguments go to
# "kwgame run" (for instance --realtime, --tree or --persistent DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target kwpack kwgame >/dev/null
"$build/bin/kwpack" app "$root/examples/game" "$build/example/example.zip"
exec "$build/bin/kwgame" run "$build/example/example.zip" "$@"
