// Clip files: what decodes, and what is refused with which message, at load
// and by the packer's whole-file check.
#include "AudioFixture.h"

#include "engine/assets/AssetBundle.h"

#include <cstring>

using namespace Engine;
using audiotest::EncodeOgg;
using audiotest::Sine;
using audiotest::Wav;

namespace {

// The Ogg page CRC (polynomial 0x04c11db7, no reflection), to forge headers
// that the decoder believes.
std::uint32_t OggCrc(const std::uint8_t* p, std::size_t n)
{
    // The sum starts at zero and is returned without a final inversion. Each byte enters at the
    // top eight bits because the polynomial is applied from the high bit down.
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= std::uint32_t(p[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// Sets the granule position of the last page (how long the stream says it
// is) and mends its checksum.
std::vector<std::uint8_t> WithLastGranule(std::vector<std::uint8_t> ogg, std::uint64_t granule)
{
    // A page header is 27 bytes before its segment table, so no page can start later than this.
    // The search walks back to the nearest "OggS" and ends only on a match, so the stream must
    // hold at least one page.
    std::size_t at = ogg.size() - 27;
    while (std::memcmp(&ogg[at], "OggS", 4) != 0)
        --at;
    // The granule position is a 64-bit field at offset 6 of the page header, lowest byte first.
    for (int i = 0; i < 8; ++i)
        ogg[at + 6 + std::size_t(i)] = std::uint8_t(granule >> (8 * i));
    // The checksum is defined over the page with its own field at zero, so the old value must be
    // cleared before the sum is taken. The last page runs to the end of the file, which gives its
    // length.
    std::memset(&ogg[at + 22], 0, 4);
    const std::uint32_t crc = OggCrc(&ogg[at], ogg.size() - at);
    for (int i = 0; i < 4; ++i)
        ogg[at + 22 + std::size_t(i)] = std::uint8_t(crc >> (8 * i));
    return ogg;
}

// Keeps the leading part of a file, rounded down to whole bytes. The default Wav is 44 + 9600 =
// 9644 bytes: half of it is 4822, which leaves 4778 bytes of data, the number expected in the
// message below.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, double keep)
{
    bytes.resize(std::size_t(double(bytes.size()) * keep));
    return bytes;
}

// Encoded at the first call and shared afterwards. Tests that damage the bytes work on a copy.
const std::vector<std::uint8_t>& Vorbis()
{
    static const auto bytes = EncodeOgg(Sine(440.0, 1.0, 44100), 44100, 1, SF_FORMAT_VORBIS);
    return bytes;
}

const std::vector<std::uint8_t>& Opus()
{
    static const auto bytes = EncodeOgg(Sine(440.0, 1.0, 48000), 48000, 2 - 1, SF_FORMAT_OPUS);
    return bytes;
}

} // namespace

TEST(AudioClip, DecodesWavVorbisAndOpus)
{
    Wav wav;
    wav.channels = 2;
    wav.rate = 22050;
    // 4410 values are 2205 stereo frames, a tenth of a second. 16384 / 32768 is 0.5, and for a
    // constant level the RMS is that same value.
    wav.data = std::vector<std::int16_t>(2 * 2205, 16384);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        AudioClip::Format format;
        int channels, rate;
        std::int64_t frames;
        double rms;
    } cases[] = {
        {"wav", wav.Bytes(), AudioClip::Format::Wav, 2, 22050, 2205, 0.5},
        // A sine of amplitude 0.5: lossy codecs keep its power, not each sample.
        {"vorbis", Vorbis(), AudioClip::Format::Vorbis, 1, 44100, 44100, 0.5 / std::sqrt(2.0)},
        {"opus", Opus(), AudioClip::Format::Opus, 1, 48000, 48000, 0.5 / std::sqrt(2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto clip = AudioClip::Decode(c.name, c.bytes, &error);
        ASSERT_TRUE(clip) << error;
        EXPECT_EQ(clip->GetFormat(), c.format);
        EXPECT_EQ(clip->Channels(), c.channels);
        EXPECT_EQ(clip->Frequency(), c.rate);
        EXPECT_EQ(clip->Samples(), c.frames);
        // The clips must come back decoded in memory, since the size and power checks below read
        // Data().
        EXPECT_FALSE(clip->IsStreamed());
        // Counts single samples, not frames: 4410 for the stereo WAV. It also has to hold before
        // the mean is taken, as it rules out dividing by zero.
        ASSERT_EQ(clip->Data().size(), std::size_t(c.frames * c.channels));
        double power = 0.0;
        for (float s : clip->Data())
            power += double(s) * s;
        // A sine of amplitude 0.5 has an RMS of about 0.354. The tolerance leaves room for what
        // the lossy codecs change.
        EXPECT_NEAR(std::sqrt(power / double(clip->Data().size())), c.rms, 0.02);
        EXPECT_TRUE(AudioClip::Check(c.bytes, &error)) << error;
    }
}

TEST(AudioClip, RefusesBadFilesWithAClearMessage)
{
    // Builds a default Wav, lets the caller alter its fields and returns the bytes. The 4800
    // samples stay unless the change touches them, so a row differs from a good file just in what
    // it names.
    const auto wavWith = [](auto change) {
        Wav w;
        change(w);
        return w.Bytes();
    };
    // Flips bits in 64 bytes two fifths of the way in. The length and the start of the file stay
    // as they were, so this damage is demanded of the whole-file check, not of loading.
    auto scrambled = Opus();
    for (std::size_t i = scrambled.size() * 2 / 5; i < scrambled.size() * 2 / 5 + 64; ++i)
        scrambled[i] ^= 0x5a;
    // The first packet starts at byte 28, after the 27-byte page header and a segment table of one
    // entry. Changing the last letter of its signature leaves a well-formed page start with an
    // unknown codec.
    auto foreign = Vorbis();
    std::memcpy(&foreign[28], "\x01vorbiX", 7);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
        bool atLoad; // refused when loading, not only by the whole check
    } cases[] = {
        {"empty", {}, "not a WAV, Ogg Vorbis or Opus file", true},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not a WAV, Ogg Vorbis or Opus file", true},
        {"wav_cut_short", Cut(Wav{}.Bytes(), 0.5), "truncated WAV file: its data chunk announces 9600 bytes, 4778 are there", true},
        {"wav_header_only", Cut(Wav{}.Bytes(), 0.002), "truncated WAV file", true},
        {"wav_no_format", wavWith([](Wav& w) { w.channels = 1; }) /* mended below */, "", true},
        {"wav_no_channels", wavWith([](Wav& w) { w.channels = 0; }), "0 channels: a clip has 1 or 2", true},
        {"wav_eight_channels", wavWith([](Wav& w) { w.channels = 8; }), "8 channels: a clip has 1 or 2", true},
        {"wav_1_hz", wavWith([](Wav& w) { w.rate = 1; }), "a sample rate of 1 Hz: a clip has 8000 to 192000 Hz", true},
        {"wav_ten_hours", wavWith([](Wav& w) {
             // Ten hours at 8000 Hz in 16-bit mono are 576,000,000 bytes, which still fits the
             // 32-bit size field. The file holds only 9600 bytes, so the expected message also
             // shows that the length limit is tested before truncation.
             w.rate = 8000;
             w.announcedBytes = 10 * 3600 * 8000 * 2;
         }),
         "the WAV file announces 10.0 hours of sound, longer than the 3.0 hours a clip may last", true},
        {"vorbis_cut_short", Cut(Vorbis(), 0.6), "truncated", true},
        {"opus_cut_short", Cut(Opus(), 0.6), "truncated", true},
        {"ogg_of_something_else", foreign, "an Ogg file that holds neither Vorbis nor Opus", true},
        {"vorbis_ten_hours", WithLastGranule(Vorbis(), 10ull * 3600 * 44100),
         "the Ogg Vorbis file announces 10.0 hours of sound, longer than the 3.0 hours a clip may last", true},
        {"opus_ten_hours", WithLastGranule(Opus(), 10ull * 3600 * 48000),
         "the Opus file announces 10.0 hours of sound", true},
        {"opus_scrambled", scrambled, "damaged Opus file", false},
    };
    // A format chunk renamed: no usable format before the data.
    std::memcpy(&cases[4].bytes[12], "fmX ", 4);
    // The row is reached by its index, so a row inserted above it must shift both uses. Its
    // placeholder message is empty and would be found in any text, so it has to be replaced before
    // the loop.
    cases[4].message = "malformed WAV file: no usable format chunk before its data";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string checked, loaded;
        // The whole-file check must refuse every row, whereas the result of Decode is judged only
        // where atLoad is set.
        EXPECT_FALSE(AudioClip::Check(c.bytes, &checked));
        // A message need only occur somewhere in the error, so a row may give just its telling
        // part, such as "truncated".
        EXPECT_NE(checked.find(c.message), std::string::npos) << checked;
        auto clip = AudioClip::Decode(c.name, c.bytes, &loaded);
        if (c.atLoad) {
            EXPECT_FALSE(clip);
            EXPECT_NE(loaded.find(c.message), std::string::npos) << loaded;
        }
    }
}

TEST(AudioClip, ABundleLoadNamesTheBundleAndAssetOfABadClip)
{
    LogCapture log;
    // The error is expected, so it is kept off the console while the capture still records it.
    // Only EXPECT checks may stand before the console is turned on again: a failed ASSERT would
    // return early and leave it off.
    Log::SetConsoleEnabled(false);
    AssetBundleWriter writer;
    Wav eight;
    eight.channels = 8;
    // The writer has to take the unusable clip as it is, so that the refusal comes from Load.
    writer.AddAsset("voice", AssetKind::Audio, eight.Bytes());
    auto bundle = AssetBundle::LoadFromMemory(writer.Write(), "sounds");
    EXPECT_FALSE(bundle->Load("voice", AssetType::AudioClip));
    Log::SetConsoleEnabled(true);
    EXPECT_TRUE(log.Contains(LogLevel::Error,
                             "Asset bundle sounds: asset 'voice' (audio) cannot be loaded: 8 channels: a clip has 1 or 2"));
}

TEST(AudioClip, CreatedClipsAreChecked)
{
    std::string error;
    // Nine samples are three whole frames of three channels, so the channel count is the one thing
    // wrong here.
    EXPECT_FALSE(AudioClip::Create("c", 3, 48000, std::vector<float>(9), &error));
    EXPECT_EQ(error, "3 channels: a clip has 1 or 2");
    // Three samples make one and a half stereo frames.
    EXPECT_FALSE(AudioClip::Create("c", 2, 48000, std::vector<float>(3), &error));
    EXPECT_EQ(error, "3 samples do not make whole frames of 2 channels");
    EXPECT_FALSE(AudioClip::Create("c", 1, 0, std::vector<float>(3), &error));
    // One value above the range, one within it and one that is not a number.
    auto clip = AudioClip::Create("c", 1, 8000, {2.0f, -0.5f, std::nanf("")}, &error);
    ASSERT_TRUE(clip);
    // 2.0 is clamped to 1.0 and NaN becomes 0. Since NaN never equals itself, the comparison would
    // fail if it were kept.
    EXPECT_EQ(clip->Data(), (std::vector<float>{1.0f, -0.5f, 0.0f}));
}

TEST(AudioClip, ReadsSoundsNoOneHereMade)
{
    // The freedesktop sound theme: Ogg Vorbis files from another encoder.
    const std::filesystem::path folder = "/usr/share/sounds/freedesktop/stereo";
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".oga")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        const auto bytes = audiotest::ReadAll(entry.path());
        std::string error;
        EXPECT_TRUE(AudioClip::Check(bytes, &error)) << error;
        auto clip = AudioClip::Decode(entry.path().stem().string(), bytes, &error);
        ASSERT_TRUE(clip) << error;
        int channels = 0;
        // The reference is libsndfile's own decoding of the whole file.
        const auto reference = audiotest::DecodeFile(entry.path(), &channels);
        EXPECT_EQ(clip->Channels(), channels);
        // A streamed clip keeps Data() empty, so it has no samples to compare here.
        if (!clip->IsStreamed()) {
            EXPECT_EQ(clip->Data(), reference);
        }
        ++read;
    }
    // Keeps the test from passing on a folder that exists but holds few or no .oga files.
    EXPECT_GT(read, 20);
}
