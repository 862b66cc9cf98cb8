// The load operations and the loads that call back: what the callbacks
// receive, in which frame, and what a failed load leaves behind.
#include "BundleFixture.h"

#include "engine/assets/Template.h"
#include "engine/runtime/Time.h"
#include "engine/scene/Scene.h"

#include <gmock/gmock.h>

using namespace KWFramework;
using Engine::LogLevel;
using ::testing::HasSubstr;

namespace {

// Calls AsyncCallBack from inside frame 1's update.
class Caller : public Engine::Component {
public:
    // The lambda queued in Update holds this and appends here, so the component must outlive the
    // pending callback.
    std::vector<std::uint64_t> calledIn;

protected:
    void Update() override
    {
        // Without the check a new request would go out in every update, and calledIn could no
        // longer show when a single one is answered.
        if (Engine::Time::FrameCount() == 1)
            AssetBundleManager::AsyncCallBack([this] { calledIn.push_back(Engine::Time::FrameCount()); });
    }
};

// Adds only its dynamic type to Texture, which lets a test tell a plain texture, handed over as a
// sprite, from a derived one, handed over unchanged.
class NinePatch : public Engine::Texture {
public:
    NinePatch() : Engine::Texture("frame", 3, 3) {}
};

// WriteUi just puts the files on disk. A test calls it before Initialize, and the manifest given
// there decides whether ui.kbundle depends on common.kbundle.
class AssetBundleLoadOperationTest : public BundleTest {
protected:
    // ui.kbundle: the template LoginPanel and the texts a and b; common.kbundle: nothing.
    void WriteUi()
    {
        Engine::AssetBundleWriter ui;
        const std::string panel = R"({"name": "LoginPanel", "children": [{"name": "Title"}]})";
        ui.AddAsset("LoginPanel", Engine::AssetKind::Template, std::vector<std::uint8_t>(panel.begin(), panel.end()));
        ui.AddText("a", "first");
        ui.AddText("b", "second");
        Write(ui, Content() / "ui.kbundle");
        WriteBundle(Content() / "common.kbundle");
    }
};

} // namespace

TEST_F(AssetBundleLoadOperationTest, TheLastSpriteOfTheNameWinsAndNoMatchGivesNone)
{
    Engine::AssetBundleWriter icons;
    icons.AddAsset("Sheet", Engine::AssetKind::Texture, Png(8, 8));
    // The two star sprites differ in their rectangle alone, y 0 against y 4, so the rectangle
    // tells which one was chosen.
    icons.AddSprite("Sheet", "star", Engine::Rect{0, 0, 4, 4});
    icons.AddSprite("Sheet", "moon", Engine::Rect{4, 0, 4, 4});
    icons.AddSprite("Sheet", "star", Engine::Rect{0, 4, 4, 4});
    Write(icons, Content() / "icons.kbundle");
    Initialize({{"icons.kbundle", {}}});

    std::shared_ptr<Engine::Object> star, other;
    bool otherCalled = false;
    // Bundle and sheet are asked for in another case than they were written in and are still
    // found; the sprite name gets no such leniency in the next call.
    Manager::LoadAsyncSprite("Icons.kbundle", "sheet", "star", [&](std::shared_ptr<Engine::Object> s) { star = s; });
    Manager::LoadAsyncSprite("icons.kbundle", "sheet", "Star", [&](std::shared_ptr<Engine::Object> s) {
        otherCalled = true;
        other = s;
    });
    Frames(3);
    auto sprite = std::dynamic_pointer_cast<Engine::Sprite>(star);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->GetRect(), (Engine::Rect{0, 4, 4, 4}));
    // Both checks are needed, because other would also be empty if the callback had never run.
    EXPECT_TRUE(otherCalled) << "sprite names match exactly";
    EXPECT_FALSE(other);
    EXPECT_EQ(Count("icons.kbundle"), 2) << "each load keeps its reference";
}

TEST_F(AssetBundleLoadOperationTest, ATextureIsHandedOverAsASpriteOfItsFullSize)
{
    Engine::AssetBundleWriter textures;
    textures.AddAsset("hero", Engine::AssetKind::Texture, Png(6, 3));
    Write(textures, Content() / "tex.kbundle");
    Initialize({{"tex.kbundle", {}}});

    std::shared_ptr<Engine::Object> received;
    Manager::LoadAsyncPrefab("tex.kbundle", "hero", [&](std::shared_ptr<Engine::Object> a) { received = a; });
    Frames(3);
    auto sprite = std::dynamic_pointer_cast<Engine::Sprite>(received);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->GetRect(), (Engine::Rect{0, 0, 6, 3}));
    EXPECT_EQ(sprite->GetPivot(), Engine::Vector2(0.5f, 0.5f));
    ASSERT_TRUE(sprite->GetTexture());
    EXPECT_EQ(sprite->GetTexture()->Width(), 6);

    // A texture of a derived kind goes as it is (the editor's hooks are the
    // way such a texture reaches the callback here).
    auto ninePatch = std::make_shared<NinePatch>();
    RuntimeEnv::SetEditorMode(true);
    RuntimeEnv::SetSimulateMode(true);
    // The first hook answers any bundle and asset with one path, the second any path with the
    // texture. The second holds ninePatch by reference, so it must not be called after the test
    // body ends; TearDown removes the hooks.
    RuntimeEnv::SetEditorFunction([](const std::string&, const std::string&) { return std::vector<std::string>{"frame.png"}; },
                                  [&](const std::string&) { return ninePatch; }, {}, {});
    Manager::LoadAsyncPrefab("tex.kbundle", "frame", [&](std::shared_ptr<Engine::Object> a) { received = a; });
    Frames(1);
    // If the callback never ran, received would still hold the sprite of the first load, so
    // comparing identity also proves that the call came.
    EXPECT_EQ(received, ninePatch);
}

TEST_F(AssetBundleLoadOperationTest, AsyncCallBackCallsInTheNextFrame)
{
    auto* caller = Engine::SceneObject::Create("Caller")->AddComponent<Caller>();
    // The request is made in this frame's update, and the empty list shows that it is not answered
    // in the same frame.
    Frames(1);
    EXPECT_TRUE(caller->calledIn.empty());
    // Frame 2 brings the call, and frame 3 would expose a second one.
    Frames(2);
    EXPECT_EQ(caller->calledIn, std::vector<std::uint64_t>{2});
}

TEST_F(AssetBundleLoadOperationTest, TwoRequestsForOneBundleShareItsDownloadAndStartTogether)
{
    WriteUi();
    Initialize({{"ui.kbundle", {}}});
    const auto pending = Engine::AsyncOperation::PendingCount();
    auto first = Manager::LoadAssetAsync("ui.kbundle", "a", Engine::AssetType::Text);
    auto second = Manager::LoadAssetAsync("UI.kbundle", "B", Engine::AssetType::Text);
    EXPECT_EQ(Engine::AsyncOperation::PendingCount(), pending + 1);

    int downloaded = 0, firstDone = 0, secondDone = 0;
    // Each variable keeps the first frame in which its condition held, 0 meaning not yet. With the
    // bundle there in frame 2, both requests must be done in frame 3.
    for (int frame = 1; frame <= 5; ++frame) {
        Frames(1);
        if (!downloaded && Manager::IsAssetBundleDownloaded("ui.kbundle"))
            downloaded = frame;
        if (!firstDone && first->IsDone())
            firstDone = frame;
        if (!secondDone && second->IsDone())
            secondDone = frame;
    }
    // Had the download never been seen, downloaded + 1 would be 1 and the comparisons below would
    // mean nothing.
    ASSERT_GT(downloaded, 0);
    // Both started their asset loads in the download's frame; an asset load
    // completes in the frame after it started.
    EXPECT_EQ(firstDone, downloaded + 1);
    EXPECT_EQ(secondDone, downloaded + 1);
    EXPECT_EQ(first->GetAsset<Engine::TextAsset>()->Text(), "first");
    EXPECT_EQ(second->GetAsset<Engine::TextAsset>()->Text(), "second");
    EXPECT_EQ(Count("ui.kbundle"), 2);
}

TEST_F(AssetBundleLoadOperationTest, TemplatesCallBackAndLoadPrefabKeepsItsReferences)
{
    WriteUi();
    Initialize({{"ui.kbundle", {"common.kbundle"}}, {"common.kbundle", {}}});
    std::shared_ptr<Engine::Object> received;
    Manager::LoadAsyncPrefab("UI.kbundle", "LoginPanel", [&](std::shared_ptr<Engine::Object> a) { received = a; });
    Manager::LoadPrefab("ui.kbundle", "LoginPanel");
    Frames(3);
    auto panel = std::dynamic_pointer_cast<Engine::Template>(received);
    ASSERT_TRUE(panel);
    // Find looks in the scene, so the template must be instantiated first; the path then shows
    // that the child was built under the panel.
    ASSERT_NE(panel->Instantiate(), nullptr);
    EXPECT_NE(Engine::SceneObject::Find("LoginPanel/Title"), nullptr);
    // The load with a callback and the one without each take a reference on ui.kbundle and on
    // common.kbundle, which it depends on, hence 2 for both.
    EXPECT_EQ(Count("ui.kbundle"), 2);
    EXPECT_EQ(Count("common.kbundle"), 2);
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

TEST_F(AssetBundleLoadOperationTest, AMissingAssetOrAFailedBundleEndsWithoutCallingBack)
{
    WriteUi();
    Initialize({{"ui.kbundle", {}}, {"gone.kbundle", {}}});
    int calls = 0;
    const auto count = [&](std::shared_ptr<Engine::Object>) { ++calls; };
    Manager::LoadAsyncPrefab("ui.kbundle", "Nope", count);
    Manager::LoadAsyncPrefab("gone.kbundle", "x", count);
    Manager::LoadAsyncSprite("gone.kbundle", "x", "y", count);
    Frames(4);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "[AssetBundleManager] No asset nope of type Object was loaded from ui.kbundle"));
    // starts_with adds 0 or 1. The prefab load and the sprite load from gone.kbundle give one line
    // each, the load from ui.kbundle none.
    int failures = 0;
    for (const auto& e : log->Entries())
        failures += e.text.starts_with("Failed downloading bundle gone.kbundle from ");
    EXPECT_EQ(failures, 2) << "each waiter writes the download error once, when it sees it";
    EXPECT_TRUE(log->Contains(LogLevel::Error, "[AssetBundleManager] No sprites of x were loaded from gone.kbundle"));
}

TEST_F(AssetBundleLoadOperationTest, AFailureTheScriptHandlesIsNoError)
{
    WriteUi();
    Initialize({{"ui.kbundle", {}}, {"gone.kbundle", {}}});
    std::vector<std::string> failed;
    std::vector<std::shared_ptr<Engine::Object>> sprites;
    const auto fail = [&](const std::string& folder, const std::string& error) { failed.push_back(folder + ": " + error); };
    // The success callback pushes a word too, so an unwanted call would show up as an extra
    // element in failed.
    Manager::LoadAsyncPrefab("gone.kbundle", "x", [&](std::shared_ptr<Engine::Object>) { failed.push_back("loaded"); }, fail);
    Manager::LoadAsyncPrefab("ui.kbundle", "Nope", [&](std::shared_ptr<Engine::Object>) { failed.push_back("loaded"); }, fail);
    Manager::LoadAsyncSprite("gone.kbundle", "x", "y", [&](std::shared_ptr<Engine::Object> s) { sprites.push_back(s); }, fail);
    Frames(4);
    // The order between the loads is left open. The two entries for gone.kbundle come from the
    // prefab load and the sprite load.
    EXPECT_THAT(failed, ::testing::UnorderedElementsAre(
                            ::testing::StartsWith("gone.kbundle: Failed downloading bundle gone.kbundle from "),
                            ::testing::StartsWith("gone.kbundle: Failed downloading bundle gone.kbundle from "),
                            "ui.kbundle: No asset nope of type Object was loaded from ui.kbundle"));
    ASSERT_EQ(sprites.size(), 1u) << "the sprite callback hears of it as of a missing sheet";
    EXPECT_FALSE(sprites[0]);
    // With a failure handler given, the download failure is logged as a warning; in the test above
    // the same loads log errors.
    for (const auto& e : log->Entries())
        EXPECT_NE(e.level, LogLevel::Error) << e.text;
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "Failed downloading bundle gone.kbundle from "));
}

TEST_F(AssetBundleLoadOperationTest, LevelsLoadFromABundleAdditivelyOrReplacing)
{
    Engine::AssetBundleWriter levels;
    const std::string arena = R"({"objects": [{"name": "Floor"}, {"name": "Sky"}]})";
    levels.AddAsset("Arena", Engine::AssetKind::Scene, std::vector<std::uint8_t>(arena.begin(), arena.end()));
    Write(levels, Content() / "levels.kbundle");
    Initialize({{"levels.kbundle", {}}});

    // The last argument decides: true keeps Main and adds Arena, which gives 2 scenes with Main
    // still active.
    auto added = Manager::LoadLevelAsync("Levels.kbundle", "Arena", true);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "[AssetBundleManager] Loading Arena from Levels.kbundle bundle"));
    RunUntilDone(*added);
    EXPECT_EQ(Engine::SceneManager::SceneCount(), 2u);
    EXPECT_EQ(Engine::SceneManager::ActiveScene().Name(), "Main");
    ASSERT_NE(Engine::SceneObject::Find("Sky"), nullptr);

    // Starts from two scenes, Main and the added Arena, and both must go. The load takes another
    // reference on the bundle, so its count ends at 2.
    auto replaced = Manager::LoadLevelAsync("levels.kbundle", "Arena", false);
    RunUntilDone(*replaced);
    EXPECT_EQ(Engine::SceneManager::SceneCount(), 1u);
    EXPECT_EQ(Engine::SceneManager::ActiveScene().Name(), "Arena");
    EXPECT_EQ(Count("levels.kbundle"), 2);
}
