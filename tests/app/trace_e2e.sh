#!/usr/bin/env bash
# kwgame run --trace: the example's trace is valid JSON in the trace event
# format and names each phase of a frame, the bundle loads, the web requests
# and the Lua garbage collector; a game with per-frame Lua functions gets one
# span per script and phase.
set -uo pipefail
kwpack=$1 kwgame=$2 game=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; tail -n 40 "$work/run.log"; exit 1; }

check() { # TRACE NAME...
  python3 - "$@" <<'PY' || exit 1
import json, sys
path, wanted = sys.argv[1], sys.argv[2:]
with open(path) as f:
    trace = json.load(f)
events = trace["traceEvents"]
for e in events:
    assert e["ph"] in "XbeiCM", e
    assert isinstance(e["name"], str) and e["pid"] == 1 and e["tid"] == 1, e
    if e["ph"] != "M":
        assert isinstance(e["ts"], int) and e["ts"] >= 0, e
    if e["ph"] == "X":
        assert isinstance(e["dur"], int) and e["dur"] >= 0, e
begins = sorted(e["id"] for e in events if e["ph"] == "b")
ends = sorted(e["id"] for e in events if e["ph"] == "e")
assert begins == ends, "async begins and ends differ"
names = {e["name"] for e in events}
missing = [w for w in wanted if not any(n == w or (w.endswith("*") and n.startswith(w[:-1])) for n in names)]
if missing:
    print("FAIL: the trace lacks", missing, "; it has", sorted(names)[:40])
    sys.exit(1)
frames = [e for e in events if e["name"] == "Frame"]
updates = [e for e in events if e["name"] == "Update"]
# Every phase lies inside a frame.
for u in updates:
    assert any(f["ts"] <= u["ts"] and u["ts"] + u["dur"] <= f["ts"] + f["dur"] for f in frames), u
PY
}

"$kwpack" app "$game" "$work/example.zip" >/dev/null || { echo "FAIL: kwpack app"; exit 1; }
"$kwgame" run "$work/example.zip" --persistent "$work/p" --trace "$work/example.json" >"$work/run.log" 2>&1 \
  || fail "kwgame exited non-zero"
grep -qF "kwgame: frame trace of" "$work/run.log" || fail "no word of the trace file"
check "$work/example.json" Frame "Physics step" Update "Async operations" "Bundle operations" Routines LateUpdate \
  "End-of-frame routines" Destruction "Bundle load PublishAssets" "Web request jar:file://*" "Lua GC cycle" \
  "Lua memory KB"

mkdir -p "$work/game/scripts" "$work/game/bundles/common"
echo hello >"$work/game/bundles/common/hello.txt"
cat >"$work/game/scripts/GameMain.lua" <<'LUA'
local mover = require "mover"
GameMain = {}
function GameMain.main()
    for i = 1, 50 do FrameEvents.Update:Add(mover.Step, {x = i}) end
    FrameEvents.LateUpdate:Add(function() if Time.frameCount >= 20 then Application.Quit() end end, {})
end
return GameMain
LUA
cat >"$work/game/scripts/mover.lua" <<'LUA'
return { Step = function(self) self.x = self.x + 1 end }
LUA
"$kwpack" app "$work/game" "$work/app" >/dev/null || { echo "FAIL: kwpack app (per-frame game)"; exit 1; }
"$kwgame" run "$work/app" --persistent "$work/p2" --trace "$work/frames.json" >"$work/run.log" 2>&1 \
  || fail "kwgame exited non-zero (per-frame game)"
check "$work/frames.json" "Lua Update: mover" "Lua LateUpdate: GameMain"
python3 - "$work/frames.json" <<'PY' || exit 1
import json, sys
events = json.load(open(sys.argv[1]))["traceEvents"]
spans = [e for e in events if e["name"] == "Lua Update: mover"]
assert all(e["args"]["calls"] == "50" for e in spans), spans[:3]
PY
echo "kwgame run --trace: phases, bundle loads, web requests, GC and Lua scripts traced"
