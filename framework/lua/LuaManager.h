#pragma once
// Owns the client's Lua state. The script runtime is not wired in yet: the
// manager keeps the start/restart contract the boot sequence relies on and
// logs each step, so the boot can be exercised end to end.
#include "engine/scene/Component.h"

#include <string>

namespace KWFramework {

class LuaManager : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "LuaManager";

    void InitStart();
    void Restart();
    // Calls a script function by its dotted name; nothing happens when the
    // scripts do not define it.
    void CallFunction(const std::string& funcName);

    bool IsStarted() const { return m_Started; }
    int StartCount() const { return m_StartCount; }

private:
    bool m_Started = false;
    int m_StartCount = 0;
};

} // namespace KWFramework
