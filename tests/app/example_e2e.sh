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
  "$kwgame" run "$work/example.zip" --persistent "$work/persistent" --seconds 60 >"$work/run.log" 2>&1
  code=$?
  [ "$code" -eq 0 ] || fail "$run run exited with $code"
  grep -q "quit requested" "$work/run.log" || fail "$run run did not end by the game's own quit"
  grep -q "^\[Error\]" "$work/run.log" && fail "$run run logged errors"
  for line in "GameMain.main" "example: panel loaded" "example: sprite icon_star" "------> OnReboot <------" \
              "example: rebooted, quitting"; do
    grep -qF -- "$line" "$work/run.log" || fail "$run run lacks '$line'"
  done
  if [ "$run" = first ]; then
    grep -qF -- "md5不相同" "$work/run.log" || fail "first run did not unpack"
  else
    grep -qF -- "md5相同" "$work/run.log" || fail "second run unpacked again"
    grep -qF -- "md5不相同" "$work/run.log" && fail "second run unpacked again"
  fi
done
echo "example game: 2 runs passed"
