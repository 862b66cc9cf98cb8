#!/usr/bin/env bash
# The example's widget screen played by its input file: the list is flung
# and recycled, a tab and the carousel react, Close quits, and the last frame
# matches the stored picture of the scrolled screen (by the picture tests'
# tolerance; on a mismatch the actual and difference pictures are left in
# the build's picture-failures/); and a malformed input file is refused with
# its line before anything runs.
set -uo pipefail
kwpack=$1 kwgame=$2 game=$3 picture_diff=$4 reference=$5 failures=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- log ---"; cat "$work/run.log"; exit 1; }

"$kwpack" app "$game" "$work/example.zip" >/dev/null || { echo "FAIL: kwpack app"; exit 1; }

replay() {
  KW_EXAMPLE_SCREEN=list "$kwgame" run "$work/example.zip" --persistent "$work/persistent" --seconds 60 \
    --size 1280x720 --input "$game/list.input" "$@" >"$work/run.log" 2>&1
}
replay --screenshot last:"$work/list_scrolled.png"
code=$?
picture=yes
if [ "$code" -ne 0 ] && grep -qF -- "--screenshot needs a graphics device" "$work/run.log"; then
  [ -n "${KW_REQUIRE_GPU:-}" ] && fail "no graphics device for the picture"
  echo "no EGL device: the picture of the list is not compared"
  picture=no
  replay
  code=$?
fi
[ "$code" -eq 0 ] || fail "exited with $code"
if [ "$picture" = yes ]; then
  "$picture_diff" list_scrolled "$work/list_scrolled.png" "$reference" "$failures" ||
    fail "the scrolled list does not look as its reference picture"
fi
grep -q "quit requested" "$work/run.log" || fail "Close did not quit the game"
grep -q "^\[Error\]" "$work/run.log" && fail "errors logged"
grep -qF "example: list of 10000 entries with 10 items" "$work/run.log" || fail "no list of 10000 entries"
grep -qF "example: tabs tab 1 off, tab 2 on" "$work/run.log" || fail "the tab was not switched"
grep -qE "example: carousel centre Card[0-9], moved Card[0-9]" "$work/run.log" || fail "the carousel did not wrap"

# The fling went past the first screen, and the items show a contiguous
# window of entries from the top index on, each bound once it came into view.
line=$(grep -oE "example: list top [0-9]+, centre [0-9]+, bound [0-9]+ times, showing [0-9,]+" "$work/run.log") ||
  fail "no list summary"
top=$(sed -E 's/.*top ([0-9]+),.*/\1/' <<<"$line")
binds=$(sed -E 's/.*bound ([0-9]+) times.*/\1/' <<<"$line")
shown=$(sed -E 's/.*showing ([0-9,]+)/\1/' <<<"$line")
[ "$top" -gt 10 ] || fail "the fling only reached entry $top"
[ "$binds" -lt 200 ] || fail "$binds bindings for a fling: the list did not recycle"
expected=$(seq -s, "$top" $((top + 9)))
[ "$shown" = "$expected" ] || fail "items show $shown, expected $expected"

# A malformed input file: the line is named and nothing runs.
printf '1 down 10 10\n2 drag 10 10\n' >"$work/bad.input"
"$kwgame" run "$work/example.zip" --persistent "$work/persistent" --input "$work/bad.input" >"$work/run.log" 2>&1
code=$?
[ "$code" -ne 0 ] || fail "a malformed input file was accepted"
grep -qF "bad.input:2: unknown event 'drag'" "$work/run.log" || fail "the error does not name line 2"
grep -q "GameMain.main" "$work/run.log" && fail "the game ran with a malformed input file"
echo "widget screen: replay passed"
