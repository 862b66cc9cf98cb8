#!/usr/bin/env bash
# Hot update under a signing key: the example app packed with --sign-key, a
# patch signed with the same key, served on 127.0.0.1 and installed by the
# example's patch module, which checks the list's and each file's signature;
# an unsigned patch, a file of a signed list without its own signature and a
# tampered file in the build folder are each refused, and the app's own
# scripts run.
set -uo pipefail
kwpack=$1 kwgame=$2 game=$3 server=$4
. "$(dirname "$0")/patch_common.sh"
app="$work/app"

# Keys are made here, in this run's own folder, owner-only.
mkdir -p "$work/keys"
"$kwpack" keygen "$work/keys/team.pem" >"$work/run.log" 2>&1 || fail "kwpack keygen"
expect "-----BEGIN PUBLIC KEY-----"
refuse "PRIVATE KEY"
[ "$(stat -c %a "$work/keys/team.pem")" = 600 ] || fail "the private key is not owner-only"
"$kwpack" keygen "$work/keys/team.pem" >"$work/run.log" 2>&1 && fail "keygen replaced an existing key"
"$kwpack" keygen "$work/keys/other.pem" >/dev/null 2>&1 || fail "kwpack keygen other"

"$kwpack" app "$game" "$work/app" --sign-key "$work/keys/team.pem" >"$work/run.log" 2>&1 || fail "kwpack app --sign-key"
grep -q "BEGIN PUBLIC KEY" "$work/app/assets/signing_key.pem" || fail "the app lacks its public key"
grep -rq "PRIVATE KEY" "$work/app" && fail "the app holds the private key"
"$kwpack" app "$game" "$work/bad_app" --sign-key "$work/keys/missing.pem" >"$work/run.log" 2>&1 && fail "a missing key packed"
expect "cannot read key file"
[ -e "$work/bad_app" ] && fail "a refused pack left an app"

cp -r "$game" "$work/next"
printf 'return { name = "1.1" }\n' >"$work/next/scripts/example/version.lua"
"$kwpack" patch "$work/app" "$work/next" "$work/www" --patch 1 --sign-key "$work/keys/team.pem" >"$work/run.log" 2>&1 ||
  fail "kwpack patch --sign-key"
for name in lua.kbundle lua.kbundle.sig; do
  grep -q "\"name\": \"$name\"" "$work/www/patch_list.json" || fail "the patch list lacks $name"
done
[ "$(stat -c %s "$work/www/patch_list.json.sig")" = 64 ] || fail "the list has no 64-byte signature"
# An app with a key takes no unsigned patch and none signed with another key.
"$kwpack" patch "$work/app" "$work/next" "$work/out" --patch 1 >"$work/run.log" 2>&1 && fail "an unsigned patch was made"
expect "give --sign-key"
"$kwpack" patch "$work/app" "$work/next" "$work/out" --patch 1 --sign-key "$work/keys/other.pem" >"$work/run.log" 2>&1 &&
  fail "a patch with another key was made"
expect "is not the key the app carries"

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

# A tampered script bundle in the build folder: the client refuses it and
# the app's own scripts run.
cp -r "$game" "$work/evil"
printf 'return { name = "evil" }\n' >"$work/evil/scripts/example/version.lua"
"$kwpack" luabundle "$work/evil/scripts" "$work/p1/Game/1/lua.kbundle" >/dev/null || fail "kwpack luabundle"
run "$work/p1"
# The refusal is an error of the boot, before the scripts started.
[ "$code" -eq 2 ] || fail "kwgame exited with $code, not 2"
expect "[Error] Signature check failed: $work/p1/Game/1/lua.kbundle is refused: its signature does not verify"
expect "the app's own copy is used instead"
expect "example: game version 1.0"
refuse "example: game version evil"

# An unsigned patch (no list signature): refused before any download.
rm -f "$work/www/patch_list.json.sig"
start_server "$work/www"
clean_run "$work/p2" "$url"
expect "patch: patch list refused: no signature"
refuse "patch 1 installed"
expect "example: game version 1.0"
stop_server

# A signed list naming a file without a signature of its own: downloaded,
# refused by the module, never installed.
"$kwpack" patch "$work/app" "$work/next" "$work/www2" --patch 1 --sign-key "$work/keys/team.pem" >/dev/null 2>&1 ||
  fail "kwpack patch www2"
printf 'extra\n' >"$work/www2/files/extra.txt"
python3 - "$work/www2/patch_list.json" <<'EOF'
import hashlib, json, sys
path = sys.argv[1]
patch = json.load(open(path))
patch["files"].append({"name": "extra.txt", "size": 6, "md5": hashlib.md5(b"extra\n").hexdigest()})
json.dump(patch, open(path, "w"))
EOF
"$kwpack" sign "$work/keys/team.pem" "$work/www2/patch_list.json" >/dev/null || fail "kwpack sign"
start_server "$work/www2"
clean_run "$work/p3" "$url"
expect "patch: patch list signature verified"
expect "patch: extra.txt: it has no signature (extra.txt.sig is missing); not installed"
refuse "patch 1 installed"
expect "example: game version 1.0"
[ -e "$work/p3/Game/1/extra.txt" ] && fail "the unsigned file was installed"
stop_server
echo "signed patch flow: signed patch installed, tampered bundle, unsigned list and unsigned file refused"
