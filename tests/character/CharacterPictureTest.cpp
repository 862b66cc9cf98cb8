// The dressed character drawn: skinned, merged from its parts, and with the
// outline pass of its toon shader.
#include "CharacterFixture.h"

#include "PictureCompare.h"
#include "engine/render/Camera.h"
#include "engine/render/Device.h"

#include <cstdlib>

using namespace Engine;
using namespace KWFramework;
using namespace CharacterFixture;

namespace {

namespace fs = std::filesystem;

class CharacterPicture : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        RenderSettings::Reset();
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        RenderSettings::Reset();
    }
    // Skips the test on a machine without an EGL device.
    bool UseScreen(int width, int height)
    {
        static bool tried = false;
        static std::string why;
        if (!tried) {
            tried = true;
            if (auto device = GraphicsDevice::CreateHeadless(width, height, why))
                GraphicsDevice::SetCurrent(std::move(device));
        }
        if (GraphicsDevice::Current().IsNull()) {
            if (std::getenv("KW_REQUIRE_GPU"))
                ADD_FAILURE() << "no EGL device: " << why;
            return false;
        }
        Screen::SetResolution(width, height);
        GraphicsDevice::Current().SetScreenSize(width, height);
        return true;
    }
    std::shared_ptr<Texture> Shoot(const std::string& name)
    {
        Graphics::RenderFrame();
        auto shot = Screen::Capture();
        if (!shot) {
            ADD_FAILURE() << "the screen could not be read";
            return nullptr;
        }
        const std::string why =
            KWTest::ComparePicture(name, *shot, fs::path(KW_SOURCE_DIR) / "tests/character/data" / (name + ".png"),
                                   fs::path(KW_BINARY_DIR) / "picture-failures");
        if (!why.empty())
            ADD_FAILURE() << why;
        return shot;
    }
};

TEST_F(CharacterPicture, DressedPosedCharacterAndItsOutline)
{
    if (!UseScreen(96, 128))
        return;
    SceneObject* eye = SceneObject::Create("camera");
    eye->GetTransform().SetPosition({0, 1.55f, -3.2f});
    Camera* camera = eye->AddComponent<Camera>();
    camera->backgroundColor = {0.85f, 0.9f, 0.95f, 1};
    camera->fieldOfView = 45.0f;
    SceneObject* sun = SceneObject::Create("sun");
    sun->AddComponent<Light>();
    sun->GetTransform().SetRotation(Euler(30, 30, 0));

    Character c = MakeCharacter();
    c.skin->SetFloat("_OutlineWidth", 0.04f);
    c.character->Init();
    Part dress = MakePart("dress", {{"Ribbon", "Spine", {0.3f, 0, 0}}, {"Ribbon1", "Ribbon", {0.25f, -0.1f, 0}}},
                          {"Hips", "Ribbon1", "Spine", "Ribbon"}, {0.3f, 0.45f, 0.95f, 1}, {}, 0.12f);
    dress.material->SetFloat("_OutlineWidth", 0.04f);
    c.character->AddPart("dress", GCharacterPart::DRESS, 0, dress.object);
    dress.object->SetActive(false);
    c.character->Combine();
    // Posed after the merge: the merged mesh follows the character's bones,
    // the ribbon copies included.
    c.object->GetTransform().SetRotation(Euler(0, 30, 0));
    c.bones["Spine"]->SetLocalRotation(Euler(0, 0, 18));
    c.bones["Head"]->SetLocalRotation(Euler(0, 0, -25));
    c.character->FindBone("Ribbon")->SetLocalRotation(Euler(0, 0, -35));

    auto plain = Shoot("character_plain");
    c.character->SetOutLineShader();
    auto outlined = Shoot("character_outline");
    ASSERT_TRUE(plain && outlined);
    // The outline is a rim outside the figure: pixels that were background
    // are now the outline colour; inside the figure only the edges where one
    // box passes in front of another change.
    const Color32 background = plain->GetPixel(2, 2);
    int rim = 0, changedInside = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 96; ++x) {
            const Color32 a = plain->GetPixel(x, y), b = outlined->GetPixel(x, y);
            if (a == background && b.r < 60 && b.g < 60 && b.b < 60)
                ++rim;
            if (a != background && (std::abs(int(a.r) - int(b.r)) > 8 || std::abs(int(a.b) - int(b.b)) > 8))
                ++changedInside;
        }
    EXPECT_GT(rim, 150);
    EXPECT_LT(changedInside, rim);

    // The ribbon moved with its copied bones: turning it back changes the
    // picture where it hangs.
    c.character->SetNormalShader();
    c.character->FindBone("Ribbon")->SetLocalRotation(Euler(0, 0, 0));
    Graphics::RenderFrame();
    auto moved = Screen::Capture();
    int differ = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 96; ++x)
            differ += moved->GetPixel(x, y) != plain->GetPixel(x, y);
    EXPECT_GT(differ, 30);
}

} // namespace
