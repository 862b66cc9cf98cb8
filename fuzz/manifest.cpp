// The bundle manifest: parsed, and every bundle's dependencies resolved.
#include "engine/assets/AssetBundle.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The view carries the size because the input has no terminator.
    auto manifest =
        Engine::AssetBundleManifest::Parse(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    // Refused input ends here; otherwise the names looked up come from the input itself.
    if (manifest)
        for (const auto& name : manifest->GetAllAssetBundles())
            manifest->GetAllDependencies(name);
    return 0;
}
