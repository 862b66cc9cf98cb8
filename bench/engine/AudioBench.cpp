// Mixing a second of 64 playing sources (48 mono, 16 stereo clips, each in a
// volume group, at their own rate), in the frame loop's blocks of 800
// output frames, against a plain loop adding the same samples with the same
// gains into the same blocks. Both mixes are compared, sample for sample.
#include "kwbench.h"

#include "engine/audio/Audio.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/detail/Mixer.h"
#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace Engine;

constexpr int SOURCES = 64, STEREO = 16;
constexpr int BLOCK = 800, BLOCKS = Audio::SAMPLE_RATE / BLOCK; // one second
const char* const GROUPS[] = {Audio::MUSIC, Audio::EFFECTS, Audio::VOICE};
const float GROUP_VOLUMES[] = {0.6f, 0.9f, 0.75f};
constexpr float MASTER = 0.8f;

struct Sound {
    std::vector<float> samples; // 1.5 s, interleaved
    int channels;
    float volume;
    int group;
    float left() const { return volume * GROUP_VOLUMES[group] * MASTER; }
};

std::vector<Sound> MakeSounds()
{
    std::vector<Sound> sounds;
    for (int s = 0; s < SOURCES; ++s) {
        Sound sound;
        sound.channels = s < STEREO ? 2 : 1;
        sound.volume = 0.2f + 0.01f * float(s);
        sound.group = s % 3;
        sound.samples.resize(std::size_t(72000 * sound.channels));
        for (std::size_t i = 0; i < sound.samples.size(); ++i)
            sound.samples[i] = 0.5f * float(std::sin(0.001 * double((s + 1) * int(i))));
        sounds.push_back(std::move(sound));
    }
    return sounds;
}

const std::vector<Sound>& Sounds()
{
    static const auto sounds = MakeSounds();
    return sounds;
}

std::vector<float>& Result(bool project)
{
    static std::vector<float> mixes[2];
    return mixes[project];
}

void Check()
{
    const auto& a = Result(true);
    const auto& b = Result(false);
    if (a.empty() || b.empty())
        return;
    if (a != b) {
        std::fprintf(stderr, "AudioMix: the mixer's output differs from the plain loop's\n");
        std::abort();
    }
}

void Mixer64(benchmark::State& state)
{
    Log::SetConsoleEnabled(false);
    FrameLoop::Reset();
    std::vector<AudioSource*> sources;
    for (int s = 0; s < SOURCES; ++s) {
        const Sound& sound = Sounds()[std::size_t(s)];
        auto* source = SceneObject::Create("Source")->AddComponent<AudioSource>();
        source->SetClip(AudioClip::Create("clip", sound.channels, Audio::SAMPLE_RATE, sound.samples));
        source->volume = sound.volume;
        source->group = GROUPS[sound.group];
        sources.push_back(source);
    }
    for (int g = 0; g < 3; ++g)
        Audio::SetGroupVolume(GROUPS[g], GROUP_VOLUMES[g]);
    Audio::SetMasterVolume(MASTER);
    std::vector<float> block(2 * BLOCK), out(2 * std::size_t(Audio::SAMPLE_RATE));
    auto& mixer = detail::Mixer::Get();
    for (auto _ : state) {
        for (auto* s : sources)
            s->Play();
        for (int b = 0; b < BLOCKS; ++b) {
            mixer.Mix(block.data(), BLOCK);
            // What the output would take.
            std::copy(block.begin(), block.end(), out.begin() + std::ptrdiff_t(b) * 2 * BLOCK);
        }
        benchmark::DoNotOptimize(out.data());
    }
    Result(true) = out;
    Check();
    FrameLoop::Reset();
}

void Plain64(benchmark::State& state)
{
    const auto& sounds = Sounds();
    std::vector<float> block(2 * BLOCK), out(2 * std::size_t(Audio::SAMPLE_RATE));
    for (auto _ : state) {
        for (int b = 0; b < BLOCKS; ++b) {
            std::fill(block.begin(), block.end(), 0.0f);
            for (const Sound& s : sounds) {
                const float gain = s.left();
                const float* in = s.samples.data() + std::size_t(b) * BLOCK * std::size_t(s.channels);
                if (s.channels == 2) {
                    for (int i = 0; i < BLOCK; ++i) {
                        block[std::size_t(2 * i)] += in[2 * i] * gain;
                        block[std::size_t(2 * i + 1)] += in[2 * i + 1] * gain;
                    }
                } else {
                    for (int i = 0; i < BLOCK; ++i) {
                        block[std::size_t(2 * i)] += in[i] * gain;
                        block[std::size_t(2 * i + 1)] += in[i] * gain;
                    }
                }
            }
            std::copy(block.begin(), block.end(), out.begin() + std::ptrdiff_t(b) * 2 * BLOCK);
        }
        benchmark::DoNotOptimize(out.data());
    }
    Result(false) = out;
    Check();
}

} // namespace

KW_COMPARE("AudioMix64Sources1s", Mixer64, Plain64);
