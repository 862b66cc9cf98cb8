#include "framework/lua/LuaManager.h"

#include "engine/core/Log.h"

namespace KWFramework {

void LuaManager::InitStart()
{
    m_Started = true;
    ++m_StartCount;
    Engine::Log::Info("LuaManager: InitStart");
}

void LuaManager::Restart()
{
    m_Started = true;
    ++m_StartCount;
    Engine::Log::Info("LuaManager: Restart");
}

void LuaManager::CallFunction(const std::string& funcName)
{
    if (!m_Started)
        return;
    Engine::Log::Info("LuaManager: CallFunction " + funcName);
}

} // namespace KWFramework
