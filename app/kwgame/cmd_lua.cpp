// kwgame lua [--frames N] FILE [ARGS...]: runs one Lua file in a full
// client Lua state (the native modules, the engine's and the client's
// bindings, coroutines) without booting. The arguments are the global table
// `arg` (arg[0] is FILE) and the chunk's `...`; `require` finds modules next
// to FILE. With --frames the frame loop then runs up to N frames (routines,
// coroutines, Lua behaviours, FrameEvents), ending early when the script
// calls Application.Quit(). Everything after FILE belongs to the script.
//
// The engine log goes to standard error. The exit code is 1 when the script
// raises an error (its message and traceback are printed) or when an error
// is logged while the frames run.
//
// --debug [HOST:]PORT (with --debug-wait) and --profile FILE, given before
// FILE, serve the Lua debugger and the profiler as kwgame run does.
#include "tools/CommandTable.h"

#include "app/kwgame/ScriptTools.h"

#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/Main.h"
#include "framework/lua/LuaManager.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct LuaSettings {
    std::uint64_t frames = 0;
    KWGame::DebugSettings debug;
    std::string profile;
    std::string file;
    std::vector<std::string> args;
};

void SetArgTable(LuaRT::State& state, const LuaSettings& settings)
{
    LuaRT::Table arg = state.NewTable();
    arg.Set(0, settings.file);
    for (std::size_t i = 0; i < settings.args.size(); ++i)
        arg.Set(int(i + 1), settings.args[i]);
    state.SetGlobal("arg", arg);
}

void RunFile(LuaRT::State& state, const LuaSettings& settings)
{
    std::ifstream in(settings.file, std::ios::binary);
    if (!in)
        throw LuaRT::LuaError("cannot open " + settings.file);
    const std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    lua_State* L = state.Thread();
    LuaRT::StackGuard guard(L);
    // A debugger names the script by its full path, as the editor does.
    state.LoadChunk(code, "@" + (settings.debug.endpoint.empty() ? settings.file : fs::absolute(settings.file).string()));
    for (const std::string& a : settings.args)
        lua_pushlstring(L, a.data(), a.size());
    state.Call(int(settings.args.size()), 0);
}

int RunAndStep(KWFramework::LuaManager& manager, const LuaSettings& settings, KWGame::ScriptTools& tools);

int Run(const LuaSettings& settings)
{
    Engine::SceneManager::CreateScene("main");
    auto* object = Engine::SceneObject::Create("Lua");
    auto* manager = object->AddComponent<KWFramework::LuaManager>();
    if (!manager->lua)
        return 1; // the creation step failed; the engine log says why
    KWFramework::Main::luaMgr = manager;
    // Loose files: modules next to the script, not the script bundle.
    manager->loader->beZip = false;
    manager->AddSearchPath(fs::absolute(settings.file).parent_path().string());
    SetArgTable(*manager->lua, settings);

    KWGame::DebugSettings debug = settings.debug;
    if (debug.sourceRoot.empty())
        debug.sourceRoot = fs::absolute(settings.file).parent_path().string();
    KWGame::ScriptTools tools(settings.profile, debug);
    const KWGame::ScriptToolsHooks hooks(tools);
    tools.Attach(*manager->lua);
    const int code = RunAndStep(*manager, settings, tools);
    tools.Finish(code);
    return code;
}

int RunAndStep(KWFramework::LuaManager& manager, const LuaSettings& settings, KWGame::ScriptTools& tools)
{
    try {
        RunFile(*manager.lua, settings);
    } catch (const LuaRT::LuaError& e) {
        std::cerr << "kwgame lua: " << e.Message() << "\n";
        if (!e.Traceback().empty())
            std::cerr << e.Traceback() << "\n";
        return 1;
    }
    // A script that quit while it ran wants no frames.
    if (settings.frames == 0 || Engine::FrameLoop::QuitRequested())
        return 0;

    Engine::LogCapture frameLog;
    manager.StartLooper();
    Engine::RunOptions options;
    options.frames = 1;
    std::uint64_t ran = 0;
    while (ran < settings.frames && !Engine::FrameLoop::QuitRequested()) {
        ran += Engine::FrameLoop::Run(options);
        tools.Poll();
    }
    Engine::Log::Info(fmt::format("kwgame lua: {} frames{}", ran,
                                  Engine::FrameLoop::QuitRequested() ? ", quit requested" : ""));
    return frameLog.Count(Engine::LogLevel::Error) > 0 ? 1 : 0;
}

const KWTools::CommandRegistration REGISTRATION([](CLI::App& app) {
    auto settings = std::make_shared<LuaSettings>();
    auto* lua = app.add_subcommand("lua", "run one Lua file in a full client state, without booting");
    lua->add_option("--frames", settings->frames, "then run up to this many frames (0: none)")->capture_default_str();
    KWGame::AddDebugOptions(*lua, settings->debug);
    lua->add_option("--profile", settings->profile, "sample the Lua stacks into this file (as kwgame run)");
    lua->add_option("FILE", settings->file, "the Lua file")->required();
    lua->add_option("ARGS", settings->args, "arguments for the script (arg[1..], ...)");
    // Arguments after FILE are the script's, even those that look like options.
    lua->prefix_command();
    lua->callback([settings, lua] {
        for (const std::string& extra : lua->remaining())
            settings->args.push_back(extra);
        const int code = Run(*settings);
        // An orderly end: the Lua state closes with its manager.
        Engine::FrameLoop::Reset();
        KWFramework::Main::ResetStatics();
        if (code)
            throw CLI::RuntimeError(code);
    });
});

} // namespace
