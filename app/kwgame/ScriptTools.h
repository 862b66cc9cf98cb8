#pragma once
// The tools of kwgame run and kwgame lua that follow the game's Lua state:
// the profiler (--profile FILE). They attach to each state the scripts start
// in, reboots included, and let go of it before it closes.
#include "luart/Profiler.h"

#include <memory>
#include <string>

namespace LuaRT {
class State;
}

namespace KWGame {

class ScriptTools {
public:
    explicit ScriptTools(std::string profilePath);
    ~ScriptTools();
    // The LuaManager's hooks call these for the runner; kwgame lua calls
    // them itself around its one state.
    void Attach(LuaRT::State& state);
    void Detach(LuaRT::State& state);
    // Writes the profile; false (logged) when it could not.
    bool Finish();

private:
    std::string m_ProfilePath;
    std::unique_ptr<LuaRT::Profiler> m_Profiler;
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
