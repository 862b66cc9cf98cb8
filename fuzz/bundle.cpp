// The asset bundle container: the header, the tables and every asset in it
// loaded as its kind (texts, textures with their sprites, templates, the
// manifest).
#include "engine/assets/AssetBundle.h"
#include "engine/core/Log.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (Engine::Log::SetConsoleEnabled(false), true);
    (void)quiet;
    try {
        auto bundle = Engine::AssetBundle::LoadFromMemory(std::vector<std::uint8_t>(data, data + size), "fuzz");
        for (const auto& name : bundle->AssetNames())
            bundle->LoadWithSubAssets(name);
        bundle->Unload(true);
    } catch (const Engine::BundleError&) {
    }
    return 0;
}
