#include "tools/kwpack/BuildFolder.h"

#include "tools/kwpack/AssetBundles.h"
#include "tools/kwpack/LuaBundle.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>
#include <string>

namespace KWPack {

namespace fs = std::filesystem;

BuildFolderCounts WriteBuildFolder(const fs::path& game, const fs::path& folder, bool plainLua)
{
    fs::create_directories(folder);
    BuildFolderCounts counts;
    if (fs::is_directory(game / "scripts"))
        counts.scripts = BuildLuaBundle(game / "scripts", folder / "lua.kbundle", plainLua);
    if (fs::is_directory(game / "bundles"))
        counts.bundles = BuildAssetBundles(game / "bundles", folder).bundles.size();
    if (fs::is_directory(game / "files"))
        fs::copy(game / "files", folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return counts;
}

std::pair<int, int> GameNumbers(const fs::path& game, std::optional<int> buildOverride,
                                std::optional<int> patchOverride)
{
    int build = 1, patch = 0;
    const fs::path config = game / "game.json";
    if (fs::exists(config)) {
        std::ifstream in(config);
        auto json = nlohmann::json::parse(in, nullptr, false);
        if (json.is_discarded() || !json.is_object())
            throw std::runtime_error("'" + config.string() + "' is not a JSON object");
        if (json.contains("build")) {
            if (!json["build"].is_number_integer())
                throw std::runtime_error("'" + config.string() + "': \"build\" must be an integer");
            build = json["build"].get<int>();
        }
        if (json.contains("patch")) {
            if (!json["patch"].is_number_integer())
                throw std::runtime_error("'" + config.string() + "': \"patch\" must be an integer");
            patch = json["patch"].get<int>();
        }
    }
    return {buildOverride.value_or(build), patchOverride.value_or(patch)};
}

} // namespace KWPack
