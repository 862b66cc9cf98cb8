// The packer's bundle step: a game project's bundle folders become bundles
// under the names the manager looks for, with a manifest it installs; a
// project with a fault is refused as a whole.
#include "BundleFixture.h"

#include "engine/assets/Template.h"
#include "framework/boot/AppConst.h"
#include "tools/kwpack/AssetBundles.h"

#include <gmock/gmock.h>

using namespace KWFramework;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Writes small game projects under the fixture's root, packs them with KWPack::BuildAssetBundles
// and checks the outcome from the reading side. The good project goes through the whole path:
// folders are packed into Content(), Manager::Initialize reads the manifest, and async loads bring
// the assets and the dependency back over a few frames. The mipmap test opens its bundle without
// the manager, since only the pixels matter there. The refusal test plants one fault at a time in
// an otherwise good project and expects an error that describes it and no output folder.
class PackBundlesTest : public BundleTest {
protected:
    fs::path Project() const { return root / "bundles"; }
    void Put(const std::string& rel, const std::string& text) { WriteFile(Project() / rel, text); }
    void PutPng(const std::string& rel, int width, int height)
    {
        const auto png = Png(width, height);
        WriteFile(Project() / rel, std::string(png.begin(), png.end()));
    }
    // A project that uses every kind of file.
    void PutGoodProject()
    {
        Put("ui/login/LoginPanel.template.json", R"({"name": "LoginPanel", "children": [{"name": "Title"}]})");
        PutPng("ui/login/icons.png", 8, 8);
        // The two rectangles touch only at the corner (4,4) of the 8x8 image, so a sprite cut from
        // the wrong place shows up in GetRect. Only moon gives a pivot, which the test reads back.
        Put("ui/login/icons.sprites.json", R"([{"name": "star", "x": 0, "y": 0, "width": 4, "height": 4},
            {"name": "moon", "x": 4, "y": 4, "width": 4, "height": 4, "pivot": [0, 1]}])");
        Put("ui/login/icons.texture.json", R"({"filterMode": "point", "mipmaps": true})");
        Put("ui/login/strings.json", R"({"title": "Welcome"})");
        // The folder is called common; the capital C here checks that dependencies are matched
        // without regard to letter case.
        Put("ui/login/bundle.json", R"({"dependencies": ["Common"]})");
        Put("common/readme.txt", "shared");
        // A dot file must be passed over: it is neither packed nor refused as an unknown kind of
        // file.
        Put("common/.hidden", "skipped");
        Put("levels/Arena.scene.json", R"({"objects": [{"name": "Floor"}]})");
    }
    // The file name under which a bundle folder is stored. The name is reduced without regard to
    // letter case, so Stored("UI/Login") and Stored("ui/login") are the same file.
    static std::string Stored(const std::string& name) { return AppConst::GetABName(name) + AppConst::ResExtName; }
};

} // namespace

TEST_F(PackBundlesTest, AProjectPacksIntoBundlesTheManagerLoads)
{
    PutGoodProject();
    const auto packed = KWPack::BuildAssetBundles(Project(), Content());
    ASSERT_EQ(packed.bundles.size(), 3u);
    // The result is indexed by position, which relies on the bundles coming in name order: common,
    // levels, ui/login.
    EXPECT_EQ(packed.bundles[2].name, "ui/login");
    EXPECT_EQ(packed.bundles[2].fileName, Stored("ui/login"));
    EXPECT_EQ(packed.bundles[2].assets, 3u) << "template, texture, text; sprites belong to the texture";
    EXPECT_EQ(packed.bundles[2].dependencies, std::vector<std::string>{Stored("common")});
    EXPECT_EQ(packed.manifestFile, "PublishAssets");
    EXPECT_EQ(Stored("ui/login").size(), 32u + 8u) << "an MD5 digest and .kbundle";

    auto op = Manager::Initialize(MANIFEST);
    RunUntilDone(*op);
    std::shared_ptr<Engine::Object> panel, moon;
    // Asset names ignore letter case too: LoginPanel.template.json answers to loginpanel. The
    // callbacks write into locals by reference, so the frames below must run before this scope
    // ends.
    Manager::LoadAsyncPrefab(Stored("ui/login"), "loginpanel", [&](std::shared_ptr<Engine::Object> a) { panel = a; });
    Manager::LoadAsyncSprite(Stored("UI/Login"), "icons", "moon", [&](std::shared_ptr<Engine::Object> s) { moon = s; });
    Frames(3);
    ASSERT_TRUE(std::dynamic_pointer_cast<Engine::Template>(panel));
    auto sprite = std::dynamic_pointer_cast<Engine::Sprite>(moon);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->GetRect(), (Engine::Rect{4, 4, 4, 4}));
    EXPECT_EQ(sprite->GetPivot(), Engine::Vector2(0, 1));
    // A sprite sheet clamps by default; not readable unless its settings say so.
    EXPECT_EQ(sprite->GetTexture()->wrapMode, Engine::WrapMode::Clamp);
    EXPECT_EQ(sprite->GetTexture()->filterMode, Engine::FilterMode::Point);
    EXPECT_FALSE(sprite->GetTexture()->isReadable);
    // Its mipmaps were made as it was packed: 4x4, 2x2 and 1x1 below 8x8.
    ASSERT_EQ(sprite->GetTexture()->MipLevels().size(), 3u);
    EXPECT_EQ(sprite->GetTexture()->MipLevels()[2].width, 1);
    EXPECT_EQ(sprite->GetTexture()->MipLevels()[2].height, 1);
    // The prefab load and the sprite load each hold ui/login once and so hold common once each,
    // which makes 2.
    EXPECT_EQ(Count(Stored("common")), 2) << "the dependency came along with each load";
    EXPECT_EQ(Text(Stored("common"), "readme"), "shared");
    EXPECT_EQ(Text(Stored("ui/login"), "strings"), R"({"title": "Welcome"})");
    std::string error;
    auto levels = Manager::GetLoadedAssetBundle(Stored("levels"), error);
    // The bundle was packed and is in the manifest, but no load asked for it and nothing depends
    // on it, so the manager must not have it.
    EXPECT_FALSE(levels) << "not loaded by anyone";
    EXPECT_EQ(log->Count(Engine::LogLevel::Error), 0);
}

TEST_F(PackBundlesTest, PackedMipmapsWeighColoursByTheirAlpha)
{
    // One opaque white texel among clear black ones: the level below is
    // white at a quarter alpha, not grey.
    const Engine::Texture image("edge", 2, 2,
                                {{255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    const auto png = image.EncodeToPNG();
    WriteFile(Project() / "fx/edge.png", std::string(png.begin(), png.end()));
    Put("fx/edge.texture.json", R"({"mipmaps": true})");
    KWPack::BuildAssetBundles(Project(), Content());
    auto bundle = Engine::AssetBundle::LoadFromFile(Content() / Stored("fx"));
    auto texture = std::dynamic_pointer_cast<Engine::Texture>(bundle->Load("edge", Engine::AssetType::Texture));
    ASSERT_TRUE(texture);
    // A 2x2 image has a single level below it, 1x1; the full-size image is not counted among the
    // levels.
    ASSERT_EQ(texture->MipLevels().size(), 1u);
    // Alpha is the plain mean, 255 / 4 = 63.75, rounded to 64. Colour is weighted by alpha, (255 *
    // 255) / 255 = 255; a plain mean would give 64 for each channel and draw a dark fringe round
    // the shape.
    EXPECT_EQ(texture->MipLevels()[0].pixels.front(), Engine::Color32(255, 255, 255, 64));
}

TEST_F(PackBundlesTest, AProjectWithAFaultIsRefusedAndNothingWritten)
{
    // The error is matched as a part of the message, so only the telling words need to stand here.
    // Files are relative to the project folder.
    struct Case {
        const char* file;
        std::string text;
        const char* error;
    } cases[] = {
        {"ui/notes.doc", "x", "ui/notes.doc: not an asset file"},
        {"ui/readme.json", "{}", "gives the asset name 'readme', as readme.json does"},
        {"ui/README.bytes", "x", "gives the asset name 'readme', as README.bytes does"},
        {"ui/photo.png", "not a png", "ui/photo.png: not a PNG or JPEG image"},
        {"ui/ghost.sprites.json", "[]", "no texture ghost.png or ghost.jpg beside it"},
        {"ui/Panel.template.json", "{\"name\": ", "ui/Panel.template.json: not valid JSON"},
        {"ui/bundle.json", R"({"dependencies": ["nowhere"]})", "depends on 'nowhere', which is not a bundle folder"},
        {"ui/bundle.json", R"({"dependencies": ["UI"]})", "a bundle cannot depend on itself"},
        {"ui/bundle.json", R"({"requires": []})", "unknown key 'requires'"},
        {"loose.txt", "x", "lies directly in the bundles folder"},
        {"UI/other.txt", "x", "bundles 'UI' and 'ui' differ only in letter case"},
        {"ui/icon.sprites.json", R"([{"name": "s", "x": 6, "y": 0, "width": 4, "height": 4}])",
         "sprite 0 's': the rectangle must lie inside the 8x8 texture"},
        {"ui/icon.sprites.json", R"([{"name": "s", "x": 0, "y": 0}])", "needs \"name\", \"x\", \"y\""},
        {"ui/ghost.texture.json", "{}", "no texture ghost.png or ghost.jpg beside it"},
        {"ui/icon.texture.json", R"({"wrapMode": "tile"})", "\"wrapMode\" must be one of \"repeat\", \"clamp\""},
        {"ui/icon.texture.json", R"({"readable": 1})", "\"readable\" must be true or false"},
        {"ui/icon.texture.json", R"({"compress": true})", "unknown key 'compress'"},
    };
    for (const auto& c : cases) {
        // Start each case from an empty project, or the fault of the case before would still be
        // there and could be reported first.
        fs::remove_all(Project());
        // These good files also serve the cases: readme.txt already takes the asset name readme,
        // and the 8x8 icon.png is what the icon settings refer to. A sprite at x 6 with width 4
        // ends at 10, outside its 8 pixels.
        Put("ui/readme.txt", "fine");
        PutPng("ui/icon.png", 8, 8);
        Put(c.file, c.text);
        // A folder of its own that no case creates, so its mere existence afterwards proves that
        // something was written before the fault was found.
        const fs::path out = root / "out";
        try {
            KWPack::BuildAssetBundles(Project(), out);
            // Records the failure and goes on, so one run reports each case that was packed by
            // mistake.
            ADD_FAILURE() << c.file << " was packed";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.error)) << c.file;
        }
        EXPECT_FALSE(fs::exists(out)) << c.file;
    }
    // A project folder that does not exist is an error as well, not an empty project.
    EXPECT_THROW(KWPack::BuildAssetBundles(root / "none", root / "out"), std::runtime_error);
}
