// Sound as scripts drive it: a clip made from samples, a source played,
// paused and faded, the groups, and bad arguments refused.
#include "luart/EngineBindings.h"

#include "engine/audio/Audio.h"
#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps what the mixer hands over.
class Capture : public Engine::AudioOutput {
public:
    explicit Capture(std::vector<float>& frames) : m_Frames(frames) {}
    const char* Name() const override { return "capture"; }
    // The count is in frames of two floats, left and right, so 2 * count values are copied out.
    void Submit(const float* frames, std::int64_t count) override { m_Frames.insert(m_Frames.end(), frames, frames + 2 * count); }

private:
    // Refers to the fixture's vector, which must outlive the output that writes to it.
    std::vector<float>& m_Frames;
};

class AudioBindingTest : public ::testing::Test {
protected:
    // The output is in place before a script can play anything, so the first frame stepped is also
    // the first one captured.
    AudioBindingTest()
    {
        Engine::FrameLoop::Reset();
        Engine::Audio::SetOutput(std::make_unique<Capture>(mix));
        LuaRT::BindEngine(s);
    }
    ~AudioBindingTest() override
    {
        // The state closes first, while the engine objects its scripts refer to are still there.
        // The output is closed in this body too, before the member vector it writes to is
        // destroyed.
        s.Close();
        Engine::FrameLoop::Reset();
        Engine::Audio::CloseOutput();
    }
    // One step of 1/60 s at 48000 Hz mixes 800 frames, which is 1600 floats in the captured mix.
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Engine::FrameLoop::Step(1.0 / 60.0);
    }
    std::vector<float> mix;
    LuaRT::State s;
};

TEST_F(AudioBindingTest, ScriptsPlayPauseAndFade)
{
    // The clip holds one second of a constant 0.5, far more than the four frames played, so each
    // change in the mix comes from the group volume, the pause or the fade. The first frame gives
    // 0.5 * 0.5 = 0.25.
    s.DoString(R"LUA(
      local samples = {}
      for i = 1, 48000 do samples[i] = 0.5 end
      clip = AudioClip.Create("level", 1, 48000, samples)
      assert(clip.length == 1 and clip.channels == 1 and clip.frequency == 48000 and not clip.isStreamed)
      source = SceneObject.Create("speaker"):AddComponent("AudioSource")
      source.clip = clip
      source.group = "voice"
      Audio.SetGroupVolume("voice", 0.5)
      source:Play()
    )LUA");
    Frames(1);
    s.DoString(R"LUA(
      assert(source.isPlaying and math.abs(source.time - 800 / 48000) < 1e-6)
      source:Pause()
      assert(source.isPaused and not source.isPlaying)
    )LUA");
    Frames(1);
    s.DoString("source:UnPause() ; Audio.FadeGroup('voice', 0, 1 / 60)");
    Frames(2);
    EXPECT_TRUE(s.DoString("return Audio.GetGroupVolume('voice') == 0 and Audio.output == 'capture'")[0].As<bool>());
    // Stops the test when the size is wrong, because the checks below index straight into the
    // vector.
    ASSERT_EQ(mix.size(), 2u * 4 * 800);
    EXPECT_FLOAT_EQ(mix[0], 0.25f);
    EXPECT_FLOAT_EQ(mix[2 * 800], 0.0f);                   // paused
    EXPECT_NEAR(mix[2 * (2 * 800 + 399)], 0.125f, 1e-3);   // half way through the fade
    EXPECT_NEAR(mix[2 * (3 * 800 + 799)], 0.0f, 1e-6);     // faded out
}

TEST_F(AudioBindingTest, BadClipsRaiseErrors)
{
    // Eight samples make exactly one frame of eight channels, so the channel count is the only
    // thing wrong with the call.
    const auto error = s.DoString(R"LUA(
      local ok, e = pcall(AudioClip.Create, "bad", 8, 48000, {0, 0, 0, 0, 0, 0, 0, 0})
      return e
    )LUA")[0].As<std::string>();
    EXPECT_NE(error.find("AudioClip.Create: 8 channels: a clip has 1 or 2"), std::string::npos) << error;
}

} // namespace
