#!/usr/bin/env bash
# kwgame run keeps its writes inside its own cache folder whatever the app
# path and package say: an app path ending in ".." names the folder it
# resolves to, and a package entry "resources//ABSOLUTE/PATH" fails the run
# instead of writing there.
set -uo pipefail
kwpack=$1 kwgame=$2 game=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- log ---"; cat "$work/run.log" 2>/dev/null; exit 1; }
export XDG_CACHE_HOME="$work/cache"

"$kwpack" app "$game" "$work/apps/game" >/dev/null || fail "kwpack app (folder)"
"$kwgame" run "$work/apps/game/assets/.." --seconds 60 >"$work/run.log" 2>&1 || fail "folder app via '..' exited with $?"
compgen -G "$work/cache/kwgame/game-*/persistent" >/dev/null || fail "the persistent folder is not below the app's cache folder"
[ -e "$work/cache/persistent" ] && fail "the run wrote beside the cache folder"

"$kwpack" app "$game" "$work/game.zip" >/dev/null || fail "kwpack app (zip)"
python3 - "$work/game.zip" "$work/hostile.zip" "$work/escaped.txt" <<'PY' || fail "cannot make the hostile package"
import sys, zipfile
src, dst, target = sys.argv[1:]
with zipfile.ZipFile(src) as a, zipfile.ZipFile(dst, "w") as b:
    for info in a.infolist():
        b.writestr(info, a.read(info))
    b.writestr("resources/" + target, "escaped")
PY
"$kwgame" run "$work/hostile.zip" --seconds 60 >"$work/run.log" 2>&1 && fail "the hostile package ran"
[ -e "$work/escaped.txt" ] && fail "the package wrote outside the cache folder"
grep -q "refused" "$work/run.log" || fail "no error names the refused entry"
echo "kwgame paths: 2 cases passed"
