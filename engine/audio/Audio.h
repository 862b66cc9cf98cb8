#pragma once
// Sound: sources that play clips, the listener that hears them, groups with
// their own volume, and the mix that goes to the output.
//
// The mix is made at the end of every frame (FrameLoop, after rendering),
// for exactly the stretch of game time the frame covered: frame N mixes the
// output frames from round(t[N-1] * SAMPLE_RATE) to round(t[N] * SAMPLE_RATE),
// t being the unscaled time since start. A source played during frame N
// starts at the first output frame of frame N's stretch (plus its delay), so
// what is heard is locked to game time, not to how fast frames ran.
//
// Each source's gain is its volume (fading, when told to) times its group's
// volume (fading too) times the master volume; a spatial source
// (spatialBlend towards 1) is also attenuated with its distance from the
// listener and panned towards the ear it is nearer to. Its playback rate is
// the clip's sample rate over SAMPLE_RATE times its pitch, and times
// Time.timeScale only where followTimeScale is set. Gains that change between
// two frames ramp across the frame, so fades and moving sources do not click.
//
// The output is null (the mix is made and dropped) until the runner opens
// another: the default OpenAL device, or OpenAL Soft's loopback device
// rendering each frame's samples into a WAV file (`kwgame run --audio-out`).
#include "engine/scene/Component.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Engine {

class AudioClip;

namespace detail {
struct SourceVoices;
class Mixer;
} // namespace detail

enum class AudioRolloffMode { Logarithmic = 0, Linear = 1 };

class AudioSource : public Component {
public:
    static constexpr const char* TYPE_NAME = "AudioSource";
    static void Declare(ComponentDeclaration<AudioSource>& d);
    AudioSource();
    ~AudioSource() override;

    // Plays its clip each time it is enabled.
    bool playOnAwake = true;
    bool loop = false;
    // 0 to 1.
    float volume = 1.0f;
    // 1 plays the clip at its own rate, 2 an octave higher; 0 to 16.
    float pitch = 1.0f;
    // 0: heard the same in both ears at any distance; 1: fully placed at the
    // object's position, relative to the listener.
    float spatialBlend = 0.0f;
    // Within minDistance a spatial source is heard at full volume; beyond
    // maxDistance it grows no quieter (logarithmic) or is silent (linear).
    float minDistance = 1.0f;
    float maxDistance = 500.0f;
    int rolloffMode = int(AudioRolloffMode::Logarithmic);
    // The volume group: "music", "effects", "voice" or a group of the game's own.
    std::string group = "effects";
    // The pitch follows Time.timeScale (slow motion slows the sound too).
    bool followTimeScale = false;
    bool mute = false;

    // A template names it as an asset ("sounds/theme"), found as it loads.
    const std::shared_ptr<AudioClip>& Clip() const { return m_Clip; }
    void SetClip(std::shared_ptr<AudioClip> clip) { m_Clip = std::move(clip); }

    // Plays the clip from its start (again, if it was playing), now or after
    // delay seconds of game time.
    void Play();
    void PlayDelayed(float delay);
    // Plays a clip once beside whatever the source plays, at volume times
    // volumeScale; Stop does not end it, disabling the source does.
    void PlayOneShot(std::shared_ptr<AudioClip> clip, float volumeScale = 1.0f);
    void Pause();
    void UnPause();
    void Stop();
    // Moves volume to the target over seconds of game time; FadeOut fades to
    // 0 and then stops.
    void FadeTo(float target, float seconds);
    void FadeOut(float seconds);

    // Playing, or waiting for its delay (not when paused).
    bool IsPlaying() const;
    bool IsPaused() const;
    // Seconds into the clip it plays.
    float Time() const;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class detail::Mixer;
    detail::SourceVoices& Voices();
    std::shared_ptr<AudioClip> m_Clip;
    detail::SourceVoices* m_Voices = nullptr; // owned by the mixer
};

// Hears the sources: its object's position and right-hand direction place
// the spatial ones. Put it on the camera. The most recently enabled one is
// the one that hears; without one, spatial sources are heard from the origin.
class AudioListener : public Component {
public:
    static constexpr const char* TYPE_NAME = "AudioListener";
    ~AudioListener() override;
    static AudioListener* Current();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

// Where a mix goes.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual const char* Name() const = 0;
    // Interleaved stereo frames at Audio::SAMPLE_RATE.
    virtual void Submit(const float* frames, std::int64_t count) = 0;
};

class Audio {
public:
    static constexpr int SAMPLE_RATE = 48000;
    static constexpr const char* MUSIC = "music";
    static constexpr const char* EFFECTS = "effects";
    static constexpr const char* VOICE = "voice";

    static float MasterVolume();
    static void SetMasterVolume(float volume);
    // Groups come into being with volume 1 when first named.
    static float GroupVolume(std::string_view group);
    static void SetGroupVolume(std::string_view group, float volume);
    static void FadeGroup(std::string_view group, float target, float seconds);

    // The output the mix goes to from the next frame on (null: none).
    static void SetOutput(std::unique_ptr<AudioOutput> output);
    // The system's default device through OpenAL; false, with the reason,
    // when there is none (the output stays as it was).
    static bool OpenDevice(std::string* error = nullptr);
    // OpenAL Soft's loopback device, rendering each frame's mix into a WAV
    // file (32-bit float, stereo, SAMPLE_RATE).
    static bool OpenFileOutput(const std::string& path, std::string* error = nullptr);
    // Finishes the output (a file is complete from then on) and goes silent.
    static void CloseOutput();
    static const char* OutputName();

    // Output frames mixed since the clock started.
    static std::int64_t MixedFrames();
    static int PlayingVoiceCount();
};

} // namespace Engine
