#pragma once
// The mixer behind AudioSource and Audio: every source's voices, the groups,
// and the mixing itself, all on the frame loop's thread.
#include "engine/audio/Audio.h"
#include "engine/audio/AudioClip.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Engine::detail {

class ClipStream;

struct Voice {
    std::shared_ptr<AudioClip> clip;
    // A streamed clip's frames arrive through the stream into a window that
    // holds what the next block reads, from frame windowStart of the stream.
    std::shared_ptr<ClipStream> stream;
    std::vector<float> window;
    std::int64_t windowStart = 0;
    bool streamEnded = false;
    double position = 0.0;  // in clip frames (a stream's count since it started)
    std::int64_t delay = 0; // output frames still to wait before it starts
    float volumeScale = 1.0f;
    float gainLeft = 0.0f, gainRight = 0.0f; // as the last block ended
    bool started = false;
    bool active = false;

    void End();
};

struct Fade {
    float from = 0.0f, to = 0.0f;
    double elapsed = 0.0, duration = 0.0;
    bool active = false;
    bool stopAtEnd = false;
    // Advances by seconds; the value reached.
    float Step(double seconds);
};

struct SourceVoices {
    AudioSource* source = nullptr; // null once the source is gone
    Voice main;
    std::vector<Voice> oneShots;
    bool paused = false;
    Fade fade;
};

struct Group {
    std::string name;
    float volume = 1.0f;
    Fade fade;
};

class Mixer {
public:
    static Mixer& Get();

    SourceVoices* Attach(AudioSource* source);
    void Detach(SourceVoices* voices);
    Group& FindGroup(std::string_view name);
    float masterVolume = 1.0f;
    Fade masterFade;

    // Mixes the frames of the frame that just ran and hands them to the output.
    void MixFrame();
    // Mixes count output frames (interleaved stereo) into out, which it
    // clears first, and moves every voice on by them.
    void Mix(float* out, std::int64_t count);
    // Every voice and group gone, the clock back at 0 (the output stays).
    void Reset();

    std::unique_ptr<AudioOutput> output;
    std::int64_t mixedFrames = 0;
    int PlayingVoices() const;

private:
    Mixer() = default;
    std::vector<std::unique_ptr<SourceVoices>> m_Sources;
    std::vector<Group> m_Groups;
    std::vector<float> m_Block;
};

} // namespace Engine::detail
