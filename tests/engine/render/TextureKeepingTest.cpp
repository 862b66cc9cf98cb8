// Where a texture's pixels live: in memory only for textures scripts may
// read, on the device for every drawn one, and nowhere once unloaded; and
// the import settings a bundle stores for each texture.
#include "PictureTest.h"

#include "engine/assets/AssetBundle.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/scene/SceneObject.h"

#include <cstdio>
#include <unistd.h>

using namespace Engine;

namespace {

std::vector<std::uint8_t> Png(int w, int h, Color32 c)
{
    return Texture("png", w, h, std::vector<Color32>(std::size_t(w * h), c)).EncodeToPNG();
}

class TextureKeeping : public PictureTest {
protected:
    // A quad filling the view, showing the texture.
    void Show(const std::shared_ptr<Texture>& texture)
    {
        SceneObject* cam = SceneObject::Create("Camera");
        cam->GetTransform().SetPosition({0, 0, -5});
        auto* c = cam->AddComponent<Camera>();
        c->orthographic = true;
        c->orthographicSize = 1.0f;
        c->backgroundColor = {0, 0, 0, 1};
        auto mesh = std::make_shared<Mesh>("Quad");
        mesh->vertices = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
        mesh->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        mesh->subMeshes = {{0, 1, 2, 2, 3, 0}};
        mesh->RecalculateBounds();
        SceneObject* o = SceneObject::Create("quad");
        o->AddComponent<MeshFilter>()->sharedMesh = mesh;
        auto material = std::make_shared<Material>(Shader::Find("Unlit/Texture"));
        material->SetTexture("_MainTex", texture);
        o->AddComponent<MeshRenderer>()->SetSharedMaterial(material);
    }
};

TEST_F(TextureKeeping, BundleSettingsAreAppliedAndOldDefaultsKept)
{
    AssetBundleWriter writer;
    writer.AddAsset("ui", AssetKind::Texture, Png(4, 4, {1, 2, 3, 255}));
    writer.AddAsset("plain", AssetKind::Texture, Png(4, 4, {1, 2, 3, 255}));
    TextureSettings ui;
    ui.wrapMode = WrapMode::Clamp;
    ui.filterMode = FilterMode::Point;
    ui.mipmaps = true;
    ui.readable = false;
    writer.SetTextureSettings("ui", ui);
    EXPECT_THROW(writer.SetTextureSettings("missing", ui), BundleError);
    auto bundle = AssetBundle::LoadFromMemory(writer.Write(), "textures");
    auto a = std::dynamic_pointer_cast<Texture>(bundle->Load("ui", AssetType::Texture));
    auto b = std::dynamic_pointer_cast<Texture>(bundle->Load("plain", AssetType::Texture));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->wrapMode, WrapMode::Clamp);
    EXPECT_EQ(a->filterMode, FilterMode::Point);
    EXPECT_TRUE(a->mipmaps);
    EXPECT_FALSE(a->isReadable);
    // Without settings a texture is as bundles of before gave it.
    EXPECT_EQ(b->wrapMode, WrapMode::Repeat);
    EXPECT_EQ(b->filterMode, FilterMode::Bilinear);
    EXPECT_TRUE(b->isReadable);

    // Settings naming no texture, or unknown values, are refused.
    // The settings entry of "ui": texture 0, clamp, point, mipmaps only.
    const std::vector<std::uint8_t> bytes = writer.Write();
    for (std::size_t i = 0; i + 8 <= bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 0 && bytes[i + 3] == 0 && bytes[i + 4] == 1 &&
            bytes[i + 5] == 0 && bytes[i + 6] == 1 && bytes[i + 7] == 0) {
            auto bad = bytes;
            bad[i + 4] = 7; // wrap mode 7
            EXPECT_THROW(AssetBundle::LoadFromMemory(bad, "bad"), BundleError);
            bad = bytes;
            bad[i] = 9; // texture index 9
            EXPECT_THROW(AssetBundle::LoadFromMemory(bad, "bad"), BundleError);
            return;
        }
    ADD_FAILURE() << "the settings entry was not found in the bundle";
}

TEST_F(TextureKeeping, PixelsThatScriptsDoNotReadLiveOnTheDeviceOnly)
{
    if (!UseScreen(16, 16))
        return;
    AssetBundleWriter writer;
    writer.AddAsset("hidden", AssetKind::Texture, Png(4, 4, {255, 0, 0, 255}));
    TextureSettings hidden;
    hidden.readable = false;
    writer.SetTextureSettings("hidden", hidden);
    // Opened in place, the pixels come back from the file; a bundle held in
    // memory keeps the asset's encoded bytes for it.
    const std::string path = ::testing::TempDir() + "/kw-texture-keeping-" + std::to_string(::getpid()) + ".kbundle";
    writer.WriteFile(path);
    auto inPlace = AssetBundle::OpenFile(path, "in place");
    auto fromFile = std::dynamic_pointer_cast<Texture>(inPlace->Load("hidden", AssetType::Texture));
    ASSERT_TRUE(fromFile);
    Show(fromFile);
    Graphics::RenderFrame();
    EXPECT_TRUE(fromFile->PixelsOnDeviceOnly());
    ASSERT_TRUE(fromFile->ReloadPixels());
    EXPECT_EQ(fromFile->Pixels()[0], Color32(255, 0, 0, 255));
    inPlace->Unload(true);
    std::remove(path.c_str());

    auto bundle = AssetBundle::LoadFromMemory(writer.Write(), "textures");
    auto texture = std::dynamic_pointer_cast<Texture>(bundle->Load("hidden", AssetType::Texture));
    ASSERT_TRUE(texture);
    EXPECT_FALSE(texture->Pixels().empty()) << "kept until the device has them";
    bundle->Unload(false); // the texture stays, and can still come back
    Show(texture);
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(8, 8), Color32(255, 0, 0, 255));
    EXPECT_TRUE(texture->PixelsOnDeviceOnly());
    EXPECT_TRUE(texture->Pixels().empty());
    // Reading them is an error, said once.
    EXPECT_EQ(texture->GetPixel(0, 0), Color32(0, 0, 0, 0));
    EXPECT_TRUE(texture->EncodeToPNG().empty());
    EXPECT_EQ(log->Count(LogLevel::Error), 1);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Texture 'hidden' is not readable"));

    // For a new device (a lost context) the pixels come again from the
    // bundle.
    ASSERT_TRUE(texture->ReloadPixels());
    EXPECT_EQ(texture->Pixels().size(), 16u);
    EXPECT_EQ(texture->Pixels()[5], Color32(255, 0, 0, 255));
    texture->DeviceHoldsPixels();
    EXPECT_TRUE(texture->Pixels().empty());

    // Unloaded, it holds nothing anywhere: what still shows it draws white.
    texture->Unload();
    EXPECT_FALSE(texture->GetDeviceCopy().handle);
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(8, 8), Color32(255, 255, 255, 255));
}

TEST_F(TextureKeeping, MipmapLevelsMadeByThePackerAreTheOnesDrawn)
{
    if (!UseScreen(16, 16))
        return;
    // A red 64x64 texture whose stored levels are green: shown four times
    // smaller, it samples level 2, green; the device's own levels would be red.
    AssetBundleWriter writer;
    writer.AddAsset("chain", AssetKind::Texture, Png(64, 64, {255, 0, 0, 255}));
    TextureSettings settings;
    settings.mipmaps = true;
    settings.filterMode = FilterMode::Point;
    writer.SetTextureSettings("chain", settings);
    std::vector<std::vector<std::uint8_t>> levels;
    for (int side = 32; side >= 1; side /= 2)
        levels.push_back(Png(side, side, {0, 255, 0, 255}));
    writer.SetTextureLevels("chain", levels);
    auto bundle = AssetBundle::LoadFromMemory(writer.Write(), "levels");
    ASSERT_EQ(bundle->TextureSettingsTable().front().levels.size(), 6u);
    auto texture = std::dynamic_pointer_cast<Texture>(bundle->Load("chain", AssetType::Texture));
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->MipLevels().size(), 6u);
    EXPECT_EQ(texture->MipLevels()[0].width, 32);
    Show(texture);
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(8, 8), Color32(0, 255, 0, 255));

    // Levels of the wrong size are left to the device, with a warning.
    AssetBundleWriter wrong;
    wrong.AddAsset("chain", AssetKind::Texture, Png(64, 64, {255, 0, 0, 255}));
    wrong.SetTextureSettings("chain", settings);
    wrong.SetTextureLevels("chain", {Png(16, 16, {0, 255, 0, 255})});
    auto odd = AssetBundle::LoadFromMemory(wrong.Write(), "odd");
    auto oddTexture = std::dynamic_pointer_cast<Texture>(odd->Load("chain", AssetType::Texture));
    ASSERT_TRUE(oddTexture);
    EXPECT_TRUE(oddTexture->MipLevels().empty());
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "mipmap level 1 is 16x16, not 32x32"));
    // Levels need mipmaps set.
    settings.mipmaps = false;
    wrong.SetTextureSettings("chain", settings);
    EXPECT_THROW(wrong.SetTextureLevels("chain", {}), BundleError);
}

TEST_F(TextureKeeping, ReadableTexturesKeepTheirPixels)
{
    if (!UseScreen(16, 16))
        return;
    auto texture = std::make_shared<Texture>("made", 2, 2, std::vector<Color32>(4, Color32(0, 0, 255, 255)));
    Show(texture);
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(8, 8), Color32(0, 0, 255, 255));
    EXPECT_EQ(texture->GetPixel(1, 1), Color32(0, 0, 255, 255));
    texture->SetPixel(0, 0, {0, 255, 0, 255});
    EXPECT_FALSE(texture->PixelsOnDeviceOnly());
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

} // namespace
