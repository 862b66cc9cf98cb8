/*
 * Runs the boot from the root component to the running Lua scripts by stepping frames, and checks
 * it through the log, the components and the Lua table GameMain. A test packs the content, creates
 * the root and steps: the first frame adds the view and the managers, and later frames extract the
 * script bundle and start GameMain. Content has to be packed before the first frame, and callbacks
 * on Main set before the event they wait for. The frame counts matter where a test looks between
 * two stages.
 */
#include "BootFixture.h"
#include "lua/LuaFixture.h"

#include "engine/runtime/Time.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "framework/boot/AppView.h"
#include "framework/boot/GameEvent.h"
#include "framework/boot/GameManager.h"
#include "framework/bundles/AssetBundleManager.h"
#include "framework/lua/ByteBuffer.h"
#include "framework/lua/LuaManager.h"

using namespace KWFramework;
using Engine::LogLevel;

namespace {

class BootSequenceTest : public BootTest {
protected:
    // A package whose one resource is the script bundle with the boot's
    // GameMain (tests/framework/lua/boot): the boot extracts it, finds the
    // (empty) manifest bundle in the packed content and starts Lua.
    void PackEmptyContent()
    {
        ByteBuffer data;
        // One entry, then its name and its bytes: the same layout as BootTest::PackedData writes.
        data.WriteInt(1);
        data.WriteString(AppConst::LuaBundleName);
        data.WriteBytes(ScriptBundle(FixtureScripts("boot")));
        const auto bytes = data.ToBytes();
        WriteFile(Content() / "data.kestrowin", std::string(bytes.begin(), bytes.end()));
        WriteFile(Content() / "fileInfoMD5.kestrowininfo", "digest-1");
        Engine::AssetBundleWriter manifest;
        manifest.AddManifest(Engine::AssetBundleManifest(std::vector<Engine::AssetBundleManifest::Bundle>{}));
        manifest.WriteFile(Content() / GameManager::MANIFEST_BUNDLE);
    }
    // The canvas is created first because the loading panel is looked up as Canvas/PanelLoading.
    // Adding Main does nothing visible yet; its work begins with the next frame.
    Engine::SceneObject* CreateRoot()
    {
        Engine::SceneObject::Create("Canvas")->AddComponent<Engine::Canvas>();
        auto* root = Engine::SceneObject::Create("Main");
        root->AddComponent<Main>();
        return root;
    }
};

} // namespace

TEST_F(BootSequenceTest, RootComponentAddsViewAndManagersThenBootsToLua)
{
    PackEmptyContent();
    auto* root = CreateRoot();
    EXPECT_FALSE(Main::luaMgr) << "nothing before the root component starts";
    Frames(1);

    // Main itself at index 0 and the four components it added. Asserted, since the checks below
    // read by index, and the indices fix the order of creation: view, Lua, bundles, game.
    ASSERT_EQ(root->ComponentCount(), 5u);
    EXPECT_NE(dynamic_cast<AppView*>(root->GetComponentAt(1)), nullptr);
    EXPECT_EQ(Main::luaMgr.Get(), root->GetComponentAt(2));
    EXPECT_EQ(Main::assetBundleMgr.Get(), root->GetComponentAt(3));
    EXPECT_EQ(Main::gameMgr.Get(), root->GetComponentAt(4));
    EXPECT_TRUE(Engine::Screen::NeverSleep());
    EXPECT_EQ(Engine::Time::TargetFrameRate(), 30);
    // The root has been moved to the survivor scene, so it does not go away with the scene it was
    // made in.
    EXPECT_EQ(root->GetScene(), &Engine::SceneManager::SurvivorScene());
    ASSERT_NE(Engine::SceneObject::Find("Canvas/PanelLoading"), nullptr) << "LOADING_START showed the panel";
    EXPECT_EQ(root->GetComponent<AppView>()->text->text, "正在准备游戏");

    Frames(5);
    EXPECT_TRUE(LuaBehaviour::initialize);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "------> extract start <------"));
    auto game = Main::luaMgr->GetLuaTable("GameMain");
    ASSERT_TRUE(game) << "GameMain ran from the extracted script bundle";
    EXPECT_EQ(game.Get<int>("mainRuns"), 1);
    EXPECT_TRUE(game.Get<bool>("initialize")) << "forwarding was on before the scripts started";
    EXPECT_EQ(game.Get<std::string>("patchDataPath"), DataPath());
    EXPECT_TRUE(Main::luaMgr->loop) << "the looper runs";
    EXPECT_EQ(Engine::SceneObject::Find("Canvas/PanelLoading"), nullptr) << "the script's LOADING_END";

    // Without a host nothing was loaded: the host calls only warn.
    Main::StartGame();
    Main::SendToGame("{}");
    // One warning for each of the two calls above.
    EXPECT_EQ(log->Count(LogLevel::Warning), 2);
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "Please Load Game."));
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

TEST_F(BootSequenceTest, InitRunsOnce)
{
    PackEmptyContent();
    CreateRoot();
    Frames(6);
    // The length of the log after a complete boot. A second run would add its own messages, so an
    // unchanged length shows that Init did nothing.
    const auto starts = log->Entries().size();
    Main::gameMgr->Init();
    Frames(6);
    EXPECT_EQ(log->Entries().size(), starts) << "a second Init neither checks nor extracts";
    EXPECT_EQ(Main::luaMgr->GetLuaTable("GameMain").Get<int>("mainRuns"), 1);
}

TEST_F(BootSequenceTest, HostLoadsTheGameSceneOnceAndHearsWhenLuaStarted)
{
    PackEmptyContent();
    // Stands for the scene of an embedding app; with the game scene added to it the count below is
    // 2.
    Engine::SceneManager::CreateScene("host");
    // Loading the game scene creates the root, so the boot starts only once the scene is loaded.
    Engine::SceneManager::RegisterScene(Main::GAME_SCENE, [this](Engine::Scene&) { CreateRoot(); });
    int first = 0, second = 0;
    Main::LoadGame([&] { ++first; });
    // The second request is refused with a warning, and its callback is dropped rather than
    // queued: second stays 0.
    Main::LoadGame([&] { ++second; });
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "Game Has Loaded."));
    EXPECT_TRUE(Main::IsLoaded());

    // Two frames more than the six used elsewhere, as the scene has to load before the boot can
    // begin.
    Frames(8);
    EXPECT_EQ(Engine::SceneManager::SceneCount(), 2u) << "loaded additively";
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    Main::StartGame();
    EXPECT_FALSE(log->Contains(LogLevel::Warning, "Please Load Game."));
    EXPECT_TRUE(Main::luaMgr->GetLuaTable("GameMain").Get<bool>("startedByHost"));
}

TEST_F(BootSequenceTest, RebootReloadsAndRestartsLua)
{
    PackEmptyContent();
    CreateRoot();
    Frames(6);
    ASSERT_TRUE(Main::luaMgr->GetLuaTable("GameMain"));
    // A mark in the old state. It would still be there if the reboot ran GameMain again in the
    // same state.
    Main::luaMgr->lua->DoString("GameMain.before = true");
    log->Clear();
    int loaded = 0;
    // Set after the first boot has finished, so a call could only come from the reboot.
    Main::OnGameLoaded = [&] { ++loaded; };

    // The scripts ask for the reboot, from inside a Lua call.
    Main::luaMgr->CallFunction("GameMain.reboot");
    Frames(3);
    auto game = Main::luaMgr->GetLuaTable("GameMain");
    ASSERT_TRUE(game);
    EXPECT_TRUE(game.Get<LuaRT::Value>("before").IsNil()) << "a new state ran GameMain from the start";
    EXPECT_EQ(game.Get<int>("mainRuns"), 1);
    // The looper of the old state must not stay beside the new one, or updates would run twice.
    EXPECT_EQ(Main::luaMgr->GetSceneObject().GetComponents<LuaRT::LuaLooper>().size(), 1u);
    int marks = 0;
    for (auto& e : log->Entries())
        marks += e.text == "------> OnReboot <------";
    EXPECT_EQ(marks, 2);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "patchRoot:"));
    EXPECT_FALSE(log->Contains(LogLevel::Info, "extract start")) << "no extraction on a reboot";
    EXPECT_EQ(loaded, 0) << "the host callback is not called again";
}

TEST_F(BootSequenceTest, ARebootWhosePatchCheckDeletesTheBuildFolderUnpacksAgain)
{
    PackEmptyContent();
    // The packed content is patch 2 of build 1. The record written after the first boot says patch
    // 1 of build 1, so the check during the reboot finds the same build with an older patch.
    WriteFile(Content() / "patch_info.json", R"({"B_ID": 1, "P_ID": 2})");
    CreateRoot();
    Frames(6);
    ASSERT_TRUE(Main::luaMgr->GetLuaTable("GameMain"));
    // A record of an older patch of the same build: the patch check deletes
    // the build folder, the manifest and the scripts with it.
    WriteFile(AppConst::PatchRecordFile(), R"({"bid": 1, "pid": 1})");
    // Starts with a text of its own, so that a failure reported with an empty error would show
    // too.
    std::string failure = "(none)";
    Main::OnBootFailed = [&](Main::BootStage, const std::string& error) { failure = error; };
    log->Clear();
    EventDispatcher::DispatchEvent(GameEvent::REBOOT_GAME);
    // More than the three frames of a plain reboot, since the resources are unpacked again on the
    // way.
    Frames(8);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "the build folder is gone; the packed resources are unpacked again"));
    EXPECT_TRUE(log->Contains(LogLevel::Info, "extract start"));
    auto game = Main::luaMgr->GetLuaTable("GameMain");
    ASSERT_TRUE(game) << "the scripts came back";
    EXPECT_EQ(game.Get<int>("mainRuns"), 1);
    EXPECT_EQ(failure, "(none)");
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

TEST_F(BootSequenceTest, AGameMainThatRaisesIsReportedAsAFailedStart)
{
    PackEmptyContent();
    CreateRoot();
    std::string failure;
    bool loaded = false;
    Main::OnBootFailed = [&](Main::BootStage stage, const std::string& error) {
        EXPECT_EQ(stage, Main::BootStage::LuaStart);
        failure = error;
    };
    Main::OnGameLoaded = [&] { loaded = true; };
    // The fixture's GameMain raises from main when asked to by this global.
    Frames(1);
    // After one frame the Lua state exists but GameMain has not run. This is the gap in which the
    // global can be set; a frame count that skips it would make the test miss the failure.
    ASSERT_TRUE(Main::luaMgr && Main::luaMgr->lua);
    ASSERT_FALSE(Main::luaMgr->GetLuaTable("GameMain")) << "the scripts started in the first frame";
    Main::luaMgr->lua->DoString("FAIL_MAIN = true");
    Frames(6);
    EXPECT_NE(failure.find("asked to fail"), std::string::npos) << failure;
    // A failed start goes to OnBootFailed alone; the host must not hear that the game is loaded.
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "GameManager: the scripts failed to start"));
}

TEST_F(BootSequenceTest, DestroyingTheManagerIsLogged)
{
    PackEmptyContent();
    CreateRoot();
    Frames(1);
    // Destroyed at once and not at the end of a frame, so the event below is sent when the manager
    // is already gone.
    Engine::DestroyImmediate(Main::gameMgr.Get());
    EXPECT_TRUE(log->Contains(LogLevel::Info, "~GameManager was destroyed"));
    // The manager listens for this event while it lives. A subscription left behind would call
    // into the destroyed object.
    EventDispatcher::DispatchEvent(GameEvent::REBOOT_GAME);
    EXPECT_FALSE(log->Contains(LogLevel::Info, "OnReboot")) << "a destroyed manager is not called";
}
