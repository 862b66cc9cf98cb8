#pragma once
// The tools of kwgame run and kwgame lua that follow the game's Lua state:
// the profiler (--profile FILE), the debugger (--debug) and the console of
// the inspector (--inspect). They attach to each state the scripts start
// in, reboots included, and let go of it before it closes.
#include "app/kwgame/LuaDebugger.h"
#include "luart/Profiler.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace LuaRT {
class State;
}
namespace KWLiveView {
class LiveView;
}

namespace KWGame {

// --debug [HOST:]PORT, --debug-wait, --debug-source-root DIR.
void AddDebugOptions(CLI::App& command, DebugSettings& settings);

class ScriptTools {
public:
    ScriptTools(std::string profilePath, const DebugSettings& debug);
    ~ScriptTools();
    // The LuaManager's hooks call these for the runner; kwgame lua calls
    // them itself around its one state.
    void Attach(LuaRT::State& state);
    void Detach(LuaRT::State& state);
    // Between frames.
    void Poll()
    {
        if (m_Debugger)
            m_Debugger->Poll();
    }
    // The page of --inspect, whose console runs in the game's state.
    void SetLiveView(KWLiveView::LiveView* view) { m_LiveView = view; }
    // Writes the profile and tells a debugger the exit code; false (logged)
    // when the profile could not be written.
    bool Finish(int exitCode);

private:
    std::string m_ProfilePath;
    std::unique_ptr<LuaRT::Profiler> m_Profiler;
    std::unique_ptr<LuaDebugger> m_Debugger;
    KWLiveView::LiveView* m_LiveView = nullptr;
};

// The LuaManager's hooks call the tools while this lives.
class ScriptToolsHooks {
public:
    explicit ScriptToolsHooks(ScriptTools& tools);
    ~ScriptToolsHooks();
    ScriptToolsHooks(const ScriptToolsHooks&) = delete;
    ScriptToolsHooks& operator=(const ScriptToolsHooks&) = delete;
};

} // namespace KWGame
