// What the mix written by the loopback output holds: when a sound starts, at
// which level and pitch, loops, sums, group volumes and fades, the ears of a
// spatial source, and a streamed clip played to its end.
#include "AudioFixture.h"

#include "engine/assets/AssetBundle.h"
#include "engine/assets/Template.h"
#include "engine/audio/detail/Streams.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"

#include <malloc.h>

#include <algorithm>

using namespace Engine;
using audiotest::Clip;
using audiotest::MixTest;
using audiotest::Sine;

namespace {

// Gives a source on a scene object of its own. Playing on awake is switched off before the clip is
// set, so nothing sounds until the test calls Play.
AudioSource* Source(const std::shared_ptr<AudioClip>& clip, const char* name = "source")
{
    auto* s = SceneObject::Create(name)->AddComponent<AudioSource>();
    s->playOnAwake = false;
    s->SetClip(clip);
    return s;
}

// Positions count output frames, and channel is 0 for left or 1 for right. The range is cut off at
// the end of the mix, so one that lies wholly beyond it gives 0.
float Peak(const std::vector<float>& mix, std::size_t from, std::size_t frames, int channel)
{
    float peak = 0.0f;
    for (std::size_t i = from; i < from + frames && 2 * i + 1 < mix.size(); ++i)
        peak = std::max(peak, std::fabs(mix[2 * i + std::size_t(channel)]));
    return peak;
}

// Counts sign changes in the left channel, with zero taken as positive. The range must lie within
// the mix, as no bound is tested here.
int ZeroCrossings(const std::vector<float>& mix, std::size_t from, std::size_t frames)
{
    int n = 0;
    for (std::size_t i = from + 1; i < from + frames; ++i)
        n += (mix[2 * i - 2] < 0.0f) != (mix[2 * i] < 0.0f);
    return n;
}

// A constant level: the mix then shows each gain directly.
std::shared_ptr<AudioClip> Level(float value, double seconds = 2.0) { return Clip(std::vector<float>(std::size_t(seconds * 48000), value)); }

} // namespace

struct StartCase {
    const char* name;
    float volume, pitch;
    int clipRate;
    float timeScale;
    bool followTimeScale;
    // Pitch 2 makes it 880, and a followed time scale of 0.5 makes it 220. A clip made at 22050 Hz
    // still sounds at 440, because its own rate is allowed for.
    double heardHz; // of a 440 Hz clip
};

class SoundStart : public MixTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SoundStart, BeginsInTheFrameItWasPlayedAtItsVolumeAndPitch)
{
    const StartCase& c = GetParam();
    Time::SetTimeScale(c.timeScale);
    AudioSource* s = Source(Clip(Sine(440.0, 2.0, c.clipRate), c.clipRate));
    s->volume = c.volume;
    s->pitch = c.pitch;
    s->followTimeScale = c.followTimeScale;
    Run(4);
    s->Play(); // in frame 5: heard from the first output frame of frame 5
    Run(40);
    const auto mix = Mix();
    // 44 engine frames give 44 * 800 stereo output frames in all cases, so a time scale of 0.5
    // must not shorten what is written.
    ASSERT_EQ(mix.size(), 2u * 44 * PER_FRAME);
    const std::size_t start = 4 * PER_FRAME;
    EXPECT_EQ(Peak(mix, 0, start, 0), 0.0f);
    // A sine starts at zero, so the first output frame proves nothing; the second is the first
    // that can show sound.
    EXPECT_NE(mix[2 * (start + 1)], 0.0f);
    // 24000 output frames are half a second. The tolerance allows for sampled peaks that miss the
    // crest of the wave.
    EXPECT_NEAR(Peak(mix, start, 24000, 0), 0.5f * c.volume, 0.002f);
    EXPECT_NEAR(Peak(mix, start, 24000, 1), 0.5f * c.volume, 0.002f);
    // Two crossings a period over half a second.
    EXPECT_NEAR(ZeroCrossings(mix, start, 24000), c.heardHz, 2.0);
    // Sample-by-sample equality is asked only where nothing is resampled, which are the cases
    // "plain" and "time_scale_ignored".
    if (c.pitch == 1.0f && c.clipRate == 48000 && !c.followTimeScale) {
        for (std::size_t i = 0; i < 4800; ++i)
            ASSERT_FLOAT_EQ(mix[2 * (start + i)], c.volume * 0.5f * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / 48000.0))) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Audio, SoundStart,
                         ::testing::Values(StartCase{"plain", 1.0f, 1.0f, 48000, 1.0f, false, 440.0},
                                           StartCase{"quieter_octave_up", 0.5f, 2.0f, 48000, 1.0f, false, 880.0},
                                           StartCase{"clip_at_22050", 0.25f, 1.0f, 22050, 1.0f, false, 440.0},
                                           StartCase{"time_scale_ignored", 1.0f, 1.0f, 48000, 0.5f, false, 440.0},
                                           StartCase{"time_scale_followed", 1.0f, 1.0f, 48000, 0.5f, true, 220.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MixTest, LoopedClipIsSeamless)
{
    // 100 periods of 480 Hz exactly: a loop of it is one unbroken sine.
    AudioSource* plain = Source(Clip(Sine(480.0, 10000.0 / 48000.0, 48000)));
    // The clip is 10000 frames long and 48000 are written, so the comparison below passes four
    // seams, the first at output frame 10000.
    plain->loop = true;
    plain->Play();
    Run(60);
    auto mix = Mix();
    ASSERT_EQ(mix.size(), 2u * 60 * PER_FRAME);
    for (std::size_t i = 0; i < 60u * PER_FRAME; ++i)
        ASSERT_NEAR(mix[2 * i], 0.5f * float(std::sin(2.0 * std::numbers::pi * 480.0 * double(i) / 48000.0)), 1e-6) << i;
}

TEST_F(MixTest, ResampledLoopHasNoJumpAtItsSeam)
{
    // Played at 1.37 times its rate, the seam falls between output frames.
    AudioSource* s = Source(Clip(Sine(480.0, 10000.0 / 48000.0, 48000)));
    s->loop = true;
    s->pitch = 1.37f;
    s->Play();
    Run(30);
    const auto mix = Mix();
    // The steepest step a sine of amplitude 0.5 can take between two output frames at this speed,
    // about 0.043. A jump at a seam would exceed it. 24000 output frames use 32880 clip frames, so
    // three seams are crossed.
    const double slope = 0.5 * 2.0 * std::numbers::pi * 480.0 * 1.37 / 48000.0;
    for (std::size_t i = 1; i < 30u * PER_FRAME; ++i)
        ASSERT_LE(std::fabs(mix[2 * i] - mix[2 * i - 2]), slope * 1.01) << i;
    // Silence would also pass the slope test, so the full level is checked too.
    EXPECT_NEAR(Peak(mix, 0, 30u * PER_FRAME, 0), 0.5f, 0.002f);
}

TEST_F(MixTest, TwoSourcesAdd)
{
    // With the second source at half volume the sum stays within 0.3 + 0.1 = 0.4, well inside the
    // output range.
    auto a = Sine(440.0, 1.0, 48000, 0.3f), b = Sine(1000.0, 1.0, 48000, 0.2f);
    Source(Clip(a))->Play();
    AudioSource* second = Source(Clip(b));
    second->volume = 0.5f;
    second->Play();
    Run(30);
    const auto mix = Mix();
    // 24000 output frames are half of each one-second clip, so the indices into a and b stay in
    // range.
    for (std::size_t i = 0; i < 30u * PER_FRAME; ++i) {
        ASSERT_NEAR(mix[2 * i], a[i] + 0.5f * b[i], 1e-6) << i;
        ASSERT_EQ(mix[2 * i], mix[2 * i + 1]) << i;
    }
}

TEST_F(MixTest, GroupMasterAndFadesScaleTheLevel)
{
    // Four seconds outlast the 50 frames that are run, so no level drops because a clip has ended.
    AudioSource* music = Source(Level(0.5f, 4.0), "music");
    music->group = Audio::MUSIC;
    AudioSource* effect = Source(Level(0.25f, 4.0), "effect");
    Audio::SetGroupVolume(Audio::MUSIC, 0.5f);
    Audio::SetMasterVolume(0.8f);
    music->Play();
    effect->Play();
    Run(10);
    // From frame 11 on the music group fades to nothing over 0.5 s and the
    // effect fades itself to half.
    Audio::FadeGroup(Audio::MUSIC, 0.0f, 0.5f);
    effect->FadeTo(0.5f, 0.5f);
    Run(40);
    const auto mix = Mix();
    // Reads the left channel; frame counts from 0, so at(5, 0) is the start of the sixth frame.
    const auto at = [&](int frame, int offset) { return mix[2 * std::size_t(frame * PER_FRAME + offset)]; };
    // The group volume applies to the music alone and the master volume to both: 0.8 * (0.25 +
    // 0.25) = 0.4.
    EXPECT_FLOAT_EQ(at(5, 0), 0.8f * (0.5f * 0.5f + 0.25f));
    // The fades move by one frame's share each frame, ramping within it.
    for (int k = 1; k <= 30; ++k) {
        // Half a second is 30 frames of 1/60 s. At k = 15 the music is at 0.125 and the effect at
        // 0.1875, which the master volume brings to 0.25 in total.
        const float progress = std::min(1.0f, float(k) / 30.0f);
        const float musicLevel = 0.5f * 0.5f * (1.0f - progress);
        const float effectLevel = 0.25f * (1.0f - 0.5f * progress);
        // Looks at the last output frame of each engine frame, where the ramp has reached that
        // frame's target.
        EXPECT_NEAR(at(10 + k - 1, PER_FRAME - 1), 0.8f * (musicLevel + effectLevel), 1e-5) << k;
    }
    // Five frames after the fades have ended, only the effect is left, at 0.8 * 0.25 * 0.5 = 0.1.
    EXPECT_NEAR(at(45, 0), 0.8f * 0.25f * 0.5f, 1e-6);
    // A fade moves the volume itself, so the value it reached can be read back afterwards and
    // stays in force.
    EXPECT_FLOAT_EQ(Audio::GroupVolume(Audio::MUSIC), 0.0f);
    EXPECT_FLOAT_EQ(effect->volume, 0.5f);
}

struct EarCase {
    const char* name;
    Vector3 source;
    float listenerYaw; // degrees about Y
    // The test plays a constant level of 1, so these are also the sample values expected in the
    // mix.
    float left, right; // gains of a level of 1
};

class SpatialSound : public MixTest, public ::testing::WithParamInterface<EarCase> {};

TEST_P(SpatialSound, IsLouderInTheNearerEar)
{
    const EarCase& c = GetParam();
    auto* listener = SceneObject::Create("camera")->AddComponent<AudioListener>();
    // The yaw is in degrees and the quaternion is built from Euler angles in radians, hence the
    // conversion.
    listener->GetTransform().SetRotation(Quaternion(glm::radians(Vector3(0.0f, c.listenerYaw, 0.0f))));
    AudioSource* s = Source(Level(1.0f));
    s->spatialBlend = 1.0f;
    s->GetTransform().SetPosition(c.source);
    s->Play();
    Run(3);
    const auto mix = Mix();
    // Output frame 1000 lies in the second engine frame, away from the start of the sound.
    EXPECT_NEAR(mix[2 * 1000], c.left, 1e-5);
    EXPECT_NEAR(mix[2 * 1000 + 1], c.right, 1e-5);
}

// The gain falls as one over the distance: 5 away gives 0.2, 2 away gives 0.5. At 0.5 away it is
// held at 1 instead of rising to 2. A source straight to one side is silent in the other ear,
// while one ahead reaches both at the full 0.25. Turning the listener by 180 degrees swaps the
// ears.
INSTANTIATE_TEST_SUITE_P(Audio, SpatialSound,
                         ::testing::Values(EarCase{"right", {5, 0, 0}, 0.0f, 0.0f, 0.2f},
                                           EarCase{"left", {-2, 0, 0}, 0.0f, 0.5f, 0.0f},
                                           EarCase{"ahead", {0, 0, 4}, 0.0f, 0.25f, 0.25f},
                                           EarCase{"within_min_distance", {0.5f, 0, 0}, 0.0f, 0.0f, 1.0f},
                                           EarCase{"listener_turned_round", {5, 0, 0}, 180.0f, 0.2f, 0.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MixTest, SpatialBlendAndLinearRolloff)
{
    AudioSource* s = Source(Level(1.0f));
    // Three units from a listener at the origin, between the two distances set below: (5 - 3) / (5
    // - 1) = 0.5 for the linear falloff.
    s->GetTransform().SetPosition({3, 0, 0});
    s->spatialBlend = 0.5f;
    s->rolloffMode = int(AudioRolloffMode::Linear);
    s->minDistance = 1.0f;
    s->maxDistance = 5.0f;
    s->Play();
    Run(2);
    const auto mix = Mix();
    // Half heard flat (1, 1), half placed: 0.5 of the way to silence, on the right.
    EXPECT_NEAR(mix[2 * 100], 0.5f, 1e-5);
    // The flat half adds 0.5 to both ears and the placed half adds 0.25 to the right one, 0.75
    // together.
    EXPECT_NEAR(mix[2 * 100 + 1], 0.5f + 0.5f * 0.5f, 1e-5);
}

TEST_F(MixTest, PauseDelayStopAndOneShots)
{
    auto clip = Level(0.5f);
    AudioSource* s = Source(clip);
    s->PlayDelayed(0.025f); // 1200 output frames after the start of frame 1
    Run(5);
    // Frames with index 5 to 9 pass in silence and do not advance the playing position.
    s->Pause();
    EXPECT_TRUE(s->IsPaused());
    Run(5);
    s->UnPause();
    // 0.1 s is 4800 output frames, so the one-shot fills the engine frames with index 10 to 15.
    // Its level is 0.25 * 0.5 = 0.125.
    s->PlayOneShot(Level(0.25f, 0.1), 0.5f);
    Run(5);
    // 2800 frames before the pause and 4000 since.
    EXPECT_NEAR(s->Time(), 6800.0f / 48000.0f, 1e-6);
    // Stop ends the source's own clip but not the one-shot it started, which has one more frame to
    // play.
    s->Stop();
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(Audio::PlayingVoiceCount(), 1); // the one-shot goes on
    Run(5);
    EXPECT_EQ(Audio::PlayingVoiceCount(), 0);
    const auto mix = Mix();
    // The delay is exact to the output frame: silence at 1199 and the full level at 1200.
    EXPECT_EQ(mix[2 * 1199], 0.0f);
    EXPECT_EQ(mix[2 * 1200], 0.5f);
    EXPECT_EQ(mix[2 * (5 * PER_FRAME + 10)], 0.0f); // paused
    // Resumed clip and one-shot together. One check for each later stage follows: the one-shot
    // alone at index 15, then silence at 16.
    EXPECT_EQ(mix[2 * (10 * PER_FRAME + 10)], 0.5f + 0.125f);
    EXPECT_EQ(mix[2 * (15 * PER_FRAME + 10)], 0.125f);
    EXPECT_EQ(mix[2 * (16 * PER_FRAME + 10)], 0.0f);
}

TEST_F(MixTest, StreamedOggPlaysInFullInBoundedMemory)
{
    // 30 s of mono Vorbis, in a bundle read in place: it streams.
    const auto encoded = audiotest::EncodeOgg(Sine(330.0, 30.0, 48000, 0.4f), 48000, 1, SF_FORMAT_VORBIS);
    ASSERT_FALSE(encoded.empty());
    const auto oggPath = audiotest::TempPath("music.ogg");
    {
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before it is decoded below.
        std::ofstream(oggPath, std::ios::binary).write(reinterpret_cast<const char*>(encoded.data()), std::streamsize(encoded.size()));
    }
    const auto reference = audiotest::DecodeFile(oggPath);
    std::filesystem::remove(oggPath);
    ASSERT_EQ(reference.size(), 30u * 48000);
    AssetBundleWriter writer;
    writer.AddAsset("music", AssetKind::Audio, encoded);
    const auto bundlePath = audiotest::TempPath("music.bundle");
    writer.WriteFile(bundlePath);
    auto bundle = AssetBundle::OpenFile(bundlePath);
    auto clip = std::dynamic_pointer_cast<AudioClip>(bundle->Load("music", AssetType::AudioClip));
    ASSERT_TRUE(clip);
    ASSERT_TRUE(clip->IsStreamed());
    // A streamed clip holds no decoded samples; they are produced while it plays.
    EXPECT_TRUE(clip->Data().empty());

    AudioSource* s = Source(clip);
    s->group = Audio::MUSIC;
    // Measured after the reference and the clip exist, so that only what playing adds counts as
    // growth.
    const std::size_t heapBefore = mallinfo2().uordblks;
    std::size_t heapPeak = heapBefore;
    // Drops the peak left by earlier streams, so the figure below belongs to this playback.
    detail::ClipStream::ResetPeak();
    s->Play();
    int frames = 0;
    // The limit of 2000 frames ends the loop should the source never stop.
    while (s->IsPlaying() && frames < 2000) {
        Run(1);
        ++frames;
        heapPeak = std::max(heapPeak, std::size_t(mallinfo2().uordblks));
    }
    // 30 s at 60 frames a second. The source must report its end right after the last frame that
    // holds sound.
    EXPECT_EQ(frames, 1800);
    const std::size_t decodedBytes = reference.size() * sizeof(float);
    const std::size_t streamPeak = detail::ClipStream::PeakBufferedBytes();
    // The peak started out equal to heapBefore and only grows, so this unsigned difference cannot
    // wrap.
    const std::size_t heapGrowth = heapPeak - heapBefore;
    RecordProperty("decoded_bytes", std::to_string(decodedBytes));
    RecordProperty("stream_peak_bytes", std::to_string(streamPeak));
    RecordProperty("heap_growth_bytes", std::to_string(heapGrowth));
    std::printf("figure audio_stream_30s_decoded %zu bytes, stream buffers at most %zu bytes, heap grew by at most %zu bytes\n",
                decodedBytes, streamPeak, heapGrowth);
    // 1,440,000 samples of 4 bytes are 5,760,000 bytes decoded, so the stream buffers must stay
    // under 288,000 bytes and the heap growth under 576,000.
    EXPECT_LT(streamPeak, decodedBytes / 20);
    // The heap figure is only the allocator's own where no sanitizer replaces it.
    if (heapBefore != 0) {
        EXPECT_LT(heapGrowth, decodedBytes / 10);
    }
    const auto mix = Mix();
    ASSERT_GE(mix.size(), 2 * reference.size());
    // Equality is exact, since rate, pitch and volumes leave the samples unchanged. A frame lost
    // or repeated where one buffer follows another would shift all that come after.
    for (std::size_t i = 0; i < reference.size(); ++i)
        ASSERT_EQ(mix[2 * i], reference[i]) << i;
    for (std::size_t i = reference.size(); i < mix.size() / 2; ++i)
        ASSERT_EQ(mix[2 * i], 0.0f) << i;
    // The clip streams from the bundle file, so the file must stay until playing is over.
    std::filesystem::remove(bundlePath);
}

TEST_F(MixTest, ATemplateHoldsASourceWithItsClip)
{
    audiotest::Wav level;
    level.data = std::vector<std::int16_t>(48000, 16384); // 0.5
    AssetBundleWriter typed;
    typed.AddAsset("theme", AssetKind::Audio, level.Bytes());
    // The template refers to its clip by asset name, so "theme" must be in the same bundle. It
    // does not mention playing on awake, so the start seen below comes from the component's
    // default.
    const std::string text = R"({"name": "Music", "components": [{"type": "AudioSource", "fields":
        {"clip": "theme", "loop": true, "group": "music", "volume": 0.5}}]})";
    typed.AddAsset("Music", AssetKind::Template, std::vector<std::uint8_t>(text.begin(), text.end()));
    auto bundle = AssetBundle::LoadFromMemory(typed.Write(), "sounds");
    auto music = std::dynamic_pointer_cast<Template>(bundle->Load("Music", AssetType::Template));
    ASSERT_TRUE(music);
    // Two silent frames come first, which lets the checks at the end pin the start to an exact
    // output frame.
    Run(2);
    auto* source = music->Instantiate()->GetComponent<AudioSource>();
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->Clip());
    EXPECT_EQ(source->Clip()->Name(), "theme");
    EXPECT_TRUE(source->IsPlaying()); // played as it was enabled
    EXPECT_EQ(source->group, Audio::MUSIC);
    Run(2);
    const auto mix = Mix();
    // The last output frame before the template is instantiated is silent, and the very next one
    // already has the clip's 0.5 times the volume of 0.5.
    EXPECT_EQ(mix[2 * (2 * PER_FRAME - 1)], 0.0f);
    EXPECT_EQ(mix[2 * (2 * PER_FRAME)], 0.25f);
}
