#!/usr/bin/env bash
# kwgame run's exit codes (the README's table): one small game project per
# way a run ends, packed with kwpack app and run headless.
set -uo pipefail
kwpack=$1 kwgame=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME="$work/cache"
failed=0
# project NAME LUA: a game whose scripts/GameMain.lua is LUA, packed to apps/NAME.
project() {
  mkdir -p "$work/games/$1/scripts"
  printf '%s\n' "$2" >"$work/games/$1/scripts/GameMain.lua"
  "$kwpack" app "$work/games/$1" "$work/apps/$1" >/dev/null || { echo "FAIL: kwpack app $1"; failed=1; }
}
# expect CODE TEXT NAME [ARGS...]: runs the app and checks the code and a log line.
expect() {
  local code=$1 text=$2 name=$3
  shift 3
  "$kwgame" run "$work/apps/$name" --persistent "$work/persistent/$name" --seconds 30 "$@" >"$work/$name.log" 2>&1
  local got=$?
  if [ "$got" -ne "$code" ]; then
    echo "FAIL: $name exited with $got, not $code"; cat "$work/$name.log"; failed=1
  elif [ -n "$text" ] && ! grep -qF -- "$text" "$work/$name.log"; then
    echo "FAIL: $name: no '$text' in the log"; cat "$work/$name.log"; failed=1
  fi
}

project quit 'GameMain = {} function GameMain.main() Application.Quit() end'
project budget 'GameMain = {} function GameMain.main() end'
project code 'GameMain = {} function GameMain.main() Application.Quit(7) end'
project main_raises 'GameMain = {} function GameMain.main() error("no start today") end'
project syntax 'GameMain = {} function GameMain.main( end'
project late_error 'GameMain = {}
function GameMain.main()
  StartCoroutine(function() WaitForSeconds(0.1) error("late failure") end)
end'
# The first start asks for a reboot; the restarted scripts then fail.
project reboot_fails 'GameMain = {}
local mark = RuntimeEnv.DataPath .. "started-once"
function GameMain.main()
  if Tools.ExistsFile(mark) then error("the second start fails") end
  Tools.WriteAllText(mark, "1")
  EventDispatcher.DispatchEvent(GameEvent.REBOOT_GAME)
end'
project broken_data 'GameMain = {} function GameMain.main() Application.Quit() end'
# Content errors after the boot are the game's errors, never a success.
LOAD_PANEL='GameMain = {}
function GameMain.main()
  AssetBundleManager.LoadAsyncPrefab(AppConst.GetABName(FOLDER) .. AppConst.ResExtName, "Panel", function() end)
end'
project bad_template "${LOAD_PANEL/FOLDER/\"ui\"}"
mkdir -p "$work/games/bad_template/bundles/ui"
# The packer refuses the bad key itself, naming the file; a bundle damaged
# after packing (as a patch server might ship it) reaches the client.
printf '{"name": "Panel", "colour": 1}' >"$work/games/bad_template/bundles/ui/Panel.template.json"
if "$kwpack" app "$work/games/bad_template" "$work/apps/bad_template" >"$work/pack.log" 2>&1 ||
   ! grep -qF "Panel.template.json: Panel: unknown key 'colour'" "$work/pack.log"; then
  echo "FAIL: kwpack packed a template with an unknown key"; cat "$work/pack.log"; failed=1
fi
printf '{"name": "Panel", "active": true}' >"$work/games/bad_template/bundles/ui/Panel.template.json"
mkdir -p "$work/games/bad_template/files"
"$kwpack" bundles "$work/games/bad_template/bundles" "$work/ui_out" >/dev/null || { echo "FAIL: kwpack bundles ui"; failed=1; }
for bundle in "$work"/ui_out/*.kbundle; do
  python3 - "$bundle" "$work/games/bad_template/files/$(basename "$bundle")" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(data.replace(b'"active": true', b'"colour": 1111'))
PY
done
"$kwpack" app "$work/games/bad_template" "$work/apps/bad_template" >/dev/null || { echo "FAIL: kwpack app bad_template"; failed=1; }
project missing_bundle "${LOAD_PANEL/FOLDER/\"nowhere\"}"
# The same failure, handled by the script's failure callback: no script error.
project handled_failure 'GameMain = {}
function GameMain.main()
  AssetBundleManager.LoadAsyncPrefab(AppConst.GetABName("nowhere") .. AppConst.ResExtName, "Panel", function() end,
    function(folder, err) print("handled: no " .. folder) end)
end'
printf '1 move 10 10\n500 move 20 20\n501 down 20 20\n' >"$work/late.input"
# A texture that does not decode: its bundle is packed from a good image, the
# image bytes inside are then damaged and the damaged bundle shipped in its
# place (files/ is copied over the packed bundles).
project bad_texture 'GameMain = {}
function GameMain.main()
  AssetBundleManager.LoadAsyncSprite(AppConst.GetABName("art") .. AppConst.ResExtName, "icons", "star", function() end)
end'
art="$work/games/bad_texture/bundles/art"
mkdir -p "$art" "$work/games/bad_texture/files"
python3 - "$art/icons.png" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
rows = b"".join(b"\0" + b"\xff\x00\x00\xff" * 4 for _ in range(4))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 6, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png)
PY
printf '[{"name": "star", "x": 0, "y": 0, "width": 4, "height": 4}]' >"$art/icons.sprites.json"
"$kwpack" bundles "$work/games/bad_texture/bundles" "$work/art_out" >/dev/null || { echo "FAIL: kwpack bundles"; failed=1; }
for bundle in "$work"/art_out/*.kbundle; do
  python3 - "$bundle" "$work/games/bad_texture/files/$(basename "$bundle")" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"IDAT") + 4
data[at:at + 8] = b"\xde\xad\xbe\xef" * 2
open(sys.argv[2], "wb").write(data)
PY
done
"$kwpack" app "$work/games/bad_texture" "$work/apps/bad_texture" >/dev/null || { echo "FAIL: kwpack app bad_texture"; failed=1; }
printf 'not a data file' >"$work/apps/broken_data/assets/data.kestrowin"

expect 0 "quit requested" quit
expect 0 "kwgame: 20 frames" budget --frames 20
expect 7 "the game quit with code 7" code
expect 3 "the scripts failed to start" main_raises
expect 3 "the scripts failed to start" syntax
expect 4 "script error(s) while the game ran" late_error --frames 60
expect 5 "a reboot could not restart the scripts" reboot_fails --frames 60
expect 2 "the boot stopped before the scripts started" broken_data --frames 30
expect 4 "unknown key 'colour'" bad_template --frames 60
expect 4 "No asset panel of type Object was loaded from ui: Template bundle" bad_template --frames 60
expect 0 "handled: no nowhere" handled_failure --frames 60
expect 10 "the game did not quit; exit code 10" budget --frames 20 --until-quit
expect 0 "quit requested" quit --until-quit
expect 0 "2 input event(s) of frames 500 to 501 were not replayed" budget --frames 40 --input "$work/late.input"
expect 4 "script error(s) while the game ran" missing_bundle --frames 60
expect 4 "damaged PNG image" bad_texture --frames 60
expect 1 "no app at" missing
expect 105 "" quit --platform nowhere
expect 109 "" quit --no-such-option
# Paths the run is to write or watch: bad ones are usage errors; a trace that
# cannot be written at the end fails the run.
expect 105 "--trace: cannot write" quit --trace "$work/no/such/folder/t.json"
expect 105 "is not a folder" quit --watch "$work/no-such-project"
if [ -w /dev/full ]; then
  expect 6 "the frame trace was not written" quit --trace /dev/full
fi
[ "$failed" -eq 0 ] && echo "kwgame run exit codes: all cases passed"
exit "$failed"
