// The script bundle: the container, each chunk deciphered as the client
// does, and the result compiled as text (never run).
#include "engine/assets/AssetBundle.h"
#include "engine/core/Log.h"
#include "util/Cipher.h"

#include <lua.hpp>

#include <cstdint>
#include <exception>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (Engine::Log::SetConsoleEnabled(false), true);
    (void)quiet;
    // One state compiles the chunks of all inputs. It opens no libraries, since nothing is run.
    static lua_State* L = luaL_newstate();
    try {
        auto bundle = Engine::AssetBundle::LoadFromMemory(std::vector<std::uint8_t>(data, data + size), "lua.kbundle");
        for (const auto& name : bundle->AssetNames()) {
            auto asset = bundle->LoadTextAsset(name);
            if (!asset)
                continue;
            // A chunk that fails to decipher is skipped without ending the loop over the remaining
            // assets.
            try {
                const std::vector<std::uint8_t> text = KWFramework::XXT::Decrypt(asset->Bytes());
                // Mode "t" accepts source text only, so a precompiled chunk is refused.
                luaL_loadbufferx(L, reinterpret_cast<const char*>(text.data()), text.size(), "=chunk", "t");
                // Drops whatever the load left, the compiled function or the error message, so the
                // shared stack does not grow.
                lua_settop(L, 0);
            } catch (const std::exception&) {
            }
        }
    } catch (const Engine::BundleError&) {
    }
    return 0;
}
