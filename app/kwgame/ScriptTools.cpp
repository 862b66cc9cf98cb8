/*
 * Registers the debugger's command-line options and ties the optional script tools (profiler,
 * debugger, live view) to the life of a Lua state. ScriptToolsHooks routes LuaManager's static
 * callbacks to Attach and Detach, and Finish reports the exit code and writes the profile. A tool
 * that was not asked for stays a null pointer and is skipped.
 */
#include "app/kwgame/ScriptTools.h"

#include "app/liveview/LiveView.h"

#include "engine/core/Log.h"
#include "framework/lua/LuaManager.h"

#include <fmt/format.h>

#include <stdexcept>

namespace KWGame {

// CLI11 keeps references to these fields and fills them while parsing, so settings must outlive
// the parse.
void AddDebugOptions(CLI::App& command, DebugSettings& settings)
{
    command.add_option("--debug", settings.endpoint,
                       "serve a Lua debugger (Debug Adapter Protocol) at [HOST:]PORT (loopback unless a host is given; "
                       "port 0: any free port, printed)");
    command.add_flag("--debug-wait", settings.wait, "with --debug: let the scripts start only once a debugger is attached");
    command.add_option("--debug-source-root", settings.sourceRoot,
                       "the folder of the scripts' files for the debugger (default: GAME_DIR/scripts of --watch)");
}

ScriptTools::ScriptTools(std::string profilePath, const DebugSettings& debug) : m_ProfilePath(std::move(profilePath))
{
    if (!m_ProfilePath.empty())
        m_Profiler = std::make_unique<LuaRT::Profiler>();
    // Listening starts in this constructor, so an unusable endpoint throws from here.
    if (!debug.endpoint.empty())
        m_Debugger = std::make_unique<LuaDebugger>(debug);
}

ScriptTools::~ScriptTools() = default;

void ScriptTools::Attach(LuaRT::State& state)
{
    if (m_Profiler)
        m_Profiler->Start(state);
    // With wait set this blocks until a client is configured, so the live view attaches only
    // afterwards.
    if (m_Debugger)
        m_Debugger->Attach(state);
    if (m_LiveView)
        m_LiveView->Attach(state);
}

void ScriptTools::Detach(LuaRT::State& state)
{
    if (m_Profiler)
        m_Profiler->Stop();
    if (m_Debugger)
        m_Debugger->Detach(state);
    if (m_LiveView)
        m_LiveView->Detach(state);
}

// False only when writing the profile throws; without a profiler the result is true.
bool ScriptTools::Finish(int exitCode)
{
    if (m_Debugger)
        m_Debugger->Finish(exitCode);
    if (!m_Profiler)
        return true;
    m_Profiler->Stop();
    try {
        m_Profiler->Write(m_ProfilePath);
    } catch (const std::exception& e) {
        Engine::Log::Error(fmt::format("kwgame: {}", e.what()));
        return false;
    }
    Engine::Log::Info(fmt::format("kwgame: profile of {} samples written to {}", m_Profiler->SampleCount(),
                                  m_ProfilePath));
    return true;
}

// The callbacks are static and hold tools by reference: tools must outlive this object, and a
// second instance would replace the first one's callbacks.
ScriptToolsHooks::ScriptToolsHooks(ScriptTools& tools)
{
    KWFramework::LuaManager::OnScriptsStarting = [&tools](LuaRT::State& state) { tools.Attach(state); };
    KWFramework::LuaManager::OnStateClosing = [&tools](LuaRT::State& state) { tools.Detach(state); };
}

ScriptToolsHooks::~ScriptToolsHooks()
{
    KWFramework::LuaManager::OnScriptsStarting = nullptr;
    KWFramework::LuaManager::OnStateClosing = nullptr;
}

} // namespace KWGame
