// Sound as scripts reach it: clips, sources, the listener and the volume groups.
//   local source = go:AddComponent("AudioSource")
//   source.clip = clip ; source.loop = true ; source.group = "music" ; source:Play()
//   source:PlayOneShot(hitClip, 0.8)          -- beside what it plays
//   source:FadeOut(2)                         -- to silence over 2 s, then stop
//   camera:AddComponent("AudioListener")      -- spatial sources are heard from here
//   Audio.SetGroupVolume("music", 0.5) ; Audio.FadeGroup("voice", 0, 1) ; Audio.masterVolume = 0.8
//   local beep = AudioClip.Create("beep", 1, 48000, samples)   -- samples: a table of numbers in [-1, 1]
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/audio/Audio.h"
#include "engine/audio/AudioClip.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace LuaRT::bind {

// Registers the clip, source and listener classes and then the global Audio table. Sources and the
// mix are tied together by nothing but the group's name: the string in a source's group field is
// the one to pass to SetGroupVolume or FadeGroup, so the spelling has to agree.
void BindAudio(State& state)
{
    using namespace Engine;
    // Scripts get a clip from Create or from a source's clip property; no constructor is bound.
    // The properties have getters only, so the format of a clip is settled once it exists. The
    // frame count is cast to double, the number type Lua itself uses.
    Class<AudioClip>(state, "AudioClip", "A sound: decoded, or streamed from its bundle while it plays (long clips).")
        .Base<Resource>()
        .Static("Create", "A clip of PCM samples (interleaved, -1 to 1) with 1 or 2 channels; raises an error for a bad one.",
                [](std::string name, int channels, int frequency, std::vector<float> samples) {
                    // Create reports failure by an empty pointer and a reason in error, which is
                    // why the string is passed along. The samples are moved, since the table may
                    // be long. They are interleaved, so 48000 numbers at 48000 Hz last one second
                    // in mono but half a second in stereo, where the samples property then reads
                    // 24000.
                    std::string error;
                    auto clip = AudioClip::Create(std::move(name), channels, frequency, std::move(samples), &error);
                    // Turning the empty pointer into an exception here means that a script never
                    // gets nil from Create; it gets either a clip or an error with the reason in
                    // it.
                    if (!clip)
                        throw std::runtime_error("AudioClip.Create: " + error);
                    return clip;
                })
        .Property("length", "Its length in seconds.", &AudioClip::Length)
        .Property("samples", "Its length in frames (one sample per channel).",
                  [](const AudioClip& c) { return double(c.Samples()); })
        .Property("channels", "1 (mono) or 2 (stereo).", &AudioClip::Channels)
        .Property("frequency", "Frames per second.", &AudioClip::Frequency)
        .Property("isStreamed", "Decoded a piece at a time while it plays, not held in memory.", &AudioClip::IsStreamed);
    // Most settings are plain members, so a write is stored as it is given, and the ranges in the
    // help text tell what the values mean. The clip goes through SetClip instead, so the source
    // takes part in the change. isPlaying is false while paused, so a script that waits for the
    // end of a sound has to look at isPaused too. Stop leaves one-shots running.
    Class<AudioSource>(state, "AudioSource", "Plays clips at its object, in a volume group.")
        .Base<Component>()
        .Property("clip", "The clip it plays (nil: none).", [](const AudioSource& s) { return s.Clip(); },
                  [](AudioSource& s, std::shared_ptr<AudioClip> clip) { s.SetClip(std::move(clip)); })
        .Field("playOnAwake", "Plays its clip each time it is enabled.", &AudioSource::playOnAwake)
        .Field("loop", "Starts over at the end, without a gap.", &AudioSource::loop)
        .Field("volume", "0 to 1.", &AudioSource::volume)
        .Field("pitch", "1 plays at the clip's own rate, 2 an octave up (0 to 16).", &AudioSource::pitch)
        .Field("spatialBlend", "0 heard alike in both ears at any distance, 1 placed at the object.", &AudioSource::spatialBlend)
        .Field("minDistance", "Within it a spatial source is at full volume.", &AudioSource::minDistance)
        .Field("maxDistance", "Beyond it a spatial source grows no quieter (logarithmic) or is silent (linear).", &AudioSource::maxDistance)
        .Field("rolloffMode", "0 logarithmic, 1 linear.", &AudioSource::rolloffMode)
        .Field("group", "Its volume group: \"music\", \"effects\" (the default), \"voice\" or one of the game's own.", &AudioSource::group)
        .Field("followTimeScale", "The pitch follows Time.timeScale.", &AudioSource::followTimeScale)
        .Field("mute", "Plays on, silent.", &AudioSource::mute)
        .Property("isPlaying", "Playing or waiting for its delay, not paused.", &AudioSource::IsPlaying)
        .Property("isPaused", "Paused while playing.", &AudioSource::IsPaused)
        .Property("time", "Seconds into the clip it plays.", &AudioSource::Time)
        .Method("Play", "Plays its clip from the start, again if it was playing.", &AudioSource::Play)
        .Method("PlayDelayed", "Plays its clip after delay seconds of game time.", &AudioSource::PlayDelayed)
        .Method("PlayOneShot", "Plays a clip once beside what it plays, at its volume times volumeScale (default 1).",
                [](AudioSource& s, std::shared_ptr<AudioClip> clip) { s.PlayOneShot(std::move(clip)); },
                [](AudioSource& s, std::shared_ptr<AudioClip> clip, float volumeScale) {
                    // The scale multiplies the source's own volume: a source at 0.5 given 0.8
                    // plays the one-shot at 0.4. The form without a scale leaves it to the
                    // engine's default.
                    s.PlayOneShot(std::move(clip), volumeScale);
                })
        .Method("Pause", "Holds its place in the clip.", &AudioSource::Pause)
        .Method("UnPause", "Goes on from where it paused.", &AudioSource::UnPause)
        .Method("Stop", "Stops its clip (one-shots play on).", &AudioSource::Stop)
        .Method("FadeTo", "Moves volume to the target over seconds of game time.", &AudioSource::FadeTo)
        .Method("FadeOut", "Fades to silence over seconds, then stops.", &AudioSource::FadeOut);
    // It has no members of its own. What scripts steer is the enabled property inherited from
    // Component, since among several listeners the last one enabled is the one that hears.
    Class<AudioListener>(state, "AudioListener", "Hears the spatial sources from its object (the camera's); the last enabled one hears.")
        .Base<Component>();
    // These act on the whole mix, so they are called with a dot and take no object. Groups need no
    // setting up: one that was never set reads as 1. SetGroupVolume acts at once while FadeGroup
    // follows game time. The output name is copied into a string before it is handed to Lua.
    Library(state, "Audio", "The mix: the master volume and the volume groups.")
        .Property("masterVolume", "Scales every sound (0 to 1).", &Audio::MasterVolume, &Audio::SetMasterVolume)
        .Property("output", "Where the mix goes: \"null\", \"device\" or \"file\".", [] { return std::string(Audio::OutputName()); })
        .Function("GetGroupVolume", "A group's volume (1 for a group never set).",
                  [](const std::string& group) { return Audio::GroupVolume(group); })
        .Function("SetGroupVolume", "Sets a group's volume (0 to 1) at once.",
                  [](const std::string& group, float volume) { Audio::SetGroupVolume(group, volume); })
        .Function("FadeGroup", "Moves a group's volume to the target over seconds of game time.",
                  [](const std::string& group, float target, float seconds) { Audio::FadeGroup(group, target, seconds); });
}

} // namespace LuaRT::bind
