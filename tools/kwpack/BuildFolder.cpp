#include "tools/kwpack/BuildFolder.h"

#include "luart/LuaState.h"

#include "tools/kwpack/AssetBundles.h"
#include "tools/kwpack/LuaBundle.h"

#include "engine/assets/AssetBundle.h"
#include "framework/boot/GameManager.h"
#include "tools/kwpack/DataFile.h"
#include "util/Signing.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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
    if (fs::is_directory(game / "files"))
        fs::copy(game / "files", folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return counts;
}

void SignFile(const fs::path& file, const KWFramework::SigningKey& key)
{
    std::ifstream in(file, std::ios::binary);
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
        if (!entry.is_directory() || name.starts_with("."))
            continue;
        bool known = false;
        for (const char* k : KNOWN_FOLDERS)
            known = known || name == k;
        if (!known)
            warnings.push_back("the folder '" + name +
                               "' is not part of a game project (scripts, bundles, files, resources) and is not packed");
    }
    std::sort(warnings.begin(), warnings.end());
    return warnings;
}

GameConfig ReadGameConfig(std::string_view text)
{
    if (text.size() > MAX_GAME_JSON_BYTES)
        throw std::runtime_error("it is larger than " + std::to_string(MAX_GAME_JSON_BYTES) + " bytes");
    // nlohmann's parser recurses once per nesting level: a deep one is
    // refused before it is parsed.
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > MAX_GAME_JSON_DEPTH)
                throw std::runtime_error("it nests deeper than " + std::to_string(MAX_GAME_JSON_DEPTH) + " levels");
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw std::runtime_error("it is not a JSON object");
    GameConfig config;
    const auto number = [&](const char* key) -> std::optional<int> {
        if (!json.contains(key))
            return std::nullopt;
        const auto& v = json[key];
        if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT32_MAX)) ||
            (!v.is_number_unsigned() && (v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > INT32_MAX)))
            throw std::runtime_error(std::string("\"") + key + "\" must be an integer from 0 to 2147483647");
        return int(v.get<std::int64_t>());
    };
    config.build = number("build");
    config.patch = number("patch");
    if (json.contains("native")) {
        const auto& native = json["native"];
        if (!native.is_array())
            throw std::runtime_error("\"native\" must be a list of names");
        for (const auto& name : native) {
            LuaRT::NativeAccess access;
            if (!name.is_string() || !LuaRT::AllowNative(access, name.get<std::string>()))
                throw std::runtime_error("\"native\" names " + name.dump() + "; it may name " +
                                         LuaRT::NATIVE_NAMES);
            if (std::find(config.native.begin(), config.native.end(), name.get<std::string>()) == config.native.end())
                config.native.push_back(name.get<std::string>());
        }
    }
    return config;
}

GameConfig LoadGameConfig(const fs::path& game)
{
    const fs::path file = game / "game.json";
    std::error_code ec;
    if (!fs::exists(file, ec))
        return {};
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > MAX_GAME_JSON_BYTES)
        throw std::runtime_error("'" + file.string() + "' is not a file of at most " +
                                 std::to_string(MAX_GAME_JSON_BYTES) + " bytes");
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        return ReadGameConfig(text);
    } catch (const std::exception& e) {
        throw std::runtime_error("'" + file.string() + "': " + e.what());
    }
}

std::pair<int, int> GameNumbers(const fs::path& game, std::optional<int> buildOverride,
                                std::optional<int> patchOverride)
{
    const GameConfig config = LoadGameConfig(game);
    return {buildOverride.value_or(config.build.value_or(1)), patchOverride.value_or(config.patch.value_or(0))};
}

} // namespace KWPack
