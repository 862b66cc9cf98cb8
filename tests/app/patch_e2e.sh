#!/usr/bin/env bash
# Hot update the whole way, unsigned: the example app installed at patch 0, a patch
# made with kwpack patch from a new version of the project, served on
# 127.0.0.1 and installed by the example's own patch module, which reboots
# into the new scripts. Then the same with the server going away halfway (the
# next start resumes and finishes) and with a corrupted file (never
# installed).
set -uo pipefail
kwpack=$1 kwgame=$2 game=$3 server=$4
. "$(dirname "$0")/patch_common.sh"
app="$work/app.zip"
md5() { md5sum "$1" | cut -d' ' -f1; }

"$kwpack" app --unsigned "$game" "$work/app.zip" >/dev/null || { echo "FAIL: kwpack app"; exit 1; }
cp -r "$game" "$work/next"
printf 'return { name = "1.1" }\n' >"$work/next/scripts/example/version.lua"
"$kwpack" patch "$work/app.zip" "$work/next" "$work/www" --patch 1 >"$work/run.log" 2>&1 || fail "kwpack patch"
grep -q '"name": "lua.kbundle"' "$work/www/patch_list.json" || fail "the patch list lacks the script bundle"
new_md5=$(md5 "$work/www/files/lua.kbundle")
# A patch may not change the build or keep the patch number, and fails
# without touching an earlier output.
for bad in "--patch 0" "--build 2 --patch 3"; do
  "$kwpack" patch "$work/app.zip" "$work/next" "$work/www" $bad >"$work/run.log" 2>&1 && fail "kwpack patch $bad succeeded"
done
[ "$(md5 "$work/www/files/lua.kbundle")" = "$new_md5" ] || fail "a refused patch touched the earlier one"

# Installed and rebooted into the new scripts.
start_server "$work/www"
clean_run "$work/p1" "$url"
for line in "example: game version 1.0" "patch: patch 1: 1 of 1 files to download" "patch: lua.kbundle checked" \
            "patch: patch 1 installed, rebooting" "------> OnReboot <------" "example: game version 1.1" \
            "patch: up to date (the server has build 1 patch 1)" "example: rebooted, quitting"; do
  expect "$line"
done
grep -q '"pid":1' "$work/p1/Game/patch_info.r" || fail "the patch record is not patch 1"
[ "$(md5 "$work/p1/Game/1/lua.kbundle")" = "$new_md5" ] || fail "the build folder lacks the new script bundle"
[ -e "$work/p1/Game/1/_patchs" ] && fail "the temporary folder was left behind"
stop_server
# The next start, with no server at all, runs the patch straight away.
clean_run "$work/p1"
expect "example: game version 1.1"
refuse "example: game version 1.0"
expect "md5相同"

# The server goes away halfway through the file: the next start resumes.
start_server "$work/www" --drop-prefix /files/ --drop-after 1000 --exit-after-drop
clean_run "$work/p2" "$url"
expect "example: game version 1.0"
refuse "patch 1 installed"
[ "$(stat -c %s "$work/p2/Game/1/_patchs/1/lua.kbundle.part")" = 1000 ] || fail "the partial download is not kept"
[ ! -e "$work/p2/Game/1/_patchs/1/lua.kbundle" ] || fail "a partial download took the file's name"
wait "$pid" 2>/dev/null; pid=""
start_server "$work/www"
clean_run "$work/p2" "$url"
expect "patch: lua.kbundle resumed at 1000 bytes"
expect "example: game version 1.1"
[ "$(md5 "$work/p2/Game/1/lua.kbundle")" = "$new_md5" ] || fail "the resumed bundle differs"
stop_server

# A corrupted file on the server: downloaded twice, never installed.
cp -r "$work/www" "$work/bad"
printf 'XXXX' | dd of="$work/bad/files/lua.kbundle" bs=1 seek=100 conv=notrunc 2>/dev/null
start_server "$work/bad"
clean_run "$work/p3" "$url"
expect "patch: lua.kbundle does not match its digest; downloading it again"
expect "patch: lua.kbundle does not match its digest; not installed"
refuse "example: game version 1.1"
[ "$(md5 "$work/p3/Game/1/lua.kbundle")" = "$new_md5" ] && fail "the corrupted bundle was installed"
grep -q '"pid":1' "$work/p3/Game/patch_info.r" 2>/dev/null && fail "the record claims the corrupted patch"
stop_server
# A file on the server that has grown past its listed size: the download
# stops at that size, and nothing is installed.
cp -r "$work/www" "$work/grown"
head -c 5000000 /dev/zero >>"$work/grown/files/lua.kbundle"
start_server "$work/grown"
clean_run "$work/p5" "$url"
expect "is larger than $(stat -c %s "$work/www/files/lua.kbundle") bytes"
refuse "example: game version 1.1"
[ -e "$work/p5/Game/1/_patchs/1/lua.kbundle.part" ] && fail "the oversized part was kept"
grep -q '"pid":1' "$work/p5/Game/patch_info.r" 2>/dev/null && fail "the record claims the oversized patch"
stop_server
# Plain http from another machine is refused before any request is made.
clean_run "$work/p4" "http://192.0.2.1/patches/"
expect "patch: refusing http://192.0.2.1/patches/"
expect "example: game version 1.0"
expect "example: rebooted, quitting"
echo "patch flow: installed, resumed, corrupted and oversized files refused, plain http from elsewhere refused"
