#!/usr/bin/env bash
# The built-in fonts ship inside the app: kwpack packs them with their
# licences, the client draws with the app's copies (a font swapped in the
# app changes the picture; fonts gone from the app are missing, not found on
# the system), and a broken font of the project's is refused at packing.
set -uo pipefail
kwpack=$1 kwgame=$2 game=$3 own=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -f "$work/run.log" ] && { echo "--- log ---"; cat "$work/run.log"; }; exit 1; }
export XDG_CACHE_HOME="$work/cache"
files="DejaVuSans.ttf DejaVuSans.copyright DroidSansFallbackFull.ttf DroidSansFallbackFull.copyright
  NotoColorEmoji.ttf NotoColorEmoji.copyright Apache-2.0.txt"

"$kwpack" app "$game" "$work/app" >/dev/null || fail "kwpack app (folder)"
"$kwpack" app "$game" "$work/app.zip" >/dev/null || fail "kwpack app (zip)"
for f in $files; do
  cmp -s "$own/$f" "$work/app/resources/fonts/$f" || fail "the folder app has no copy of $f"
  unzip -l "$work/app.zip" "resources/fonts/$f" >/dev/null || fail "the zip app has no $f"
done
grep -q "SIL OPEN FONT LICENSE" "$work/app/resources/fonts/NotoColorEmoji.copyright" || fail "the emoji font's licence is not its own"

shot() { # APP PICTURE: the last frame of a run, its log in run.log
  "$kwgame" run "$1" --persistent "$work/p-$(basename "$2")" --seconds 60 --size 180x320 \
    --screenshot last:"$2" >"$work/run.log" 2>&1
}
shot "$work/app.zip" "$work/zip.png" || fail "the zip app's run exited with $?"
unpacked=$(find "$work/cache" -path "*/fonts/*/DejaVuSans.ttf" | head -1)
[ -n "$unpacked" ] || fail "the zip app's fonts were not unpacked into the cache"
shot "$work/app" "$work/folder.png" || fail "the folder app's run exited with $?"
cmp -s "$work/zip.png" "$work/folder.png" || fail "the zip and folder apps drew different pictures"
# A second run of the zip app keeps what it unpacked, and another app with
# the same fonts uses the same copy.
before=$(stat -c %Y.%i "$unpacked")
shot "$work/app.zip" "$work/zip2.png" || fail "the second zip run exited with $?"
cp "$work/app.zip" "$work/other.zip"
shot "$work/other.zip" "$work/other.png" || fail "the other zip app's run exited with $?"
[ "$(stat -c %Y.%i "$unpacked")" = "$before" ] || fail "a later run unpacked the fonts again"
[ "$(find "$work/cache" -name DejaVuSans.ttf | wc -l)" -eq 1 ] || fail "two apps with the same fonts hold two copies"

# Another Latin font in the app's place: the client draws with it.
cp /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$work/app/resources/fonts/DejaVuSans.ttf"
shot "$work/app" "$work/mono.png" || fail "the run with a swapped font exited with $?"
cmp -s "$work/folder.png" "$work/mono.png" && fail "a font swapped in the app changed nothing"

# No fonts in the app: they are missing, with the app's path, and nothing
# is taken from the system's fonts.
rm -r "$work/app/resources/fonts"
shot "$work/app" "$work/none.png"
grep -qF "Built-in font DejaVuSans is missing: cannot read $work/app/resources/fonts/DejaVuSans.ttf" "$work/run.log" ||
  fail "no error naming the app's missing font"
grep -q "/usr/share/fonts" "$work/run.log" && fail "the run looked for fonts on the system"
cmp -s "$work/folder.png" "$work/none.png" && fail "the app without fonts drew its texts"

# The project's own copy replaces kwpack's, and must be a font.
cp -r "$game" "$work/game"
mkdir -p "$work/game/resources/fonts"
cp /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$work/game/resources/fonts/DejaVuSans.ttf"
"$kwpack" app "$work/game" "$work/own" >/dev/null || fail "kwpack app with the project's own font"
cmp -s /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$work/own/resources/fonts/DejaVuSans.ttf" ||
  fail "the project's own font was not packed"
cmp -s "$own/DroidSansFallbackFull.ttf" "$work/own/resources/fonts/DroidSansFallbackFull.ttf" ||
  fail "the fonts the project does not replace were not packed"
echo "not a font" >"$work/game/resources/fonts/DejaVuSans.ttf"
"$kwpack" app "$work/game" "$work/bad" >"$work/run.log" 2>&1 && fail "kwpack packed a broken built-in font"
grep -qF "the built-in font DejaVuSans is not one to ship" "$work/run.log" || fail "no reason for the refused font"
[ -e "$work/bad" ] && fail "a refused pack left an app"
echo "fonts: passed"
