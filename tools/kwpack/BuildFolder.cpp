/*
 * Turns a project's source folders into one output folder, signs what lies there, and answers two
 * questions about the project: whether it can be packed and which numbers it carries. The
 * functions share no state, so the caller sets the order. Signing has to follow the last change to
 * the folder, because a signature covers the exact bytes of its file. Failures found here are
 * thrown as std::runtime_error with the path in the text.
 */
#include "tools/kwpack/BuildFolder.h"

#include "tools/kwpack/AssetBundles.h"
#include "tools/kwpack/LuaBundle.h"

#include "engine/assets/AssetBundle.h"
#include "framework/boot/GameManager.h"
#include "tools/kwpack/DataFile.h"
#include "util/Signing.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace KWPack {

namespace fs = std::filesystem;

BuildFolderCounts WriteBuildFolder(const fs::path& game, const fs::path& folder, bool plainLua)
{
    fs::create_directories(folder);
    BuildFolderCounts counts;
    // A project without scripts is accepted here and leaves the count at 0; BuildLuaBundle would
    // throw on the missing folder.
    if (fs::is_directory(game / "scripts"))
        counts.scripts = BuildLuaBundle(game / "scripts", folder / "lua.kbundle", plainLua);
    if (fs::is_directory(game / "bundles")) {
        counts.bundles = BuildAssetBundles(game / "bundles", folder).bundles.size();
    } else {
        // The boot loads the manifest bundle in any case: without bundles it
        // lists none.
        Engine::AssetBundleWriter manifest;
        manifest.AddManifest(Engine::AssetBundleManifest(std::vector<Engine::AssetBundleManifest::Bundle>{}));
        manifest.WriteFile(folder / KWFramework::GameManager::MANIFEST_BUNDLE);
    }
    // Copied last and with overwriting, so a project's own file wins over a generated one:
    // files/lua.kbundle would replace the bundle built from scripts/.
    if (fs::is_directory(game / "files"))
        fs::copy(game / "files", folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return counts;
}

void SignFile(const fs::path& file, const KWFramework::SigningKey& key)
{
    std::ifstream in(file, std::ios::binary);
    // The iterators read the stream buffer directly and do not set the stream's flags, so the test
    // below reacts to a file that could not be opened. An empty file passes and gets a signature
    // over zero bytes.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail())
        throw std::runtime_error("cannot read '" + file.string() + "'");
    const auto signature = key.Sign(bytes);
    std::ofstream out(KWFramework::SignaturePath(file), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(signature.data()), std::streamsize(signature.size()));
    if (!out)
        throw std::runtime_error("cannot write '" + KWFramework::SignaturePath(file).string() + "'");
}

std::size_t SignBuildFolder(const fs::path& folder, const KWFramework::SigningKey& key)
{
    std::size_t signedFiles = 0;
    // The listing is complete before the first signature is written, so new signature files cannot
    // turn up in this loop. An old one is skipped here and overwritten when the file it belongs to
    // is signed.
    for (const auto& entry : ListBuildFolder(folder)) {
        if (entry.name.ends_with(KWFramework::SIGNATURE_SUFFIX))
            continue;
        SignFile(entry.source, key);
        ++signedFiles;
    }
    return signedFiles;
}

std::vector<std::string> CheckGameProject(const fs::path& game)
{
    if (!fs::is_regular_file(game / "scripts" / "GameMain.lua"))
        throw std::runtime_error("'" + game.string() +
                                 "' has no GameMain script (scripts/GameMain.lua), so the app would start nothing");
    static const char* const KNOWN_FOLDERS[] = {"scripts", "bundles", "files", "resources"};
    std::vector<std::string> warnings;
    for (const auto& entry : fs::directory_iterator(game)) {
        const std::string name = entry.path().filename().string();
        // Loose files such as game.json and hidden folders such as .git pass without a warning.
        if (!entry.is_directory() || name.starts_with("."))
            continue;
        bool known = false;
        for (const char* k : KNOWN_FOLDERS)
            known = known || name == k;
        if (!known)
            warnings.push_back("the folder '" + name +
                               "' is not part of a game project (scripts, bundles, files, resources) and is not packed");
    }
    // Directory iteration has no defined order; sorting keeps the output the same from run to run.
    std::sort(warnings.begin(), warnings.end());
    return warnings;
}

std::pair<int, int> GameNumbers(const fs::path& game, std::optional<int> buildOverride,
                                std::optional<int> patchOverride)
{
    int build = 1, patch = 0;
    const fs::path config = game / "game.json";
    if (fs::exists(config)) {
        std::ifstream in(config);
        // With exceptions switched off, a syntax error yields a discarded value, which the next
        // test reports with the file's path.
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
    // Each number is settled by itself: a game.json with only "build": 12 and a patch override of
    // 3 give {12, 3}. The file is checked even when both overrides are set.
    return {buildOverride.value_or(build), patchOverride.value_or(patch)};
}

} // namespace KWPack
