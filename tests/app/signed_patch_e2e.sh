#!/usr/bin/env bash
# Hot update of a signed app: the example packed as every project is, with
# the key kwpack makes for the project on its first pack (kept outside the
# project), a patch signed with the same key and served on 127.0.0.1,
# installed by the example's patch module, which checks the list and each
# file against the new build folder's signed list. Refused: another key, an
# unsigned list, a file the signed list does not name, a tampered file in
# the build folder, a signed file copied over another file's name, and an
# older patch's signed files put back (with or without an older record).
set -uo pipefail
kwpack=$1 kwgame=$2 game=$3 server=$4
. "$(dirname "$0")/patch_common.sh"
app="$work/app"
export KWPACK_KEYS="$work/keys"

# The first pack makes the project's key, owner-only, outside the project;
# the next pack uses it again.
"$kwpack" app "$game" "$work/app" >"$work/run.log" 2>&1 || fail "kwpack app"
expect "kwpack app: made the signing key of"
key=$(ls "$work/keys"/*.pem)
[ "$(stat -c %a "$key")" = 600 ] || fail "the project's key is not owner-only"
grep -q "BEGIN PUBLIC KEY" "$work/app/assets/signing_key.pem" || fail "the app lacks its public key"
grep -rq "PRIVATE KEY" "$work/app" && fail "the app holds the private key"
"$kwpack" app "$game" "$work/again" >"$work/run.log" 2>&1 || fail "kwpack app again"
refuse "made the signing key"
cmp -s "$work/app/assets/signing_key.pem" "$work/again/assets/signing_key.pem" || fail "the second pack used another key"
"$kwpack" app --unsigned "$game" "$work/plain" >"$work/run.log" 2>&1 || fail "kwpack app --unsigned"
[ -e "$work/plain/assets/signing_key.pem" ] && fail "an --unsigned app carries a key"
"$kwpack" app "$game" "$work/bad_app" --sign-key "$work/missing.pem" >"$work/run.log" 2>&1 && fail "a missing key packed"
expect "cannot read key file"
[ -e "$work/bad_app" ] && fail "a refused pack left an app"
mkdir -p "$work/other"
"$kwpack" keygen "$work/other/other.pem" >"$work/run.log" 2>&1 || fail "kwpack keygen"
expect "-----BEGIN PUBLIC KEY-----"
refuse "PRIVATE KEY"
"$kwpack" keygen "$work/other/other.pem" >"$work/run.log" 2>&1 && fail "keygen replaced an existing key"

# version NAME DIR: the project as a new version.
version() { rm -rf "$2"; cp -r "$game" "$2"; printf 'return { name = "%s" }\n' "$1" >"$2/scripts/example/version.lua"; }
version 1.1 "$work/next"
"$kwpack" patch "$work/app" "$work/next" "$work/www" --patch 1 >"$work/run.log" 2>&1 || fail "kwpack patch"
for name in lua.kbundle build_files.json build_files.json.sig; do
  grep -q "\"name\": \"$name\"" "$work/www/patch_list.json" || fail "the patch list lacks $name"
done
[ "$(stat -c %s "$work/www/patch_list.json.sig")" = 64 ] || fail "the list has no 64-byte signature"
# An app with a key takes no patch signed with another key, and kwpack
# makes no unsigned one.
"$kwpack" patch "$work/app" "$work/next" "$work/out" --patch 1 --sign-key "$work/other/other.pem" >"$work/run.log" 2>&1 &&
  fail "a patch with another key was made"
expect "is not the key the app carries"
KWPACK_KEYS="$work/other" "$kwpack" patch "$work/app" "$work/next" "$work/out" --patch 1 >"$work/run.log" 2>&1 &&
  fail "a patch was made without the app's key"
expect "holds no key of it: give --sign-key"

# The signed patch: verified, installed, rebooted into the new scripts.
start_server "$work/www"
clean_run "$work/p1" "$url"
for line in "example: game version 1.0" "patch: patch list signature verified" "patch: lua.kbundle signature verified" \
            "patch: patch 1 installed, rebooting" "example: game version 1.1"; do
  expect "$line"
done
stop_server
# The installed patch runs on the next start too, checked by the client.
clean_run "$work/p1"
expect "example: game version 1.1"
refuse "Signature check failed"

# A tampered script bundle in the build folder: the client refuses it and
# the app's own scripts run.
version evil "$work/evil"
cp -r "$work/p1" "$work/p1-evil"
"$kwpack" luabundle "$work/evil/scripts" "$work/p1-evil/Game/1/lua.kbundle" >/dev/null || fail "kwpack luabundle"
run "$work/p1-evil"
# The refusal is an error of the boot, before the scripts started.
[ "$code" -eq 2 ] || fail "kwgame exited with $code, not 2"
expect "[Error] Signature check failed: $work/p1-evil/Game/1/lua.kbundle is refused: it differs from its entry in the signed list of build 1 patch 1"
expect "the app's own copy is used instead"
expect "example: game version 1.0"
refuse "example: game version evil"

# A signed bundle copied, with whatever signature came with it, over the
# names of the other bundles: each is refused, not loaded as the other.
cp -r "$work/p1" "$work/p1-swap"
first=""
for bundle in "$work/p1-swap/Game/1/"*.kbundle; do
  [ "$(basename "$bundle")" = lua.kbundle ] && continue
  if [ -z "$first" ]; then first=$bundle; continue; fi
  cp "$first" "$bundle"
  [ -e "$first.sig" ] && cp "$first.sig" "$bundle.sig"
done
KW_PATCH_URL="" "$kwgame" run "$app" --persistent "$work/p1-swap" --seconds 60 --realtime >"$work/run.log" 2>&1
expect ".kbundle is refused: it differs from its entry in the signed list of build 1 patch 1"

# Patch 2 installed over patch 1, then patch 1's signed files put back: the
# build folder's list is of patch 1, the record says 2, so the app's own
# copies run; with the record put back to 1 as well, patch 1 is older than
# the patch 2 the client accepted before, and is refused the same.
version 1.2 "$work/next2"
"$kwpack" patch "$work/app" "$work/next2" "$work/www2" --patch 2 >"$work/run.log" 2>&1 || fail "kwpack patch 2"
start_server "$work/www2"
clean_run "$work/p1" "$url"
expect "patch: patch 2 installed, rebooting"
expect "example: game version 1.2"
stop_server
cp -r "$work/www/files/." "$work/p1/Game/1/"
run "$work/p1"
refuse "example: game version 1.1"
expect "is refused: build_files.json is the list of build 1 patch 1, but the build folder holds build 1 patch 2"
expect "example: game version 1.0"
printf '{"bid":1,"pid":1}' >"$work/p1/Game/patch_info.r"
run "$work/p1"
refuse "example: game version 1.1"
expect "is refused: the build folder holds patch 1, older than patch 2 installed before"

# An unsigned patch (no list signature): refused before any download.
rm -f "$work/www/patch_list.json.sig"
start_server "$work/www"
clean_run "$work/p2" "$url"
expect "patch: patch list refused: no signature"
refuse "patch 1 installed"
expect "example: game version 1.0"
stop_server

# A signed patch list naming a file the signed build list does not name:
# downloaded, refused by the module, never installed.
"$kwpack" patch "$work/app" "$work/next" "$work/www3" --patch 1 >/dev/null 2>&1 || fail "kwpack patch www3"
printf 'extra\n' >"$work/www3/files/extra.txt"
python3 - "$work/www3/patch_list.json" <<'PY'
import hashlib, json, sys
path = sys.argv[1]
patch = json.load(open(path))
patch["files"].append({"name": "extra.txt", "size": 6, "md5": hashlib.md5(b"extra\n").hexdigest()})
json.dump(patch, open(path, "w"))
PY
"$kwpack" sign "$key" "$work/www3/patch_list.json" >/dev/null || fail "kwpack sign"
start_server "$work/www3"
clean_run "$work/p3" "$url"
expect "patch: patch list signature verified"
expect "patch: extra.txt: it is not in the signed list of build 1 patch 1; not installed"
refuse "patch 1 installed"
expect "example: game version 1.0"
[ -e "$work/p3/Game/1/extra.txt" ] && fail "the unlisted file was installed"
stop_server
echo "signed patch flow: installed; other key, tampered, renamed and rolled-back files, unsigned list and unlisted file refused"
