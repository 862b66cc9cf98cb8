// What the effects, mirrors, shadows and the share picture draw, against
// stored pictures (tests/render/data).
#include "RenderFixture.h"

#include "engine/core/Random.h"
#include "engine/render/Projector.h"
#include "render/EffectShaders.h"
#include "render/Mirrors.h"
#include "render/ScreenEffects.h"
#include "render/ShareCamera.h"
#include "render/Shadows.h"

using namespace Engine;
using namespace KWFramework;

namespace {

// Every test here sets the screen size, builds its scene in code, and ends by comparing what was
// drawn with a stored picture. PatternScene serves the effects that rework the finished image and
// brings its own camera. BoxScene holds lit solids but no camera, so the tests that use it must
// make one. Random or measured values are pinned to fixed ones before the comparison, or the
// pictures would not repeat.
class EffectPictureTest : public RenderTest {
protected:
    // The test pattern on a quad filling an orthographic camera's view.
    Camera* PatternScene(int width, int height)
    {
        // Pitched 90 degrees at height 10, the camera looks straight down on the quad lying at the
        // origin.
        Camera* camera = MakeCamera("Main", {0, 10, 0}, {90, 0, 0});
        camera->orthographic = true;
        camera->orthographicSize = 5.0f;
        SceneObject* quad = Plane("Pattern", {0, 0, 0}, {1, 1, 1, 1}, "Unlit/Texture");
        // Only x is scaled, by the aspect ratio: 288 x 512 gives 0.5625. The other extent keeps
        // matching the fixed orthographic size, so the quad fills the view at any screen shape.
        quad->GetTransform().SetLocalScale({float(width) / float(height), 1, 1});
        // At half the screen size (144 x 256 for 288 x 512) one texel covers a block of 2 x 2
        // screen pixels.
        quad->GetComponent<MeshRenderer>()->SharedMaterial()->SetTexture("_MainTex", TestPattern(width / 2, height / 2));
        return camera;
    }
    // A lit floor, a red box on it and a blue one behind, seen from above
    // and in front.
    void BoxScene()
    {
        Plane("Ground", {0, 0, 0}, {0.8f, 0.8f, 0.75f, 1});
        // The centre lies at half the scaled height, 1.5 / 2 = 0.75, so the box rests on the
        // floor.
        Cube("Red", {0, 0.75f, 0}, {0.9f, 0.2f, 0.15f, 1})->GetTransform().SetLocalScale({1.5f, 1.5f, 1.5f});
        Cube("Blue", {2.5f, 0.5f, 2.0f}, {0.2f, 0.35f, 0.9f, 1});
        SceneObject* sun = SceneObject::Create("Sun");
        sun->GetTransform().SetEulerAngles({50, -30, 0});
        sun->AddComponent<Light>();
    }
};

TEST_F(EffectPictureTest, RapidBlur)
{
    // GTEST_SKIP returns from the function it stands in, so this check has to be repeated in each
    // test body and come before the scene is built.
    if (!UseScreen(288, 512))
        GTEST_SKIP();
    Camera* camera = PatternScene(288, 512);
    auto* blur = camera->GetSceneObject().AddComponent<RapidBlurEffect>();
    ASSERT_TRUE(blur->Enabled());
    blur->BlurSize = 2.0f;
    ExpectScreen("rapid_blur");
    // At 0 the image passes through untouched.
    blur->BlurSize = 0.0f;
    Graphics::RenderFrame();
    auto through = Screen::Capture();
    // The same scene without the effect is the reference. Both images come from one run, so they
    // can be compared pixel for pixel with no stored picture.
    camera->GetSceneObject().GetComponent<RapidBlurEffect>()->SetEnabled(false);
    Graphics::RenderFrame();
    auto plain = Screen::Capture();
    EXPECT_EQ(through->Pixels(), plain->Pixels());
}

TEST_F(EffectPictureTest, MotionBlur)
{
    if (!UseScreen(256, 256))
        GTEST_SKIP();
    Camera* camera = PatternScene(256, 256);
    auto* blur = camera->GetSceneObject().AddComponent<MotionBlurEffects>();
    Frames(1);
    EXPECT_FALSE(blur->startBlur); // off until the game camera switches it on
    blur->startBlur = true;
    blur->Intensity = 0.3f;
    blur->OffsetX = 0.4f;
    ExpectScreen("motion_blur");
}

TEST_F(EffectPictureTest, OldFilm)
{
    if (!UseScreen(256, 256))
        GTEST_SKIP();
    Camera* camera = PatternScene(256, 256);
    auto* film = camera->GetSceneObject().AddComponent<OldMoviesEffect>();
    film->material = std::make_shared<Material>(EffectShaders::Find("Hidden/OldMovies"));
    // With both ends equal, a value drawn from the range can only be 0.6, which keeps the picture
    // repeatable; the check after the first frame confirms it.
    film->range = {0.6f, 0.6f};
    Frames(1);
    EXPECT_FLOAT_EQ(film->randomValue, 0.6f);
    ExpectScreen("old_film");
}

TEST_F(EffectPictureTest, MirrorReflection)
{
    if (!UseScreen(256, 256))
        GTEST_SKIP();
    SceneObject* floor = Plane("Mirror", {0, 0, 0}, {0.5f, 0.5f, 0.55f, 1});
    auto material = std::make_shared<Material>(EffectShaders::Find("Custom/MirrorSurface"));
    material->SetColor("_Color", {0.45f, 0.45f, 0.5f, 1});
    floor->GetComponent<MeshRenderer>()->SetSharedMaterial(material);
    floor->AddComponent<MirrorReflection>()->m_TextureSize = 256;
    Cube("Red", {0, 1.2f, 0}, {0.9f, 0.2f, 0.15f, 1})->GetTransform().SetEulerAngles({0, 30, 0});
    // Its centre is 1 below the floor, so even its top stays under the mirror plane. A reflection
    // that failed to cut at that plane would show green.
    Cube("Sunk", {2, -1.0f, 1}, {0.1f, 0.9f, 0.1f, 1}); // below the mirror: never in the reflection
    SceneObject* sun = SceneObject::Create("Sun");
    sun->GetTransform().SetEulerAngles({50, -30, 0});
    sun->AddComponent<Light>();
    MakeCamera("Main", {0, 3.5f, -7}, {22, 0, 0});
    ExpectScreen("mirror_reflection");
}

TEST_F(EffectPictureTest, ProjectedShadow)
{
    if (!UseScreen(256, 256))
        GTEST_SKIP();
    BoxScene();
    // The shadow camera draws the casters (layer 8) from above the sun side;
    // its projector throws them onto everything else.
    for (const char* name : {"Red", "Blue"})
        SceneObject::Find(name)->SetLayer(8);
    Camera* shadowCamera = MakeCamera("ShadowCam", {-3, 8, -3}, {60, 45, 0}, false);
    shadowCamera->cullingMask = 1 << 8;
    // Alpha stays 0 wherever no caster is drawn, which tells empty texels from shadowed ones.
    shadowCamera->backgroundColor = {0, 0, 0, 0};
    shadowCamera->depth = -1;
    shadowCamera->fieldOfView = 40;
    SceneObject* child = SceneObject::Create("Projector");
    child->GetTransform().SetParent(&shadowCamera->GetTransform(), false);
    auto* projector = child->AddComponent<Projector>();
    // The projector shares the shadow camera's pose as its child, so the angle must equal the
    // camera's 40 as well. With another angle the shadows would be thrown at a different size from
    // the one they were taken at.
    projector->fieldOfView = 40;
    // This is the same bit as the camera's culling mask: the boxes cast the shadow but do not
    // receive it.
    projector->ignoreLayers = 1 << 8;
    projector->material = std::make_shared<Material>(EffectShaders::Find("Custom/ProjectedShadow"));
    shadowCamera->GetSceneObject().AddComponent<ShadowMapCamera>();
    MakeCamera("Main", {0, 5, -8}, {30, 0, 0});
    Frames(1);
    ExpectScreen("projected_shadow");
}

TEST_F(EffectPictureTest, BlobShadow)
{
    if (!UseScreen(256, 256))
        GTEST_SKIP();
    Plane("Ground", {0, 0, 0}, {0.8f, 0.8f, 0.75f, 1});
    SceneObject* hero = SceneObject::Create("Hero");
    SceneObject* view = Cube("View", {0, 0, 0}, {0.9f, 0.2f, 0.15f, 1});
    view->GetTransform().SetParent(&hero->GetTransform(), false);
    // The height is given to the child while the hero stays at 0, so the blob's size has to follow
    // the view. Here 1.5 of 3 turns the ground size 0.3 into 0.15.
    view->GetTransform().SetLocalPosition({0, 1.5f, 0});
    // A soft round blob, a tenth of the plane across at full size.
    std::vector<Color32> pixels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // 15.5 is the midpoint of the indices 0 to 31, which keeps the blob symmetric.
            const float d = std::hypot(float(x) - 15.5f, float(y) - 15.5f) / 16.0f;
            // Next to the centre d is about 0.04 and alpha 191. In a corner d is about 1.37, and
            // the clamp turns the negative result into 0; converting a negative float to an
            // unsigned byte would be undefined.
            pixels.push_back(Color32(0, 0, 0, std::uint8_t(std::clamp(1.0f - d, 0.0f, 1.0f) * 200.0f)));
        }
    auto blobTexture = std::make_shared<Texture>("blob", 32, 32, std::move(pixels));
    SceneObject* blob = Plane("Blob", {0, 0, 0}, {1, 1, 1, 1}, "Unlit/Transparent");
    blob->GetComponent<MeshRenderer>()->SharedMaterial()->SetTexture("_MainTex", blobTexture);
    auto* shadow = hero->AddComponent<KWShadow>();
    shadow->SetShadow(blob, 0.3f);
    SceneObject* sun = SceneObject::Create("Sun");
    sun->GetTransform().SetEulerAngles({50, -30, 0});
    sun->AddComponent<Light>();
    MakeCamera("Main", {0, 4, -6}, {30, 0, 0});
    Frames(1);
    // Half the height of 3: half the ground size.
    EXPECT_NEAR(blob->GetTransform().LocalScale().x, 0.15f, 1e-5f);
    ExpectScreen("blob_shadow");
}

TEST_F(EffectPictureTest, FrameRateReadOut)
{
    if (!UseScreen(256, 160))
        GTEST_SKIP();
    MakeCamera("Main", {0, 0, -5}, {0, 0, 0});
    auto* fps = SceneObject::Create("Fps")->AddComponent<ShowFps>();
    Frames(1);
    // Fixed figures, so the picture does not depend on the machine.
    ShowFps::str = "60.00";
    // The figures are set after the component's first frame, so nothing it fills in while starting
    // can replace them.
    fps->mem = 3712;
    fps->proCount = 8;
    fps->cpuType = "ARMv8 Processor rev 4";
    Frames(1);
    ExpectScreen("fps_readout");
    // The text is static and outlives the component, so it is cleared here to keep it from
    // reaching a later test.
    ShowFps::str.clear();
}

TEST_F(EffectPictureTest, SharePicture)
{
    if (!UseScreen(128, 128))
        GTEST_SKIP();
    BoxScene();
    Camera* capture = MakeCamera("Capture", {0, 4, -7}, {25, 0, 0}, false);
    // The camera is switched off so that it does not draw in the ordinary frames; its picture is
    // asked for through ShotCamera.
    capture->SetEnabled(false);
    auto* share = SceneObject::Create("Share")->AddComponent<ShareCamera>();
    share->camera = capture;
    // Builds a checkerboard of 8-pixel squares, starting with alpha 100 at the top of the data and
    // alternating with the full colour. A 160 x 64 mark has 20 x 8 squares, and the translucent
    // ones make the blending visible in the picture.
    auto mark = [](int w, int h, Color32 c) {
        std::vector<Color32> px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px.push_back((x / 8 + y / 8) % 2 ? c : Color32(c.r, c.g, c.b, 100));
        return std::make_shared<Texture>("mark", w, h, std::move(px));
    };
    share->markTexture = mark(160, 64, {255, 255, 255, 255});
    share->markTexture2 = mark(96, 96, {255, 200, 0, 255});
    Frames(1);
    // An assertion rather than an expectation, because the next lines dereference the target.
    ASSERT_TRUE(share->rt);
    EXPECT_EQ(share->rt->Depth(), 24);
    EXPECT_EQ(share->rt->Name(), "rt" + std::to_string(share->InstanceId()));
    auto picture = share->ShotCamera();
    ASSERT_TRUE(picture);
    // The shot keeps its own size of 1152 x 2048, although the screen is only 128 x 128.
    EXPECT_EQ(picture->Width(), 1152);
    EXPECT_EQ(picture->Height(), 2048);
    ExpectPicture("share_picture", *picture);
}

} // namespace
