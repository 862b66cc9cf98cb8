// The Lua manager and its loader: the state the creation step makes, the
// start from a packed script bundle, restarts, calls by name, search
// folders, and chunks that cannot be read.
#include "lua/LuaFixture.h"

#include "engine/runtime/Time.h"
#include "framework/boot/EventDispatcher.h"

#include <cstring>
#include <functional>
#include <stdexcept>

using namespace KWFramework;
using Engine::LogLevel;

namespace {

// Unlike a fixture that prepares a manager, this one leaves it to each test to set the AppConst
// modes and install a bundle before CreateManager, because those are what the tests vary.
class LuaManagerTest : public LuaTest {};

// Its first statement requires ui.login, so a bundle with this script must also hold
// ui_login.lua.bytes or the start fails. The frames counter moves only through FrameEvents.Update,
// which makes it a measure of how often the looper runs.
const char* GAME_MAIN = R"LUA(
local login = require("ui.login")
GameMain = {login = login.name, frames = 0}
function GameMain.main()
  GameMain.mainRan = true
  FrameEvents.Update:Add(function() GameMain.frames = GameMain.frames + 1 end)
end
function GameMain.add(a, b) return a + b, a * b end
function GameMain.fail() error("the script failed") end
)LUA";

const char* UI_LOGIN = "return {name = 'login'}";

// Counts the components instead of looking for one, so that a looper left behind by a restart
// shows up as 2.
std::size_t Loopers(const Engine::SceneObject& object)
{
    return object.GetComponents<LuaRT::LuaLooper>().size();
}

// True only when fn throws a std::exception whose message contains text. Otherwise it records the
// failure itself, with the message that did come, because the EXPECT_TRUE around it could only
// report "false".
bool Throws(const std::function<void()>& fn, const std::string& text)
{
    try {
        fn();
    } catch (const std::exception& e) {
        if (std::string(e.what()).find(text) != std::string::npos)
            return true;
        ADD_FAILURE() << "error without \"" << text << "\": " << e.what();
        return false;
    }
    ADD_FAILURE() << "no error";
    return false;
}

} // namespace

TEST_F(LuaManagerTest, CreationMakesTheClientStateWithoutRunningScripts)
{
    CreateManager();
    ASSERT_TRUE(manager->lua && manager->loader);
    EXPECT_TRUE(manager->loader->beZip) << "from LuaBundleMode";
    EXPECT_FALSE(manager->loop);
    // The loaded modules are joined in the order of the list, so a missing one shows by name in
    // the comparison. The values after the first two are type names, where "nil" would mean that
    // the global does not exist.
    auto r = Run(R"LUA(
      local names = {}
      for _, m in ipairs({"pb", "lpeg", "bit", "socket.core", "cjson", "cjson.safe"}) do
        if package.loaded[m] then names[#names + 1] = m end
      end
      return table.concat(names, " "), GameMain == nil, type(StartCoroutine), type(AppConst), type(LuaBehaviour),
             type(SceneObject), type(Application.Quit)
    )LUA");
    EXPECT_EQ(r[0].As<std::string>(), "pb lpeg bit socket.core cjson cjson.safe");
    EXPECT_TRUE(r[1].As<bool>()) << "no script ran";
    for (int i = 2; i < 7; ++i)
        EXPECT_NE(r[std::size_t(i)].As<std::string>(), "nil") << i;

    // The coroutines run on the manager as their host, in game time.
    Engine::Time::SetTimeScale(0.5);
    Run("done = false ; StartCoroutine(function() WaitForSeconds(0.5) done = true end)");
    Frames(25); // 0.83 s of frames, 0.42 s of game time
    EXPECT_FALSE(Global<bool>("done"));
    // With these, 35 frames have run: 1.17 s, or 0.58 s of game time, which is past the 0.5 s
    // wait.
    Frames(10);
    EXPECT_TRUE(Global<bool>("done"));
}

TEST_F(LuaManagerTest, StartsFromThePackedScriptBundleEncipheredAndPlain)
{
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain" : "enciphered");
        // The mode and the way the bundle is packed change together: the loader has to know
        // whether the chunks need deciphering.
        AppConst::LuaByteMode = plain;
        // The chunk that scripts require as ui.login, and the loader reads as ui/login, is stored
        // under a flat name with an underscore for the separator.
        InstallBundle(ScriptBundle({{"GameMain.lua.bytes", GAME_MAIN}, {"ui_login.lua.bytes", UI_LOGIN}}, plain));
        CreateManager();
        manager->InitStart();

        EXPECT_TRUE(Global<LuaRT::Table>("GameMain").Get<bool>("mainRan"));
        EXPECT_EQ(Global<LuaRT::Table>("GameMain").Get<std::string>("login"), "login") << "require of ui.login";
        // A name ending in ".lua" gets only ".bytes" appended.
        EXPECT_EQ(manager->loader->ReadZipFile("ui/login.lua"), manager->loader->ReadZipFile("ui/login"));
        EXPECT_EQ(manager->loader->ReadZipFile("ui/login"), std::optional<std::string>(UI_LOGIN));
        EXPECT_EQ(manager->loader->ReadZipFile("ui/missing"), std::nullopt);

        ASSERT_TRUE(manager->loop);
        Frames(3);
        EXPECT_EQ(Global<LuaRT::Table>("GameMain").Get<int>("frames"), 3) << "the looper runs the frame events";
        // The manager's object goes at once, so that the next pass creates its manager without the
        // old one and its looper still running.
        Engine::DestroyImmediate(&manager->GetSceneObject());
    }
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

TEST_F(LuaManagerTest, BytecodeComesOnlyFromAScriptBundlePackedAsBytecode)
{
    std::string bytecode;
    {
        // A state of its own compiles the chunk, so nothing is defined in the manager's state.
        // string.dump gives binary data that may hold zero bytes, which std::string carries whole.
        LuaRT::State compiler;
        bytecode = compiler.DoString("return string.dump(loadstring('GameMain = {compiled = true}'))")[0].As<std::string>();
    }
    // Plain bundle declared as bytecode: runs. Enciphered (text) bundle, and
    // a plain bundle not declared as bytecode: refused with an error.
    struct Case {
        bool byteMode;
        bool plain;
        bool runs;
    } cases[] = {{true, true, true}, {false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byteMode);
        AppConst::LuaByteMode = c.byteMode;
        // The same bundle is written as the app's own copy and as the installed one. In the second
        // case its chunk is enciphered: it deciphers without trouble, and is refused for being
        // bytecode.
        const auto bundle = ScriptBundle({{"GameMain.lua.bytes", bytecode}}, c.plain);
        // The app's own copy, as unpacked from its package.
        WriteFile(Content() / AppConst::FinalSingleFile, PackedData({{AppConst::LuaBundleName, bundle}}));
        InstallBundle(bundle);
        CreateManager();
        if (c.runs) {
            manager->InitStart();
            EXPECT_TRUE(Global<LuaRT::Table>("GameMain").Get<bool>("compiled"));
        } else {
            EXPECT_TRUE(Throws([&] { manager->InitStart(); }, "is bytecode, which only a script bundle packed as bytecode"));
        }
        Engine::DestroyImmediate(&manager->GetSceneObject());
    }
    AppConst::LuaByteMode = false;
}

TEST_F(LuaManagerTest, WithoutAReadableBundleTheStartStopsAtGameMainBeforeTheLooper)
{
    struct Case {
        const char* name;
        std::optional<std::string> file; // none: no bundle file at all
        const char* logged;
    };
    // No bundle at all is not logged, while a file that is not a bundle is logged as an error.
    // Both then end in the same exception, because GameMain cannot be opened.
    for (const Case& c : {Case{"missing", std::nullopt, nullptr},
                          Case{"not a bundle", std::string("KWBUNDLE but nothing after"), "Can't Find Lua Bundle:lua.kbundle"}}) {
        SCOPED_TRACE(c.name);
        // Without this, the messages of the previous pass would count in the check of this one.
        log->Clear();
        if (c.file)
            WriteFile(RuntimeEnv::PatchDataPath() + "lua.kbundle", *c.file);
        CreateManager();
        EXPECT_TRUE(Throws([&] { manager->InitStart(); }, "cannot open GameMain"));
        EXPECT_FALSE(manager->loop);
        EXPECT_EQ(Loopers(manager->GetSceneObject()), 0u);
        // One check serves both cases: with a text in logged that error must be there, and with
        // null no "Can't Find" error may be there.
        EXPECT_EQ(c.logged != nullptr, log->Contains(LogLevel::Error, c.logged ? c.logged : "Can't Find"));
        Engine::DestroyImmediate(&manager->GetSceneObject());
    }
}

TEST_F(LuaManagerTest, GameMainWithoutMainStartsWithoutAnError)
{
    InstallBundle(ScriptBundle({{"GameMain.lua.bytes", "GameMain = {ran = true}"}}));
    CreateManager();
    manager->InitStart();
    // The chunk itself ran, so a missing main function is only warned about, and the looper starts
    // all the same.
    EXPECT_TRUE(Global<LuaRT::Table>("GameMain").Get<bool>("ran"));
    EXPECT_TRUE(manager->loop);
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "GameMain has no function GameMain.main")) << "not a silent idle";
}

TEST_F(LuaManagerTest, AMainThatDestroysTheManagersObjectEndsTheStartWithAnErrorAndNoLooper)
{
    InstallBundle(ScriptBundle({{"GameMain.lua.bytes", R"LUA(
GameMain = {}
function GameMain.main() Object.DestroyImmediate(SceneObject.Find("Main")) end
)LUA"}}));
    CreateManager();
    // main destroys the object hosting the manager while InitStart is still on the stack.
    // InitStart must notice this once the script returns, log it and come back without an
    // exception, and must not add a looper to the dying object.
    manager->InitStart();
    EXPECT_FALSE(manager->loop);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "hosting the Lua manager is being destroyed"));
    Frames(2);
}

TEST_F(LuaManagerTest, CallFunctionByDottedName)
{
    InstallBundle(ScriptBundle({{"GameMain.lua.bytes", GAME_MAIN}, {"ui_login.lua.bytes", UI_LOGIN}}));
    CreateManager();
    // Before InitStart the state exists but no script has run.
    EXPECT_NO_THROW(manager->CallFunction("GameMain.main"));
    EXPECT_EQ(manager->CallFunction("GameMain.add", {1, 2}), std::nullopt);
    EXPECT_FALSE(manager->GetLuaTable("GameMain"));

    manager->InitStart();
    // The braced list selects the form that hands back every Lua result: add(2, 5) returns 2 + 5 =
    // 7 and 2 * 5 = 10.
    auto results = manager->CallFunction("GameMain.add", {2, 5});
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ((*results)[0].As<int>(), 7);
    EXPECT_EQ((*results)[1].As<int>(), 10);
    EXPECT_EQ(manager->CallFunction("GameMain.none", {}), std::nullopt);
    // Here the path already breaks at its first table, and the call is still skipped quietly.
    EXPECT_NO_THROW(manager->CallFunction("Nothing.at.all", 1, "two"));

    Run("function sendMsg(name, data) last = name .. ':' .. tostring(data) end");
    // The path may start at _G, which reaches a plain global function.
    manager->CallFunction("_G.sendMsg", "CUTSCENE_TALK", "hello");
    EXPECT_EQ(Global<std::string>("last"), "CUTSCENE_TALK:hello");

    // A Lua error reaches the caller with the chunk, the message and the traceback.
    try {
        manager->CallFunction("GameMain.fail");
        ADD_FAILURE() << "no error";
    } catch (const LuaRT::LuaError& e) {
        EXPECT_NE(e.Message().find("GameMain:9: the script failed"), std::string::npos) << e.Message();
        EXPECT_NE(e.Traceback().find("stack traceback"), std::string::npos);
    }
}

TEST_F(LuaManagerTest, RestartTwiceLeavesOneLooperOnANewState)
{
    InstallBundle(ScriptBundle({{"GameMain.lua.bytes", GAME_MAIN}, {"ui_login.lua.bytes", UI_LOGIN}}));
    CreateManager();
    manager->InitStart();
    // A mark in the old state. Its absence after the restarts shows that the state was built anew,
    // and not just that GameMain ran again.
    Run("GameMain.before = true");
    manager->Restart();
    manager->Restart();
    EXPECT_EQ(Loopers(manager->GetSceneObject()), 1u);
    EXPECT_TRUE(Global<LuaRT::Table>("GameMain").Get<LuaRT::Value>("before").IsNil());
    Frames(4);
    // The count started from 0 when the new GameMain was loaded. A second looper left from the
    // first restart would push it beyond 4.
    EXPECT_EQ(Global<LuaRT::Table>("GameMain").Get<int>("frames"), 4) << "one looper, one update per frame";
}

TEST_F(LuaManagerTest, RestartAskedFromInsideALuaCallHappensAtTheNextFrame)
{
    InstallBundle(ScriptBundle({{"GameMain.lua.bytes", GAME_MAIN}, {"ui_login.lua.bytes", UI_LOGIN}}));
    CreateManager();
    manager->InitStart();
    // Handlers of events that a script dispatches run under the script's call.
    struct Listener : IEventListener {} listener;
    constexpr int RESTART = 7301, CLOSE = 7302;
    // Dispatched from a script, these handlers run while the Lua state is in the middle of a call,
    // where replacing or closing it would pull the state from under that call. Restart is put off
    // for this reason, and Close is refused.
    EventDispatcher::RegisterEvent(RESTART, &listener, [this](const EventData&) { manager->Restart(); });
    EventDispatcher::RegisterEvent(CLOSE, &listener, [this](const EventData&) { manager->Close(); });
    Run("GameMain.before = true");

    Run("EventDispatcher.DispatchEvent(7302)");
    EXPECT_TRUE(log->Contains(LogLevel::Error, "LuaManager.Close: the Lua state is running a call"));
    // The refused Close has left the state in place, and the lines below go on using it.
    ASSERT_TRUE(manager->lua);

    // Two requests within one call: the mark must survive until the script returns, and the next
    // frame must still end with a single looper.
    Run("EventDispatcher.DispatchEvent(7301) ; EventDispatcher.DispatchEvent(7301)");
    EXPECT_TRUE(Global<LuaRT::Table>("GameMain").Get<bool>("before")) << "not under the running call";
    Frames(1);
    EXPECT_TRUE(Global<LuaRT::Table>("GameMain").Get<LuaRT::Value>("before").IsNil()) << "restarted";
    EXPECT_EQ(Loopers(manager->GetSceneObject()), 1u);
    // The listener is a local object, so its handlers must be gone before it leaves scope. One
    // call removes both of them, and the second finds nothing to remove. The two dispatches that
    // follow must then reach no handler.
    EventDispatcher::RemoveEvent(&listener);
    EventDispatcher::RemoveEvent(&listener);
    EventDispatcher::DispatchEvent(RESTART);
    EventDispatcher::DispatchEvent(CLOSE);
}

TEST_F(LuaManagerTest, SearchFoldersServeLooseScripts)
{
    CreateManager();
    EXPECT_TRUE(Throws([&] { manager->AddSearchPath("relative/lua"); }, "is not a full path"));

    // Loose chunks come from PatchDataPath + "lua" when the bundle is off, or
    // when the editor simulates assets; a bundle holding another GameMain is
    // then not read.
    WriteFile(RuntimeEnv::PatchDataPath() + "lua/GameMain.lua", "GameMain = {from = 'folder'}");
    WriteFile(RuntimeEnv::PatchDataPath() + "lua/ui/login.lua", UI_LOGIN);
    InstallBundle(ScriptBundle({{"GameMain.lua.bytes", "GameMain = {from = 'bundle'}"}}));
    struct Case {
        bool bundleMode, simulate;
        const char* from;
    };
    // The two GameMain scripts differ only in from, so its value tells which source was read.
    // Bundle mode off gives the folder, on with simulation also gives the folder, and on without
    // simulation gives the bundle.
    for (const Case& c : {Case{false, false, "folder"}, Case{true, true, "folder"}, Case{true, false, "bundle"}}) {
        SCOPED_TRACE(std::string("bundle mode ") + (c.bundleMode ? "on" : "off") + ", simulate " +
                     (c.simulate ? "on" : "off"));
        // The modes are set before CreateManager because the loader takes its source from them
        // when it is made.
        AppConst::LuaBundleMode = c.bundleMode;
        RuntimeEnv::SetEditorMode(c.simulate);
        RuntimeEnv::SetSimulateMode(c.simulate);
        CreateManager();
        manager->InitStart();
        EXPECT_EQ(Global<LuaRT::Table>("GameMain").Get<std::string>("from"), c.from);
        Engine::DestroyImmediate(&manager->GetSceneObject());
    }

    AppConst::LuaBundleMode = false;
    CreateManager();
    const auto extra = (root / "tools").string();
    // The tool lies in one folder and the ui.login it requires in the other, so the test passes
    // only if both added folders are searched. InitStart is not called for this manager.
    WriteFile(extra + "/tool.lua", "tool = require('ui.login').name");
    manager->AddSearchPath(RuntimeEnv::PatchDataPath() + "lua");
    manager->AddSearchPath(extra);
    manager->DoFile("tool");
    EXPECT_EQ(Global<std::string>("tool"), "login");
}

TEST_F(LuaManagerTest, ChunksThatCannotBeReadNameTheChunkAndTheStateGoesOn)
{
    // Enciphers one chunk by hand. The bundle below is built as plain, which stores the chunks as
    // given, so that readable and unreadable ones can lie side by side.
    auto enciphered = [](std::string_view source) {
        auto bytes = XXT::Encrypt(std::vector<uint8_t>(source.begin(), source.end()));
        return std::string(bytes.begin(), bytes.end());
    };
    InstallBundle(ScriptBundle(
        {
            {"ui_login.lua.bytes", enciphered(UI_LOGIN)},
            // Too short to hold a length word: it cannot decipher.
            {"broken.lua.bytes", "abc"},
            {"bad.lua.bytes", enciphered("x == =")},
        },
        /*plain=*/true));
    CreateManager();
    // Loads the bundle without InitStart, which would fail here because this bundle has no
    // GameMain.
    manager->ResetLuaBundle();
    // Each name fails at a different step: "broken" does not decipher, "bad" deciphers but does
    // not parse, and "missing" is not found. pcall keeps each message, and the last require shows
    // that the same state can still load a good chunk.
    auto r = Run(R"LUA(
      local out = {}
      for _, name in ipairs({"broken", "bad", "missing"}) do
        local ok, err = pcall(require, name)
        out[#out + 1] = tostring(ok) .. " " .. err
      end
      return out[1], out[2], out[3], require("ui.login").name
    )LUA");
    EXPECT_NE(r[0].As<std::string>().find("chunk 'broken' (broken.lua.bytes in lua.kbundle) does not decipher"),
              std::string::npos)
        << r[0].As<std::string>();
    EXPECT_NE(r[1].As<std::string>().find("from chunk 'bad':\n\tbad:1:"), std::string::npos) << r[1].As<std::string>();
    EXPECT_NE(r[2].As<std::string>().find("no chunk 'missing'"), std::string::npos) << r[2].As<std::string>();
    EXPECT_EQ(r[3].As<std::string>(), "login") << "the state goes on";
    // DoFile has no pcall around it, so the same failures reach C++ as exceptions.
    EXPECT_TRUE(Throws([&] { manager->DoFile("broken"); }, "chunk 'broken'"));
    EXPECT_TRUE(Throws([&] { manager->DoFile("bad"); }, "bad:1:"));
}

TEST_F(LuaManagerTest, UnloadAndResetTheScriptBundle)
{
    InstallBundle(ScriptBundle({{"GameMain.lua.bytes", GAME_MAIN}, {"ui_login.lua.bytes", UI_LOGIN}}));
    CreateManager();
    manager->InitStart();
    // The bundle and an asset are held across the unload, so that their state can be asked
    // afterwards. Holding them does not keep the content loaded.
    auto bundle = manager->loader->GetBundle("lua.kbundle");
    auto asset = bundle->LoadTextAsset("ui_login.lua.bytes");
    manager->UnloadLuaBundle();
    EXPECT_FALSE(manager->loader->GetBundle("lua.kbundle"));
    EXPECT_TRUE(bundle->IsUnloaded());
    EXPECT_FALSE(asset->IsLoaded()) << "released with every asset loaded from it";
    EXPECT_EQ(manager->loader->ReadFile("ui/login"), std::nullopt);

    // A new bundle on disk: reset reads it.
    InstallBundle(ScriptBundle({{"ui_news.lua.bytes", "return 'news'"}}));
    manager->ResetLuaBundle();
    // The state was not restarted. The new chunk is found because ui.news has not been required
    // before; a module already in package.loaded would come from there and not from the new
    // bundle.
    EXPECT_EQ(Run("return require('ui.news')")[0].As<std::string>(), "news");
}

TEST_F(LuaManagerTest, TempCopiesOfChunksStayInTheirFolder)
{
    CreateManager();
    const std::string temp = Engine::Application::DataPath() + "/LuaTemp/";
    WriteFile(temp + "ui/login.lua", UI_LOGIN);
    // The name is accepted with or without ".lua" and gives the full path, but only when the file
    // exists.
    EXPECT_EQ(manager->loader->ConvertLuaTempFileName("ui/login"), temp + "ui/login.lua");
    EXPECT_EQ(manager->loader->ConvertLuaTempFileName("ui/login.lua"), temp + "ui/login.lua");
    EXPECT_EQ(manager->loader->ConvertLuaTempFileName("ui/none"), std::nullopt);
    // This file exists one folder above LuaTemp, so the nullopt for "../secret" comes from leaving
    // the folder and not from a missing file. Likewise a full path is refused even though it
    // points at the ui/login.lua written above.
    WriteFile(root / "project" / "Assets" / "secret.lua", "");
    EXPECT_EQ(manager->loader->ConvertLuaTempFileName("../secret"), std::nullopt);
    EXPECT_EQ(manager->loader->ConvertLuaTempFileName(temp + "ui/login"), std::nullopt);
}
