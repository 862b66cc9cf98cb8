#!/usr/bin/env bash
# kwgame run --audio-out: a game plays a sine from its bundle and the file
# holds it from the first output frame of the frame it was played in, at its
# volume, for exactly the game time the run lasted; the same game runs alike
# without the option (silent). kwpack refuses a clip that could not play.
set -uo pipefail
kwpack=$1 kwgame=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- log ---"; cat "$work/run.log" 2>/dev/null; exit 1; }

mkdir -p "$work/game/scripts" "$work/game/bundles/sounds"
# 0.5 s of a 440 Hz sine at half scale, 16-bit mono at 48 kHz.
python3 - "$work/game/bundles/sounds/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<h", round(16384 * math.sin(2 * math.pi * 440 * i / 48000))) for i in range(24000)))
PY
cat >"$work/game/scripts/GameMain.lua" <<'LUA'
GameMain = {}
function GameMain.main()
    local bundle = AppConst.GetABName("sounds") .. AppConst.ResExtName
    AssetBundleManager.LoadAsyncPrefab(bundle, "tone", function(clip)
        local source = SceneObject.Create("Speaker"):AddComponent("AudioSource")
        source.playOnAwake = false
        source.clip = clip
        source.volume = 0.5
        source:Play()
        -- The frame's stretch of output starts where the last frame's ended.
        print(string.format("tone played at output frame %d, %s output",
            math.floor((Time.unscaledTime - Time.unscaledDeltaTime) * 48000 + 0.5), Audio.output))
        local frames = 0
        FrameEvents.Update:Add(function()
            frames = frames + 1
            if frames == 20 then Application.Quit() end
        end, {})
    end)
end
return GameMain
LUA
"$kwpack" app "$work/game" "$work/app" >/dev/null || { echo "FAIL: kwpack app"; exit 1; }

"$kwgame" run "$work/app" --persistent "$work/p" --seconds 30 --audio-out "$work/mix.wav" >"$work/run.log" 2>&1 ||
  fail "the run with --audio-out failed"
grep -q "^\[Error\]" "$work/run.log" && fail "the run logged errors"
start=$(sed -n 's/.*tone played at output frame \([0-9]*\), file output.*/\1/p' "$work/run.log")
[ -n "$start" ] || fail "the tone was not played into the file"
seconds=$(sed -n 's/.*kwgame: \([0-9.]*\) s of audio written to.*/\1/p' "$work/run.log")
python3 - "$work/mix.wav" "$start" "$seconds" <<'PY' || fail "the mix is not what was played"
import struct, sys
data = open(sys.argv[1], "rb").read()
start, seconds = int(sys.argv[2]), float(sys.argv[3])
assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
at, fmt, frames = 12, None, None
while at < len(data):
    cid, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
    if cid == b"fmt ":
        fmt = struct.unpack("<HHI", data[at + 8:at + 16])
    if cid == b"data":
        body = data[at + 8:at + 8 + size]
        frames = [struct.unpack_from("<ff", body, i) for i in range(0, len(body), 8)]
    at += 8 + size + (size & 1)
assert fmt == (3, 2, 48000), fmt
assert abs(len(frames) - seconds * 48000) <= 480, (len(frames), seconds)
first = next(i for i, (l, r) in enumerate(frames) if l != 0.0)
assert first == start + 1, (first, start)  # a sine's first sample is 0
peak = max(abs(l) for l, r in frames[start:start + 24000])
assert abs(peak - 0.25) < 0.001, peak
assert all(l == r for l, r in frames), "a plain source is the same in both ears"
assert all(l == 0.0 for l, r in frames[start + 24000:]), "the tone ends after its 0.5 s"
PY

"$kwgame" run "$work/app" --persistent "$work/p2" --seconds 30 >"$work/run.log" 2>&1 || fail "the run without an output failed"
grep -q "tone played at output frame $start, null output" "$work/run.log" || fail "the silent run went otherwise"

# A clip cut short is refused as it is packed, naming the file.
head -c 20000 "$work/game/bundles/sounds/tone.wav" >"$work/cut.wav" && mv "$work/cut.wav" "$work/game/bundles/sounds/tone.wav"
"$kwpack" app "$work/game" "$work/app2" >"$work/run.log" 2>&1 && fail "kwpack packed a cut clip"
grep -qF "tone.wav: truncated WAV file: its data chunk announces 48000 bytes, 19956 are there" "$work/run.log" ||
  fail "kwpack's message does not say what is wrong"
echo "audio out: the mix holds the tone where it was played"
