// The bundle manager as scripts use it: its members, the operations of the
// asset-level requests awaited in coroutines, and how a script learns that a
// load failed.
#include "BundleFixture.h"

#include "framework/boot/AppConst.h"
#include "framework/lua/bind/Bindings.h"
#include "luart/Coroutines.h"
#include "luart/EngineBindings.h"
#include "luart/LuaState.h"

#include <gmock/gmock.h>

using namespace KWFramework;
using Engine::LogLevel;
using ::testing::HasSubstr;

namespace {

// An empty component, because OpenCoroutines asks for one as its host.
class CoroutineHost : public Engine::Component {};

// Adds a Lua state to the running bundle manager of BundleTest. The manager, the log and the frame
// loop are shared by both sides, so a test can act in Lua and check in C++, or the other way
// round.
class AssetBundleScriptTest : public BundleTest {
protected:
    void SetUp() override
    {
        // The base goes first: it resets the engine and creates the manager, and the Coroutines
        // object made below has to live in the world that is left after that reset.
        BundleTest::SetUp();
        LuaRT::BindEngine(lua);
        bind::BindFramework(lua);
        LuaRT::OpenCoroutines(lua, *Engine::SceneObject::Create("Coroutines")->AddComponent<CoroutineHost>());
    }
    void TearDown() override
    {
        // Closing the state takes its subscriptions off the manager, so it comes before the base
        // resets the manager's statics. AStatesSubscriptionsLeaveWithIt closes the state itself,
        // so there this is a second Close.
        lua.Close();
        BundleTest::TearDown();
    }
    // Takes the first returned value and drops the rest. The scripts therefore join what they want
    // checked into one string, with tostring for booleans and nil.
    std::string Run(const std::string& code) { return lua.DoString(code)[0].As<std::string>(); }

    // ui.kbundle: the texts a and b; icons.kbundle: the sheet "Sheet" with
    // the sprites star and moon; levels.kbundle: the scene Arena.
    void WriteBundles()
    {
        Engine::AssetBundleWriter ui;
        ui.AddText("a", "first");
        ui.AddText("b", "second");
        Write(ui, Content() / "ui.kbundle");
        Engine::AssetBundleWriter icons;
        icons.AddAsset("Sheet", Engine::AssetKind::Texture, Png(8, 8));
        // Two 4 by 4 areas side by side in the 8 by 8 image. The coroutine test expects the
        // sprites back in the order they are added here: star, then moon.
        icons.AddSprite("Sheet", "star", Engine::Rect{0, 0, 4, 4});
        icons.AddSprite("Sheet", "moon", Engine::Rect{4, 0, 4, 4});
        Write(icons, Content() / "icons.kbundle");
        Engine::AssetBundleWriter levels;
        // The scene is stored as the bytes of this JSON, without a terminating zero since the
        // range ends at arena.end().
        const std::string arena = R"({"objects": [{"name": "Floor"}]})";
        levels.AddAsset("Arena", Engine::AssetKind::Scene, std::vector<std::uint8_t>(arena.begin(), arena.end()));
        Write(levels, Content() / "levels.kbundle");
    }

    LuaRT::State lua;
};

} // namespace

TEST_F(AssetBundleScriptTest, TheManagersMembersAsScriptsReachThem)
{
    // The manifest lists gone.kbundle but no file is written for it, so its download fails, while
    // a.kbundle loads together with its dependency d.kbundle.
    Initialize({{"a.kbundle", {"d.kbundle"}}, {"d.kbundle", {}}, {"gone.kbundle", {}}});
    WriteBundle(Content() / "a.kbundle", {{"x", "1"}});
    WriteBundle(Content() / "d.kbundle");
    Manager::LoadAssetBundle("a.kbundle");
    Manager::LoadAssetBundle("gone.kbundle");
    Frames(2);

    // In order: the last case releases a.
    const std::pair<const char*, const char*> cases[] = {
        {R"(AssetBundleManager.ActiveVariants = {"hd", "sd"}
            return table.concat(AssetBundleManager.ActiveVariants, ","))",
         "hd,sd"},
        {R"(return table.concat(AssetBundleManager.AssetBundleManifestObject:GetAllDependencies("a.kbundle"), ","))",
         "d.kbundle"},
        {R"(local m = AssetBundleManager.AssetBundleManifestObject
            AssetBundleManager.AssetBundleManifestObject = nil
            local none = AssetBundleManager.AssetBundleManifestObject
            AssetBundleManager.AssetBundleManifestObject = m
            return tostring(none) .. " " .. AssetBundleManager.AssetBundleManifestObject:GetDirectDependencies("a.kbundle")[1])",
         "nil d.kbundle"},
        {R"(local b, err = AssetBundleManager.GetLoadedAssetBundle("a.kbundle")
            return b.m_ReferencedCount .. " " .. tostring(err) .. " " .. b.m_AssetBundle:LoadAsset("x").text)",
         "1 nil 1"},
        {R"(local b, err = AssetBundleManager.GetLoadedAssetBundle("gone.kbundle")
            return tostring(b) .. " " .. err:match("^Failed downloading bundle gone.kbundle from "))",
         "nil Failed downloading bundle gone.kbundle from "},
        {R"(local subscribers = AssetBundleManager.overrideBaseDownloadingURL
            local id = subscribers:Add(function(name) return "http://cdn/" .. name end)
            local n = subscribers.count
            subscribers:Remove(id)
            return n .. " " .. subscribers.count)",
         "1 0"},
        {R"(local d = AssetBundleManager.GetLoadedAssetBundle("d.kbundle")
            d.unload:Add(function() released = "d" end)
            AssetBundleManager.UnloadAssetBundle("a.kbundle")
            return tostring(released) .. " " .. tostring(AssetBundleManager.IsAssetBundleDownloaded("d.kbundle")))",
         "d false"},
    };
    // The cases share one state and one manager, so what a case changes stays for the next. The
    // third puts the manifest back after setting it to nil, and the sixth removes its own
    // subscriber (count 1, then 0). The last gives up the single reference to a.kbundle, which
    // releases d.kbundle too; its unload callback has run by the time UnloadAssetBundle returns,
    // hence "d false".
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(Run(code), expected) << code;
    // The list assigned from Lua in the first case has reached the C++ side, in the same order.
    EXPECT_EQ(Manager::ActiveVariants(), (std::vector<std::string>{"hd", "sd"}));
    EXPECT_TRUE(Manager::GetAssetBundleManifestObject());
    // The missing bundle is told through the second result of GetLoadedAssetBundle and leaves no
    // error in the log.
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

TEST_F(AssetBundleScriptTest, AStatesSubscriptionsLeaveWithIt)
{
    Initialize({{"a.kbundle", {}}});
    WriteBundle(Content() / "a.kbundle");
    Manager::LoadAssetBundle("a.kbundle");
    Frames(2);
    // One subscription on the manager and one on a loaded bundle, since the two events belong to
    // different owners and both have to let go of the closed state.
    lua.DoString(R"(
        AssetBundleManager.overrideBaseDownloadingURL:Add(function(name) return name end)
        AssetBundleManager.GetLoadedAssetBundle("a.kbundle").unload:Add(function() end)
    )");
    std::string error;
    auto a = Manager::GetLoadedAssetBundle("a.kbundle", error);
    // The state before closing is checked as well; without it the empty events at the end would
    // prove nothing.
    EXPECT_EQ(Manager::OverrideBaseDownloadingURLCount(), 1u);
    EXPECT_FALSE(a->unload.Empty());
    // The bundle is not unloaded here, so its unload event can become empty only because the state
    // closed. A callback left behind would call into a Lua state that is gone.
    lua.Close();
    EXPECT_EQ(Manager::OverrideBaseDownloadingURLCount(), 0u);
    EXPECT_TRUE(a->unload.Empty());
}

TEST_F(AssetBundleScriptTest, TheDevelopmentServerComesFromABuiltInText)
{
    const char* start = "AssetBundleManager.SetDevelopmentAssetBundleServer()";
    // No resource of that name has been added yet, so the address cannot be found.
    lua.DoString(start);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "[AssetBundleManager] Development Server URL could not be found."));
    // Cleared so that the next check cannot be met by the message of the first call.
    log->Clear();
    Engine::BuiltinResources::Add("AssetBundleServerURL", std::make_shared<Engine::TextAsset>("AssetBundleServerURL", "  \n"));
    lua.DoString(start);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "[AssetBundleManager] Development Server URL could not be found."))
        << "a blank text is no URL";
    log->Clear();
    // Removes the blank text first, so that the name stands for the new text alone. The app's
    // resource folder added in BootTest::SetUp goes with it.
    Engine::BuiltinResources::Clear();
    // The spaces and the line break around the address are deliberate: they must not make it count
    // as missing.
    Engine::BuiltinResources::Add("AssetBundleServerURL",
                                  std::make_shared<Engine::TextAsset>("AssetBundleServerURL", " http://dev:7888 \n"));
    lua.DoString(start);
    EXPECT_EQ(log->Count(LogLevel::Error), 0);

    // Neither changes where bundles come from: the build folder, then the app.
    Initialize({{"ui.kbundle", {}}});
    // The bundle is put in the build folder alone, so "patched" can come from nowhere else,
    // whatever the script passed as source URL.
    WriteBundle(BuildFolder() / "ui.kbundle", {{"where", "patched"}});
    lua.DoString(R"(
        AssetBundleManager.SetSourceAssetBundleURL("http://elsewhere")
        AssetBundleManager.LoadAssetBundle("ui.kbundle")
    )");
    Frames(2);
    EXPECT_EQ(Text("ui.kbundle", "where"), "patched");
}

TEST_F(AssetBundleScriptTest, ACoroutineYieldsOnEachOperationUntilItIsDone)
{
    WriteBundles();
    Engine::AssetBundleWriter manifest;
    // Written but not installed: the coroutine calls Initialize itself and waits for it like for
    // any other operation.
    manifest.AddManifest(Engine::AssetBundleManifest(Bundles{{"ui.kbundle", {}}, {"icons.kbundle", {}}, {"levels.kbundle", {}}}));
    Write(manifest, Content() / MANIFEST);
    // The names "UI.kbundle" and "A" differ in case from the written ui.kbundle and a, and must
    // still find them. results.before is taken ahead of the first Yield on op, so it shows the
    // operation unfinished. results.done is set last, so it tells that every Yield has returned.
    lua.DoString(R"(
        results = {}
        StartCoroutine(function()
            local manifest = AssetBundleManager.Initialize("PublishAssets")
            Yield(manifest)
            results.manifest = table.concat(AssetBundleManager.AssetBundleManifestObject:GetAllAssetBundles(), ",")

            local op = AssetBundleManager.LoadAssetAsync("UI.kbundle", "A", AssetType.Text)
            results.before = tostring(op:IsDone()) .. " " .. op.progress
            Yield(op)
            results.text = op:GetAsset().text .. " " .. tostring(op:GetAsset(AssetType.Texture))
            results.after = tostring(op:IsDone()) .. " " .. op.progress .. " [" .. op.error .. "] "
                .. tostring(op:MoveNext()) .. " " .. tostring(op.Current)

            local sheet = AssetBundleManager.LoadSubAssetAsync("icons.kbundle", "sheet", AssetType.Sprite)
            Yield(sheet)
            local names = {}
            for _, sprite in ipairs(sheet:GetAsset()) do names[#names + 1] = sprite.name end
            results.sprites = table.concat(names, ",")

            local level = AssetBundleManager.LoadLevelAsync("levels.kbundle", "Arena", true)
            Yield(level)
            results.level = tostring(SceneManager.IsSceneOpen("Arena")) .. " " .. level.Request.sceneName
            results.done = "yes"
        end)
    )");
    // Steps until the script sets done, for at most 30 frames. An error inside the coroutine
    // leaves done nil, so the test then fails at the check below instead of running on without
    // end.
    for (int i = 0; i < 30 && lua.Globals().Get<LuaRT::Table>("results").Get<LuaRT::Value>("done").IsNil(); ++i)
        Frames(1);
    auto results = lua.Globals().Get<LuaRT::Table>("results");
    ASSERT_EQ(results.Get<std::string>("done"), "yes");
    EXPECT_EQ(results.Get<std::string>("manifest"), "ui.kbundle,icons.kbundle,levels.kbundle");
    EXPECT_EQ(results.Get<std::string>("before"), "false 0");
    // The text is there, and asking the same operation for a Texture gives nil because the loaded
    // asset is of another type.
    EXPECT_EQ(results.Get<std::string>("text"), "first nil");
    // A finished operation has progress 1 and an empty error; MoveNext gives false, which is what
    // ends a wait on it.
    EXPECT_EQ(results.Get<std::string>("after"), "true 1 [] false nil");
    EXPECT_EQ(results.Get<std::string>("sprites"), "star,moon");
    EXPECT_EQ(results.Get<std::string>("level"), "true Arena");
}

TEST_F(AssetBundleScriptTest, EveryFailedLoadRaisesTheEventNamingTheFolder)
{
    WriteBundles();
    // The one bundle here named through AppConst. Its failures are expected under the folder
    // "ui/main", while a bundle with a plain name such as ui.kbundle is reported by that name.
    const std::string main = AppConst::GetABName("ui/main") + AppConst::ResExtName;
    Initialize({{main, {"missing.kbundle"}},
                {"missing.kbundle", {}},
                {"ui.kbundle", {}},
                {"icons.kbundle", {}},
                {"levels.kbundle", {}}});
    // The bundle itself exists with its asset; it is the missing dependency that makes loads from
    // it fail.
    WriteBundle(Content() / main, {{"PanelMain", "1"}});
    lua.DoString(R"(
        failures = {}
        EventDispatcher.RegisterCommonEvent(GameEvent.ASSET_LOAD_FAILED, function(f)
            failures[#failures + 1] = f.folder .. "|" .. f.assetName .. "|" .. f.error
        end)
        Main = AppConst.GetABName("ui/main") .. AppConst.ResExtName
    )");
    // failure and error are joined and compared with the start of what the listener recorded, so
    // the end of a message, such as the place of a download, is left open. Asset names are
    // expected in lower case ("Nope" gives "nope"), but the level name keeps its case ("Nowhere").
    struct Case {
        const char* load; // sets op when the load gives one
        const char* failure;
        const char* error;
        const char* callbacks; // what the callbacks saw; "nil" for a load without them
    } cases[] = {
        {R"(AssetBundleManager.LoadAsyncPrefab(Main, "PanelMain", function() seen = "loaded" end,
                function(folder, err) seen = "failed " .. folder end))",
         "ui/main|panelmain|", "Failed downloading bundle missing.kbundle from ", "failed ui/main"},
        {R"(op = AssetBundleManager.LoadAssetAsync("ui.kbundle", "Nope"))", "ui.kbundle|nope|",
         "No asset nope of type Object was loaded from ui.kbundle", "nil"},
        {R"(AssetBundleManager.LoadAsyncPrefab("ui.kbundle", "Nope", function() seen = "loaded" end,
                function(folder, err) seen = "failed " .. folder end))",
         "ui.kbundle|nope|", "No asset nope of type Object was loaded from ui.kbundle", "failed ui.kbundle"},
        // The Part's callback still runs, with nil, after the failure callback.
        {R"(AssetBundleManager.LoadAsyncSprite("ui.kbundle", "NoSheet", "star",
                function(s) seen = seen .. "sprite " .. tostring(s) end,
                function(folder, err) seen = "failed " .. folder .. "; " end))",
         "ui.kbundle|nosheet|", "No asset nosheet with sub-assets of type Sprite was loaded from ui.kbundle",
         "failed ui.kbundle; sprite nil"},
        {R"(op = AssetBundleManager.LoadSubAssetAsync(Main, "PanelMain"))", "ui/main|panelmain|",
         "Failed downloading bundle missing.kbundle from ", "nil"},
        {R"(op = AssetBundleManager.LoadLevelAsync("levels.kbundle", "Nowhere", true))", "levels.kbundle|Nowhere|",
         "Scene 'Nowhere' cannot be loaded", "nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.load);
        // Empties all three globals, so that no operation or callback text of the case before is
        // read again. The listener looks failures up by name at each event and so fills the new
        // table.
        lua.DoString("failures, op, seen = {}, nil, nil");
        lua.DoString(c.load);
        // Enough for the two frames of a bundle and the one of an asset, with some to spare.
        Frames(5);
        // One failed load raises one event, even when a callback is told as well. Appending ''
        // turns the number into the string that Run reads.
        ASSERT_EQ(Run("return #failures .. ''"), "1");
        EXPECT_THAT(Run("return failures[1]"), ::testing::StartsWith(std::string(c.failure) + c.error));
        EXPECT_EQ(Run("return tostring(seen)"), c.callbacks);
        // Chosen by the text of the script: a load that keeps its operation has to start with
        // exactly "op = " for this check to run.
        if (std::string(c.load).starts_with("op = ")) {
            EXPECT_EQ(Run("return tostring(op:IsDone())"), "true") << "an operation that failed is done";
        }
    }
}

TEST_F(AssetBundleScriptTest, ALoadWhoseBundleWasReleasedFirstFailsInsteadOfWaiting)
{
    Initialize({{"a.kbundle", {}}});
    WriteBundle(Content() / "a.kbundle", {{"x", "1"}});
    // Created after Initialize, so it records the failures of the load under test alone.
    FailureLog failures;
    Manager::LoadAssetBundle("a.kbundle");
    Frames(2);
    auto op = Manager::LoadAssetAsync("a.kbundle", "x", Engine::AssetType::Object);
    // The script releases more than it holds before the load could start.
    Manager::UnloadAssetBundle("a.kbundle");
    // The first release gives back the reference taken by LoadAssetBundle; this one takes away
    // what the waiting load relies on. No frame has run since the request, so the load has not
    // started.
    Manager::UnloadAssetBundle("a.kbundle");
    // One frame is enough for the operation to see that its bundle is gone and to end with an
    // error; a coroutine yielding on it would otherwise hang.
    Frames(1);
    EXPECT_TRUE(op->IsDone());
    EXPECT_EQ(op->Error(), "Bundle a.kbundle was released before the load could use it");
    ASSERT_EQ(failures.seen.size(), 1u);
    EXPECT_EQ(failures.seen[0].folder, "a.kbundle");
}
