#!/usr/bin/env bash
# Builds the tools, packs the example game into a zip app and boots it
# headless as the Android player until the game quits, drawing every frame
# and leaving a picture of the last one in build/example/last-frame.png.
# Extra arguments go to "kwgame run" (for instance --window, --size WxH,
# --realtime, --tree or --persistent DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target kwpack kwgame >/dev/null
"$build/bin/kwpack" app "$root/examples/game" "$build/example/example.zip"
exec "$build/bin/kwgame" run "$build/example/example.zip" --screenshot "last:$build/example/last-frame.png" "$@"
