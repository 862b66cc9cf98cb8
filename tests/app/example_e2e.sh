#!/usr/bin/env bash
# The example game the whole way: packed into a zip app, booted twice into a
# fresh persistent folder. The first run unpacks everything, the second finds
# the digest equal; both run the game to its own quit with exit code 0.
set -uo pipefail
kwpack=$1 kwgame=$2 game=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- log ---"; cat "$work/run.log"; exit 1; }

"$kwpack" app "$game" "$work/example.zip" >/dev/null || { echo "FAIL: kwpack app"; exit 1; }

for run in first second; do
  # The second run has a command standing in for the phone's native side.
  host=()
  [ "$run" = second ] && host=(--host-bridge 'while IFS= read -r l; do echo "host got: $l"; done')
  "$kwgame" run "$work/example.zip" --persistent "$work/persistent" --seconds 60 "${host[@]}" >"$work/run.log" 2>&1
  code=$?
  [ "$code" -eq 0 ] || fail "$run run exited with $code"
  grep -q "quit requested" "$work/run.log" || fail "$run run did not end by the game's own quit"
  grep -q "^\[Error\]" "$work/run.log" && fail "$run run logged errors"
  for line in "GameMain.main" "example: panel loaded" "example: sprite icon_star" "------> OnReboot <------" \
              "example: panel tween group done" "example: node bar shows 2 of 3" "example: sprite sheet shows icon_" \
              "example: actor followed the curve to (200, 50)" "example: trigger entered by Actor" \
              "example: sprite switcher shows icon_star" "example: rebooted, quitting"; do
    grep -qF -- "$line" "$work/run.log" || fail "$run run lacks '$line'"
  done
  if [ "$run" = first ]; then
    grep -qF -- "md5不相同" "$work/run.log" || fail "first run did not unpack"
    grep -qF -- "KWNativeBridge: no native side to connect to" "$work/run.log" || fail "first run found a native side"
  else
    grep -qF -- "example: native side says host got: hello from the example" "$work/run.log" ||
      fail "the host command's answer did not reach the scripts"
    grep -qF -- "md5相同" "$work/run.log" || fail "second run unpacked again"
    grep -qF -- "md5不相同" "$work/run.log" && fail "second run unpacked again"
  fi
done
echo "example game: 2 runs passed"
