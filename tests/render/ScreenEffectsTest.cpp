// The effects' numbers: the blur's working size and strength animation, the
// old film's flicker, the flash's half-cycles, speed lines, texture
// scrolling, fog and the frame-rate read-out.
#include "RenderFixture.h"

#include "engine/core/Random.h"
#include "engine/render/ScreenText.h"
#include "engine/runtime/Time.h"
#include "render/EffectShaders.h"
#include "render/ScreenEffects.h"

#include <gmock/gmock.h>

using namespace Engine;
using namespace KWFramework;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

class ScreenEffectsTest : public RenderTest {};

// The expected rate is the screen height over 512, and the working size is the screen divided by
// that rate: 1920 / 512 = 3.75 and 1080 / 3.75 = 288. For 1920 x 1080 the width comes to about
// 910.2 and is expected as a whole 910. A screen lower than 512 rows is scaled up, so 256 x 256
// works at 512 x 512.
TEST_F(ScreenEffectsTest, BlurWorksAt512RowsWhateverTheScreen)
{
    struct Case {
        int width, height;
        float rate;
        int w, h;
    };
    for (const Case c : {Case{1080, 1920, 3.75f, 288, 512}, Case{720, 1280, 2.5f, 288, 512}, Case{1920, 1080, 2.109375f, 910, 512},
                         Case{256, 256, 0.5f, 512, 512}}) {
        SCOPED_TRACE(c.height);
        FrameLoop::Reset();
        // The resolution has to be set before the component is added, because its rate is checked
        // straight afterwards with no frame in between.
        Screen::SetResolution(c.width, c.height);
        auto* blur = SceneObject::Create("Camera")->AddComponent<RapidBlurEffect>();
        EXPECT_FLOAT_EQ(blur->rate, c.rate);
        EXPECT_EQ(blur->WorkingSize(c.width, c.height), Vector2(float(c.w), float(c.h)));
    }
}

// The arguments are start, target and duration. Going from 0 to 2 in 0.5 s, the size is 1 after
// 0.25 s. At half time scale the next 0.25 s count as 0.125 s and add 0.5, giving 1.5.
TEST_F(ScreenEffectsTest, BlurSizeAnimationReachesItsTargetInGameTime)
{
    auto* blur = SceneObject::Create("Camera")->AddComponent<RapidBlurEffect>();
    blur->AnimSetBlurSize(0.0f, 2.0f, 0.5f);
    EXPECT_EQ(blur->BlurSize, 0.0f); // the clock starts at 0 on the first frame
    Frames(10, 0.025);               // 0.25 s
    EXPECT_NEAR(blur->BlurSize, 1.0f, 1e-4f);
    Time::SetTimeScale(0.5f);
    Frames(10, 0.025); // half as fast in game time
    EXPECT_NEAR(blur->BlurSize, 1.5f, 1e-4f);
    Time::SetTimeScale(1.0f);
    // Five frames would cover the 0.125 s that are left; the extra ones show that the size stops
    // exactly at the target.
    Frames(11, 0.025);
    EXPECT_EQ(blur->BlurSize, 2.0f);
    // A new animation replaces the running one; time 0 sets the target at once.
    blur->AnimSetBlurSize(2.0f, 0.0f, 10.0f);
    // The start value 3 is never seen with a zero duration. Had the 10 s animation kept running,
    // the size would move away from 0.25 in the frames below.
    blur->AnimSetBlurSize(3.0f, 0.25f, 0.0f);
    EXPECT_EQ(blur->BlurSize, 0.25f);
    Frames(3);
    EXPECT_EQ(blur->BlurSize, 0.25f);
}

TEST_F(ScreenEffectsTest, EffectsWithoutADeviceSwitchThemselvesOffAndSaySo)
{
    // The device belongs to the whole program, so whether this test can run depends on whether an
    // earlier one got a device from UseScreen.
    if (!GraphicsDevice::Current().IsNull())
        GTEST_SKIP() << "a picture test of this program made the device already";
    SceneObject* o = SceneObject::Create("Camera");
    auto* blur = o->AddComponent<RapidBlurEffect>();
    EXPECT_FALSE(blur->Enabled());
    auto* film = o->AddComponent<OldMoviesEffect>();
    EXPECT_FALSE(film->CheckSupport());
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "This platform does not support image effects or render textures."));
}

// The fixed seed makes the run repeatable. Besides staying inside the range, the values must come
// close to both of its ends, so a flicker that hardly moves fails as well.
TEST_F(ScreenEffectsTest, OldFilmFlickersWithinItsRangeEachPhysicsStepAndIsLeftNeutral)
{
    auto material = std::make_shared<Material>(EffectShaders::Find("Hidden/OldMovies"));
    SceneObject* o = SceneObject::Create("Camera");
    auto* film = o->AddComponent<OldMoviesEffect>();
    film->material = material;
    film->range = {0.25f, 0.75f};
    Random::InitState(5);
    float lowest = 1.0f, highest = 0.0f, last = film->randomValue;
    int changes = 0;
    for (int i = 0; i < 200; ++i) {
        Frames(1, 0.02); // one physics step a frame
        lowest = std::min(lowest, film->randomValue);
        highest = std::max(highest, film->randomValue);
        // The comparison adds 1 when the value differs from the previous frame's; the limit of 190
        // in 200 leaves room for a few repeats.
        changes += film->randomValue != last;
        last = film->randomValue;
    }
    EXPECT_GE(lowest, 0.25f);
    EXPECT_LE(highest, 0.75f);
    EXPECT_LT(lowest, 0.3f);
    EXPECT_GT(highest, 0.7f);
    EXPECT_GT(changes, 190);
    material->SetFloat("_RandomValue", 0.5f);
    // The test holds its own pointer to the material, so it can still read what the destroyed
    // effect left there.
    DestroyImmediate(o);
    EXPECT_EQ(material->GetFloat("_RandomValue"), 0.0f);
}

// Gives each flash test a character whose rim material is in place before the flash component is
// added, then runs one frame so that the component has set itself up. Rim and Width read the
// material the flash works on, not the shared one, and need that set-up to have succeeded.
class FlashTest : public ScreenEffectsTest {
protected:
    void SetUp() override
    {
        ScreenEffectsTest::SetUp();
        character = SceneObject::Create("Hero");
        auto* renderer = character->AddComponent<SkinnedMeshRenderer>();
        shared = std::make_shared<Material>(EffectShaders::Find("Character/RimLight"));
        shared->SetColor("_RimColor", {0.2f, 0.2f, 0.2f, 1});
        renderer->SetSharedMaterial(shared);
        flash = character->AddComponent<KWColorFlash>();
        Frames(1);
    }
    Color Rim() const { return flash->m_materail->GetColor("_RimColor"); }
    float Width() const { return flash->m_materail->GetFloat("_RimWidth"); }

    SceneObject* character = nullptr;
    std::shared_ptr<Material> shared;
    KWColorFlash* flash = nullptr;
};

// A flash counts as two half-cycles, the flash look and then the normal look, so one pending flash
// reads as 2. With frames of 0.02 s, the first three show the flash look and the fourth is back to
// normal.
TEST_F(FlashTest, OneFlashShowsTheFlashLookForDeltaThenTheNormalOneOnTheRenderersOwnMaterial)
{
    // Fatal on purpose: the lines below dereference the flash's material.
    ASSERT_TRUE(flash->Enabled());
    EXPECT_NE(flash->m_materail, shared);
    EXPECT_FLOAT_EQ(flash->m_srcWidth, 0.2f); // the shader's default
    flash->setFlashColor({1, 0, 0, 1});
    flash->addFlash();
    flash->addFlash(); // the defaults allow one pending flash
    EXPECT_EQ(flash->m_curCycle, 2.0f);
    Frames(1, 0.02); // first frame after addFlash: the flash look
    EXPECT_EQ(Rim(), Color(1, 0, 0, 1));
    EXPECT_FLOAT_EQ(Width(), 0.7f);
    Frames(2, 0.02); // 0.04 s of the 0.06 s half-flash
    EXPECT_EQ(Rim(), Color(1, 0, 0, 1));
    Frames(1, 0.02);
    EXPECT_EQ(Rim(), Color(0.2f, 0.2f, 0.2f, 1));
    EXPECT_FLOAT_EQ(Width(), 0.2f);
    Frames(10, 0.02);
    EXPECT_EQ(flash->m_curCycle, 0.0f);
    EXPECT_EQ(Rim(), Color(0.2f, 0.2f, 0.2f, 1));
    EXPECT_EQ(shared->GetColor("_RimColor"), Color(0.2f, 0.2f, 0.2f, 1)); // the shared one untouched
    // With two flashes allowed, two calls queue four half-flashes.
    flash->maxCycle = 2;
    flash->addFlash();
    flash->addFlash();
    // The third call exceeds the limit of two flashes and adds nothing: 2 flashes x 2 halves = 4.
    flash->addFlash();
    EXPECT_EQ(flash->m_curCycle, 4.0f);
}

// Covers two separate causes: a renderer whose material lacks the rim property, and an object with
// no skinned renderer at all. The results are read after one frame has run.
TEST_F(ScreenEffectsTest, FlashWithoutARimMaterialSwitchesOffWithAWarning)
{
    SceneObject* plain = SceneObject::Create("Crate");
    plain->AddComponent<SkinnedMeshRenderer>()->SetSharedMaterial(std::make_shared<Material>(Shader::Find("Unlit/Color")));
    auto* a = plain->AddComponent<KWColorFlash>();
    auto* b = SceneObject::Create("Empty")->AddComponent<KWColorFlash>();
    Frames(1);
    EXPECT_FALSE(a->Enabled());
    EXPECT_FALSE(b->Enabled());
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "has no _RimColor"));
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "there is no skinned mesh renderer"));
}

// The period must be exceeded, not just reached: five frames make 0.1 s and leave the scale at 1,
// the sixth makes 0.12 s and flips x to -1.
TEST_F(ScreenEffectsTest, SpeedLinesMirrorEveryPeriodAndTexturesScrollByAStepAFrame)
{
    SceneObject* lines = SceneObject::Create("Lines");
    lines->AddComponent<SpeedLine>();
    Frames(5, 0.02); // 0.1 s is not past the period
    EXPECT_EQ(lines->GetTransform().LocalScale().x, 1.0f);
    Frames(1, 0.02);
    EXPECT_EQ(lines->GetTransform().LocalScale().x, -1.0f);

    SceneObject* water = Cube("Water", {0, 0, 0}, {1, 1, 1, 1}, "Unlit/Texture");
    auto* uv = water->AddComponent<UVAnim>();
    uv->xSpeed = 0.01f;
    // The step is per frame, not per second: 100 x 0.01 = 1. The offset is expected to be 1 and
    // not to wrap back to 0.
    Frames(100);
    EXPECT_NEAR(uv->offset.x, 1.0f, 1e-4f); // one texture width in 100 frames
    auto* renderer = water->GetComponent<MeshRenderer>();
    EXPECT_NEAR(renderer->Materials()[0]->GetTextureOffset(Shader::PropertyToID("_MainTex")).x, uv->offset.x, 1e-6f);
    // A material index the renderer does not have leaves it alone.
    auto* none = Cube("Other", {0, 0, 0}, {1, 1, 1, 1})->AddComponent<UVAnim>();
    none->matIndex = 3;
    none->xSpeed = 0.5f;
    Frames(2);
    EXPECT_FALSE(none->mat);
}

TEST_F(ScreenEffectsTest, FogHoldsWhileTheSettingExistsAndGoesWhenItIsDestroyed)
{
    SceneObject* scene = SceneObject::Create("FogScene");
    auto* fog = scene->AddComponent<FogSetting>();
    fog->fogMode = FogMode::ExponentialSquared;
    fog->fogEnd = 40;
    Frames(1);
    EXPECT_TRUE(RenderSettings::fog);
    EXPECT_EQ(RenderSettings::fogMode, FogMode::ExponentialSquared);
    EXPECT_EQ(RenderSettings::fogEndDistance, 40.0f);
    // The test never sets a density, so this is the component's default.
    EXPECT_EQ(RenderSettings::fogDensity, 0.015f);
    // Another scene's fog is switched off too: the setting owns the switch.
    SceneObject::Create("Other")->AddComponent<FogSetting>();
    Frames(1);
    DestroyImmediate(scene);
    // Checked before another frame runs, while the second FogSetting still exists: destroying one
    // setting turns fog off regardless of the other.
    EXPECT_FALSE(RenderSettings::fog);
}

TEST_F(ScreenEffectsTest, FrameRateReadOutShowsTheRateOrTheTextAndTheSystem)
{
    auto* fps = SceneObject::Create("Fps")->AddComponent<ShowFps>();
    Frames(1);
    EXPECT_GT(fps->mem, 0);
    EXPECT_GE(fps->proCount, 1);
    EXPECT_FALSE(fps->cpuType.empty());
    EXPECT_THAT(fps->FpsLine(), MatchesRegex("FPS:[0-9]+\\.[0-9][0-9]"));
    EXPECT_EQ(fps->MemLine(), "mem:" + std::to_string(fps->mem) + " pro:" + std::to_string(fps->proCount));
    EXPECT_EQ(fps->CpuLine(), "cpu:" + fps->cpuType);
    // The text is static and would outlive this object, so it is cleared again below; while it is
    // empty, the line shows the number.
    ShowFps::str = "debug";
    EXPECT_EQ(fps->FpsLine(), "FPS:debug");
    ShowFps::str.clear();
    // Rounded to two decimals, not cut off: cutting would give 29.99.
    fps->f_Fps = 29.996f;
    EXPECT_EQ(fps->FpsLine(), "FPS:30.00");
    // Three labels a frame, drawn and forgotten by the frame's rendering.
    ScreenText::Clear();
    // The labels of the earlier frame were cleared just above, so the count of three belongs to
    // this frame alone.
    Frames(1);
    EXPECT_EQ(ScreenText::Pending(), 3u);
    Frames(1); // a frame not drawn drops the last one's
    EXPECT_EQ(ScreenText::Pending(), 3u);
    // Rendering is what empties the list, so this part needs a device and is left out without one.
    if (!GraphicsDevice::Current().IsNull()) {
        Graphics::RenderFrame();
        EXPECT_EQ(ScreenText::Pending(), 0u);
    }
}

} // namespace
