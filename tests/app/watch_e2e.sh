#!/usr/bin/env bash
# kwgame run --watch: a script of the running game is edited and the next
# frames run the new code (its OnReload called); a broken edit is logged and
# the old code keeps running; a last edit quits the game.
set -uo pipefail
kwpack=$1 kwgame=$2
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- log (end) ---"; tail -n 60 "$work/run.log"; exit 1; }

mkdir -p "$work/game/scripts" "$work/game/bundles/common"
echo hello >"$work/game/bundles/common/hello.txt"
cat >"$work/game/scripts/GameMain.lua" <<'LUA'
GameMain = {}
function GameMain.main()
    require "ticker"
    -- Looked up each frame, so a reloaded module takes over at once.
    FrameEvents.Update:Add(function() package.loaded["ticker"].Tick() end, {})
end
return GameMain
LUA
ticker() { # VERSION [EXTRA]
  cat >"$work/game/scripts/ticker.lua.new" <<LUA
local ticker = { frames = 0 }
function ticker.Tick()
    ticker.frames = ticker.frames + 1
    if ticker.frames % 5 == 1 then print("tick $1") end
    ${2:-}
end
function ticker.OnReload(new, old) print("ticker reloaded as $1 after " .. tostring(old and old.frames)) end
return ticker
LUA
  mv "$work/game/scripts/ticker.lua.new" "$work/game/scripts/ticker.lua"
}
ticker v1
"$kwpack" app "$work/game" "$work/app" >/dev/null || { echo "FAIL: kwpack app"; exit 1; }

# Bounded by the clock, generously: under an emulator or a sanitizer on a
# loaded machine the game boots and reloads many times slower.
wait_for() { # TEXT [AFTER-LINE]
  local until=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$until" ]; do
    tail -n +"${2:-1}" "$work/run.log" | grep -qF -- "$1" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  tail -n +"${2:-1}" "$work/run.log" | grep -qF -- "$1" && return 0
  fail "no '$1' in the log"
}
lines() { wc -l <"$work/run.log"; }

# The game quits through the last edit; the time budget only ends a run left
# behind, and is longer than the slowest run of the steps below.
"$kwgame" run "$work/app" --persistent "$work/persistent" --realtime --seconds 280 --watch "$work/game" \
  >"$work/run.log" 2>&1 &
pid=$!
wait_for "tick v1"
ticker v2
wait_for "kwgame: reloaded ticker"
wait_for "ticker reloaded as v2 after"
wait_for "tick v2"
grep -q "ticker reloaded as v2 after nil" "$work/run.log" && fail "OnReload did not get the old module"

mark=$(lines)
printf 'local ticker = {\nfunction ticker.Tick() print("tick v3") end\n' >"$work/game/scripts/ticker.lua"
wait_for "kwgame: cannot reload ticker" "$mark"
mark=$(lines)
wait_for "tick v2" "$mark"
tail -n +"$mark" "$work/run.log" | grep -qF "tick v3" && fail "the broken edit ran"

ticker v4 "Application.Quit()"
wait "$pid"
code=$?
pid=""
[ "$code" -eq 0 ] || fail "kwgame exited with $code"
grep -qF "tick v4" "$work/run.log" || fail "the last edit did not run"
grep -qF "quit requested" "$work/run.log" || fail "the game did not quit by itself"
echo "kwgame run --watch: reloaded, a broken edit refused, quit by an edit"
