#!/usr/bin/env bash
# kwgame run draws the example game headless and writes screenshots; without
# an EGL device it says so once and goes on, and a screenshot then fails.
set -uo pipefail
kwpack=$1 kwgame=$2 game=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- log ---"; cat "$work/run.log"; exit 1; }

"$kwpack" app "$game" "$work/example.zip" >/dev/null || { echo "FAIL: kwpack app"; exit 1; }

"$kwgame" run "$work/example.zip" --persistent "$work/p1" --seconds 60 --size 180x320 \
  --screenshot 3:"$work/shots/third.png" --screenshot last:"$work/last.png" >"$work/run.log" 2>&1 \
  || fail "the run with screenshots exited with $?"
for f in "$work/shots/third.png" "$work/last.png"; do
  [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$f is not a PNG"
done
grep -qF "kwgame: screenshot of frame 3 in $work/shots/third.png" "$work/run.log" || fail "no line for the third frame"

# game:FRAME counts as an input file does, from the frame in which
# GameMain.main ran: a first start, which unpacks, and a later one take the
# same moment, though the run's own frame numbers differ.
for run in first second; do
  "$kwgame" run "$work/example.zip" --persistent "$work/p5" --seconds 60 --size 180x320 \
    --screenshot game:12:"$work/$run.png" >"$work/$run.log" 2>&1 || { cp "$work/$run.log" "$work/run.log"; fail "the $run game-frame run exited with $?"; }
  grep -o "kwgame: screenshot of frame [0-9]* (game frame 12)" "$work/$run.log" >"$work/$run.line" ||
    { cp "$work/$run.log" "$work/run.log"; fail "no line for game frame 12 in the $run run"; }
done
cmp -s "$work/first.line" "$work/second.line" && { cp "$work/first.log" "$work/run.log"; fail "the first start took no more frames than the second"; }
cmp -s "$work/first.png" "$work/second.png" || { cp "$work/second.log" "$work/run.log"; fail "game frame 12 differs between a first start and a later one"; }

# A frame the run never reaches is an error.
"$kwgame" run "$work/example.zip" --persistent "$work/p2" --seconds 60 --screenshot 100000:"$work/never.png" \
  >"$work/run.log" 2>&1
code=$?
[ "$code" -eq 6 ] || fail "a screenshot of a frame never reached exited with $code, not 6"
grep -qF "before frame 100000" "$work/run.log" || fail "no reason for the missing screenshot"

# Bad options.
"$kwgame" run "$work/example.zip" --size 12by5 >"$work/run.log" 2>&1 && fail "--size 12by5 was taken"
"$kwgame" run "$work/example.zip" --screenshot nothing >"$work/run.log" 2>&1 && fail "--screenshot nothing was taken"

# No EGL at all (no vendor library for the loader to find).
export __EGL_VENDOR_LIBRARY_DIRS=$work/no-egl
"$kwgame" run "$work/example.zip" --persistent "$work/p3" --seconds 60 >"$work/run.log" 2>&1 \
  || fail "the run without EGL exited with $?"
[ "$(grep -c "running without pictures" "$work/run.log")" -eq 1 ] || fail "no single line saying there are no pictures"
grep -q "quit requested" "$work/run.log" || fail "the run without EGL did not play to the game's quit"
"$kwgame" run "$work/example.zip" --persistent "$work/p4" --seconds 60 --screenshot last:"$work/x.png" \
  >"$work/run.log" 2>&1
code=$?
[ "$code" -eq 6 ] || fail "a screenshot without EGL exited with $code, not 6"
grep -qF -- "--screenshot needs a graphics device" "$work/run.log" || fail "no reason for the failed screenshot"
[ -e "$work/x.png" ] && fail "a picture was written without a device"
echo "screenshots: passed"
