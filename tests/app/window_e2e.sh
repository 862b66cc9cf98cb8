#!/usr/bin/env bash
# kwgame run --window: the example plays in a real window (an EGL window
# surface on an X11 window of a virtual X server) to its quit and draws there
# what the headless run draws; with no display at all the run says so in one
# line and goes on without pictures.
set -uo pipefail
kwpack=$1 kwgame=$2 game=$3 picture_diff=$4 failures=$5
with_xvfb="$(cd "$(dirname "$0")/../support" && pwd)/with-xvfb.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- log ---"; cat "$work/run.log"; exit 1; }
if ! command -v Xvfb >/dev/null; then
  [ -n "${KW_REQUIRE_GPU:-}" ] && { echo "FAIL: no Xvfb (scripts/setup.sh installs xvfb)"; exit 1; }
  echo "no Xvfb: the window run is not tested"
  exit 0
fi

"$kwpack" app "$game" "$work/example.zip" >/dev/null || { echo "FAIL: kwpack app"; exit 1; }
: >"$work/run.log"
"$kwgame" run "$work/example.zip" --persistent "$work/p1" --seconds 60 --size 180x320 \
  --screenshot last:"$work/headless.png" >"$work/run.log" 2>&1 || fail "the headless run exited with $?"

bash "$with_xvfb" "$kwgame" run "$work/example.zip" --persistent "$work/p2" --seconds 60 \
  --size 180x320 --window --screenshot last:"$work/window.png" >"$work/run.log" 2>&1 ||
  fail "the window run exited with $?"
grep -q "kwgame: drawing 180x320 on OpenGL ES.*, in a window$" "$work/run.log" ||
  fail "the window run drew on no EGL window surface"
grep -q "quit requested" "$work/run.log" || fail "the window run did not play to the game's quit"
"$picture_diff" window_frame "$work/window.png" "$work/headless.png" "$failures" ||
  fail "the window run drew another picture than the headless run"

env -u DISPLAY -u WAYLAND_DISPLAY "$kwgame" run "$work/example.zip" --persistent "$work/p3" --seconds 60 --window \
  >"$work/run.log" 2>&1 || fail "the window run without a display exited with $?"
[ "$(grep -c "running without pictures" "$work/run.log")" -eq 1 ] || fail "no single line saying there are no pictures"
grep -q "quit requested" "$work/run.log" || fail "the run without a display did not play to the game's quit"
echo "window: passed"
