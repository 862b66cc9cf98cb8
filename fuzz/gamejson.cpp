// A game project's game.json as kwpack reads it, and the app's
// native_access.json as the client reads it.
#include "framework/lua/LuaManager.h"
#include "tools/kwpack/BuildFolder.h"

#include "engine/core/Log.h"

#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A refused file is logged: not to the fuzzer's console.
    static const bool quiet = [] {
        Engine::Log::SetConsoleEnabled(false);
        return true;
    }();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        KWPack::ReadGameConfig(text);
    } catch (const std::exception&) {
    }
    KWFramework::LuaManager::ReadNativeAccess(text);
    return 0;
}
