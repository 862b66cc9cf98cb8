#!/usr/bin/env bash
# The example's camera screen (KW_EXAMPLE_SCREEN=camera) played headless as
# the Android player: the rig glides with its motion blur, a pop-up blurs
# the stage, and the share picture lands in the phone's camera folder beside
# the app's data, 1152 x 2048; without that folder it is an error and no file.
set -uo pipefail
kwpack=$1 kwgame=$2 game=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- log ---"; cat "$work/run.log"; exit 1; }

"$kwpack" app "$game" "$work/example.zip" --unsigned >/dev/null || { echo "FAIL: kwpack app"; exit 1; }
files=$work/sd/Android/data/game/files
mkdir -p "$files" "$work/sd/DCIM/Camera"
KW_EXAMPLE_SCREEN=camera "$kwgame" run "$work/example.zip" --persistent "$files" --seconds 60 --size 180x320 \
  >"$work/run.log" 2>&1 || fail "the camera screen exited with $?"
for line in "camera gliding to its high preset with motion blur" "a pop-up blurs the stage behind it" \
            "camera screen done, quitting"; do
  grep -qF "example: $line" "$work/run.log" || fail "no line '$line'"
done
if grep -q "running without pictures" "$work/run.log"; then
  echo "camera screen: no graphics device, the picture was not checked"
  exit 0
fi
shots=("$work"/sd/DCIM/Camera/QV*.png)
[ "${#shots[@]}" -eq 1 ] && [ -f "${shots[0]}" ] || fail "not one share picture in the camera folder: ${shots[*]}"
[[ "$(basename "${shots[0]}")" =~ ^QV[0-9]{18}\.png$ ]] || fail "share picture name $(basename "${shots[0]}")"
size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' "${shots[0]}")
[ "$size" = "1152 2048" ] || fail "the share picture is $size"
ls "$work/sd/DCIM/Camera" | grep -v '^QV[0-9]*\.png$' && fail "something beside the picture in the camera folder"

# No camera folder: an error, and nothing written anywhere.
rm -rf "$work/sd/DCIM"
KW_EXAMPLE_SCREEN=camera "$kwgame" run "$work/example.zip" --persistent "$files" --seconds 60 --size 180x320 \
  >"$work/run.log" 2>&1
grep -qF "cannot be written" "$work/run.log" || fail "no error for the missing camera folder"
grep -qF "example: share picture not saved" "$work/run.log" || fail "the script was not told"
[ -e "$work/sd/DCIM" ] && fail "the camera folder was made"
echo "camera screen: passed"
