#!/usr/bin/env bash
# kwgame run --profile: a game whose per-frame script spends its time in one
# function gets a profile (folded stacks, and speedscope JSON for a .json
# name) whose hottest script frame is that function, named with its file and
# line; the example game's profile is written and well formed.
set -uo pipefail
kwpack=$1 kwgame=$2 game=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; tail -n 40 "$work/run.log"; exit 1; }

mkdir -p "$work/game/scripts/sim" "$work/game/bundles/common"
echo hello >"$work/game/bundles/common/hello.txt"
cat >"$work/game/scripts/GameMain.lua" <<'LUA'
local crowd = require "sim.crowd"
GameMain = {}
function GameMain.main()
    FrameEvents.Update:Add(crowd.Step, crowd.New(2000))
    FrameEvents.LateUpdate:Add(function() if Time.frameCount >= 60 then Application.Quit() end end, {})
end
return GameMain
LUA
cat >"$work/game/scripts/sim/crowd.lua" <<'LUA'
local crowd = {}
function crowd.New(n)
    local c = { n = n }
    for i = 1, n do c[i] = { x = i, y = -i, vx = 1, vy = 0.5 } end
    return c
end
local function Separate(c, a)
    local fx, fy = 0, 0
    for j = 1, c.n, 7 do
        local b = c[j]
        local dx, dy = a.x - b.x, a.y - b.y
        local d = dx * dx + dy * dy + 1
        fx, fy = fx + dx / d, fy + dy / d
    end
    return fx, fy
end
function crowd.Step(c)
    for i = 1, c.n do
        local a = c[i]
        local fx, fy = Separate(c, a)
        a.vx, a.vy = a.vx + fx * 0.01, a.vy + fy * 0.01
        a.x, a.y = a.x + a.vx, a.y + a.vy
    end
end
return crowd
LUA
"$kwpack" app "$work/game" "$work/app" >/dev/null || { echo "FAIL: kwpack app"; exit 1; }
"$kwgame" run "$work/app" --persistent "$work/p" --profile "$work/crowd.folded" >"$work/run.log" 2>&1 \
  || fail "kwgame exited non-zero"
grep -qF "kwgame: profile of" "$work/run.log" || fail "no word of the profile"
"$kwgame" run "$work/app" --persistent "$work/p" --profile "$work/crowd.json" >"$work/run.log" 2>&1 \
  || fail "kwgame exited non-zero (speedscope)"

python3 - "$work/crowd.folded" "$work/crowd.json" <<'PY' || exit 1
import json, re, sys
from collections import Counter
folded, speedscope = sys.argv[1], sys.argv[2]
self_time = Counter()
parents = set()
for line in open(folded):
    stack, count = line.rstrip("\n").rsplit(" ", 1)
    frames = stack.split(";")
    assert all(f for f in frames), line
    scripts = [f for f in frames if re.search(r"\(sim/crowd\.lua:\d+\)$|\(GameMain\.lua:\d+\)$", f)]
    if scripts:
        self_time[scripts[-1]] += int(count)
        parents.update(scripts[:-1])
assert self_time, "no script frame in the folded stacks"
hottest = self_time.most_common(1)[0][0]
assert hottest == "Separate (sim/crowd.lua:7)", self_time.most_common(5)
# Called by the frame-event walker through xpcall, Step has no name of its
# own to the debug interface: its file and line name it.
assert "(anonymous) (sim/crowd.lua:17)" in parents, parents

doc = json.load(open(speedscope))
frames = doc["shared"]["frames"]
profile = doc["profiles"][0]
assert profile["type"] == "sampled" and len(profile["samples"]) == len(profile["weights"])
weight = Counter()
for stack, w in zip(profile["samples"], profile["weights"]):
    scripts = [i for i in stack if frames[i].get("file") == "sim/crowd.lua"]
    if scripts:
        weight[scripts[-1]] += w
top = frames[weight.most_common(1)[0][0]]
assert (top["name"], top["file"], top["line"]) == ("Separate", "sim/crowd.lua", 7), top
PY

# The example: so little of its time is Lua that a loaded machine may take
# no sample in it, but the profile is written whole.
"$kwpack" app "$game" "$work/example.zip" >/dev/null || { echo "FAIL: kwpack app (example)"; exit 1; }
"$kwgame" run "$work/example.zip" --persistent "$work/pe" --profile "$work/example.json" >"$work/run.log" 2>&1 \
  || fail "kwgame exited non-zero (example)"
python3 -c '
import json, sys
p = json.load(open(sys.argv[1]))["profiles"][0]
assert p["type"] == "sampled" and len(p["samples"]) == len(p["weights"])' "$work/example.json" \
  || fail "the example's profile is not a well-formed speedscope profile"
"$kwgame" run "$work/app" --persistent "$work/p" --profile "$work/no/such/dir/x.folded" >"$work/run.log" 2>&1
[ $? = 6 ] || fail "a profile that cannot be written is no failure"
grep -qF "cannot write the profile" "$work/run.log" || fail "no word of the unwritable profile"
echo "kwgame run --profile: the hottest script function is named, in folded and speedscope form"
