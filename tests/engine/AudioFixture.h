/*
 * Makes test sounds as float samples, clips, WAV bytes or Ogg bytes, and records the engine's mix
 * to a file that a test can examine sample by sample. Samples of several channels are interleaved
 * throughout. Ogg data takes a detour over the disk: libsndfile writes a temporary file, which is
 * read back and removed. A MixTest opens the file output in SetUp, advances the engine with Run
 * and gets the result from Mix. Mix closes the output first, so it belongs after the last Run.
 */
#pragma once
// Sounds made in the tests, and the mix the loopback output writes, read back.
#include "EngineFixture.h"

#include "engine/audio/Audio.h"
#include "engine/audio/AudioClip.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace audiotest {

inline std::vector<float> Sine(double hz, double seconds, int rate, float amplitude = 0.5f)
{
    // Rounds rather than truncates, so that a length given as 10000.0 / 48000.0 seconds yields
    // exactly 10000 samples despite floating-point error.
    std::vector<float> s(std::size_t(std::llround(seconds * rate)));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    return s;
}

inline std::shared_ptr<Engine::AudioClip> Clip(std::vector<float> samples, int rate = 48000, int channels = 1,
                                               const std::string& name = "clip")
{
    // No error string is passed on, so a refused clip comes back as null without its reason.
    return Engine::AudioClip::Create(name, channels, rate, std::move(samples));
}

// A 16-bit PCM WAV file whose header says what it is told to, whatever
// the data that follow.
struct Wav {
    int channels = 1;
    std::uint32_t rate = 48000;
    std::vector<std::int16_t> data = std::vector<std::int16_t>(4800, 1000);
    // Zero is a real announcement of an empty chunk; only a negative value selects the true size.
    std::int64_t announcedBytes = -1; // the data chunk's size field; -1: the data's own

    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> b;
        const auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b.push_back(std::uint8_t(v >> (8 * i)));
        };
        const auto u16 = [&](std::uint16_t v) {
            b.push_back(std::uint8_t(v));
            b.push_back(std::uint8_t(v >> 8));
        };
        const std::uint32_t bytes = std::uint32_t(data.size() * 2);
        b.insert(b.end(), {'R', 'I', 'F', 'F'});
        // The RIFF size covers what follows it: 36 more header bytes and the data. It uses the
        // true data size even when announcedBytes says otherwise.
        u32(36 + bytes);
        b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        u32(16);
        u16(1);
        u16(std::uint16_t(channels));
        u32(rate);
        // Bytes per second: 22050 Hz in stereo gives 22050 * 2 * 2 = 88200.
        u32(rate * std::uint32_t(channels) * 2);
        u16(std::uint16_t(channels * 2));
        u16(16);
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        u32(announcedBytes >= 0 ? std::uint32_t(announcedBytes) : bytes);
        for (std::int16_t s : data)
            u16(std::uint16_t(s));
        return b;
    }
};

inline std::filesystem::path TempPath(const std::string& name)
{
    // The process id keeps test programs running at the same time apart. Within one process, the
    // same name gives the same path.
    return std::filesystem::temp_directory_path() / ("kwaudio-" + std::to_string(::getpid()) + "-" + name);
}

inline std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Encodes frames with libsndfile (SF_FORMAT_VORBIS or SF_FORMAT_OPUS in Ogg).
inline std::vector<std::uint8_t> EncodeOgg(const std::vector<float>& frames, int rate, int channels, int codec)
{
    const auto path = TempPath("encode.ogg");
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_OGG | codec;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return {};
    // The call counts frames, not samples, hence the division by the channel count.
    sf_writef_float(f, frames.data(), sf_count_t(frames.size() / std::size_t(channels)));
    // Closing writes out the end of the stream, so it must come before the file is read.
    sf_close(f);
    auto bytes = ReadAll(path);
    std::filesystem::remove(path);
    return bytes;
}

// Every frame of an audio file, interleaved, as libsndfile decodes it.
inline std::vector<float> DecodeFile(const std::filesystem::path& path, int* channels = nullptr)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return {};
    std::vector<float> all(std::size_t(info.frames * info.channels));
    // Shrinks the buffer to the frames really read, in case the header promised more. On a file
    // that does not open, the function returns earlier and leaves *channels untouched.
    all.resize(std::size_t(sf_readf_float(f, all.data(), info.frames) * info.channels));
    sf_close(f);
    if (channels)
        *channels = info.channels;
    return all;
}

// Runs frames into a WAV file through the loopback output and reads it back.
class MixTest : public EngineTest {
protected:
    static constexpr double FRAME = 1.0 / 60.0; // 800 output frames
    static constexpr int PER_FRAME = 800;

    void SetUp() override
    {
        EngineTest::SetUp();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Names of parameterized tests contain a slash, which would otherwise be taken as a folder
        // in the path.
        std::replace(name.begin(), name.end(), '/', '_');
        path = TempPath(name + ".wav");
        std::string error;
        ASSERT_TRUE(Engine::Audio::OpenFileOutput(path.string(), &error)) << error;
    }
    void TearDown() override
    {
        // Mix may already have closed the output, so closing has to be harmless the second time.
        Engine::Audio::CloseOutput();
        std::filesystem::remove(path);
        EngineTest::TearDown();
    }
    void Run(int frames) { Frames(frames, FRAME); }
    // The mix so far, interleaved left and right.
    std::vector<float> Mix()
    {
        // The file is complete only once the output is closed. The channel count starts at 0, so a
        // file that cannot be read fails the check for 2.
        Engine::Audio::CloseOutput();
        int channels = 0;
        auto all = DecodeFile(path, &channels);
        EXPECT_EQ(channels, 2);
        return all;
    }

    std::filesystem::path path;
};

} // namespace audiotest
