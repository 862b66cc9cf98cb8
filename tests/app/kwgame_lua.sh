#!/usr/bin/env bash
# kwgame lua: a script gets its arguments as arg and ..., reaches the native
# modules and a sibling module through require, and a raised error gives a
# non-zero exit with the message.
set -uo pipefail
kwgame=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/helper.lua" <<'LUA'
return { twice = function(s) return s .. s end }
LUA
cat >"$work/ok.lua" <<'LUA'
local helper = require "helper"
local cjson = require "cjson"
local a, b = ...
assert(arg[1] == "one" and arg[2] == "--two" and a == "one" and b == "--two")
print("result " .. helper.twice(a) .. " " .. cjson.encode({ n = #arg }))
LUA
cat >"$work/bad.lua" <<'LUA'
local function deep() error("broken on purpose") end
deep()
LUA
out=$("$kwgame" lua "$work/ok.lua" one --two 2>&1) || { echo "FAIL: ok.lua exited non-zero"; echo "$out"; exit 1; }
grep -qF 'result oneone {"n":2}' <<<"$out" || { echo "FAIL: ok.lua output"; echo "$out"; exit 1; }
out=$("$kwgame" lua "$work/bad.lua" 2>&1) && { echo "FAIL: bad.lua exited 0"; exit 1; }
grep -qF "broken on purpose" <<<"$out" || { echo "FAIL: bad.lua message"; echo "$out"; exit 1; }
"$kwgame" lua "$work/missing.lua" >/dev/null 2>&1 && { echo "FAIL: a missing file exited 0"; exit 1; }
echo "kwgame lua: 3 cases passed"
