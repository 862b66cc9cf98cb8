#include "app/kwgame/ScriptTools.h"

#include "engine/core/Log.h"
#include "framework/lua/LuaManager.h"

#include <fmt/format.h>

#include <stdexcept>

namespace KWGame {

ScriptTools::ScriptTools(std::string profilePath) : m_ProfilePath(std::move(profilePath))
{
    if (!m_ProfilePath.empty())
        m_Profiler = std::make_unique<LuaRT::Profiler>();
}

ScriptTools::~ScriptTools() = default;

void ScriptTools::Attach(LuaRT::State& state)
{
    if (m_Profiler)
        m_Profiler->Start(state);
}

void ScriptTools::Detach(LuaRT::State&)
{
    if (m_Profiler)
        m_Profiler->Stop();
}

bool ScriptTools::Finish()
{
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
