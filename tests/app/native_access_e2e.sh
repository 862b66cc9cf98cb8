#!/usr/bin/env bash
# The FFI, package.loadlib, os.execute and io.popen reach a game's scripts
# only when its game.json asks for them ("native"); kwpack refuses any other
# name.
set -uo pipefail
kwpack=$1 kwgame=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME="$work/cache"
failed=0
PROBE='GameMain = {}
function GameMain.main()
  print("native: ffi=" .. tostring(pcall(require, "ffi")) .. " loadlib=" .. type(package.loadlib)
        .. " execute=" .. type(os.execute) .. " popen=" .. type(io.popen))
  Application.Quit()
end'
# game NAME GAME_JSON EXPECTED
game() {
  mkdir -p "$work/$1/scripts"
  printf '%s\n' "$PROBE" >"$work/$1/scripts/GameMain.lua"
  [ -n "$2" ] && printf '%s\n' "$2" >"$work/$1/game.json"
  if ! "$kwpack" app --unsigned "$work/$1" "$work/$1.app" >"$work/$1.pack.log" 2>&1; then
    echo "FAIL: kwpack app $1"; cat "$work/$1.pack.log"; failed=1; return
  fi
  "$kwgame" run "$work/$1.app" --persistent "$work/p-$1" --seconds 30 >"$work/$1.log" 2>&1
  if ! grep -qF -- "native: $3" "$work/$1.log"; then
    echo "FAIL: $1: no 'native: $3' in the log"; cat "$work/$1.log"; failed=1
  fi
}
game closed '' 'ffi=false loadlib=nil execute=nil popen=nil'
game some '{"build": 1, "native": ["ffi", "io.popen"]}' 'ffi=true loadlib=nil execute=nil popen=function'
game all '{"native": ["ffi", "package.loadlib", "os.execute", "io.popen"]}' \
  'ffi=true loadlib=function execute=function popen=function'

# A name kwpack does not know is an error, not a silent no.
mkdir -p "$work/typo/scripts"
printf '%s\n' "$PROBE" >"$work/typo/scripts/GameMain.lua"
printf '{"native": ["os.exit"]}\n' >"$work/typo/game.json"
if "$kwpack" app --unsigned "$work/typo" "$work/typo.app" >"$work/typo.log" 2>&1; then
  echo "FAIL: a game.json naming os.exit was packed"; failed=1
elif ! grep -qF '"native" names "os.exit"' "$work/typo.log"; then
  echo "FAIL: no clear refusal of os.exit"; cat "$work/typo.log"; failed=1
fi
exit $failed
