// kwpack luabundle [--plain] [--key KEY] SCRIPTS_DIR OUT
//
// Packs every ".lua" file below SCRIPTS_DIR into the script bundle. OUT is
// the bundle file when it ends in ".kbundle", otherwise a folder that
// receives "lua.kbundle". Each script becomes one text asset named after its
// chunk name: ui/login.lua is the chunk ui/login and the asset
// ui_login.lua.bytes. Chunks are enciphered with the chunk cipher under the
// configured key (setting cipher.xxt.key, "8wz" by default) or under --key;
// --plain stores them as they are, for clients built with LuaByteMode.
#include "tools/CommandTable.h"
#include "tools/kwpack/LuaBundle.h"

#include "engine/assets/AssetBundle.h"
#include "util/Cipher.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct LuaBundleOptions {
    bool plain = false;
    std::optional<std::string> key;
    std::string scripts;
    std::string out;
};

// The chunk name's asset: "/" becomes "_", then ".lua" (unless there) and
// ".bytes", as the loader looks it up.
std::string AssetName(std::string chunk)
{
    std::replace(chunk.begin(), chunk.end(), '/', '_');
    if (!chunk.ends_with(".lua"))
        chunk += ".lua";
    return chunk + ".bytes";
}

std::vector<uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read '" + path.string() + "'");
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("cannot read '" + path.string() + "'");
    return bytes;
}

} // namespace

namespace KWPack {

std::size_t BuildLuaBundle(const fs::path& scripts, const fs::path& outFile, bool plain,
                           const std::optional<std::string>& keyText)
{
    fs::path root(scripts);
    if (!fs::is_directory(root))
        throw std::runtime_error("'" + scripts.string() + "' is not a folder");

    // Sorted by chunk name, so the same scripts give the same bundle.
    std::map<std::string, fs::path> chunks;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".lua")
            continue;
        std::string chunk = fs::relative(entry.path(), root).generic_string();
        chunk.resize(chunk.size() - 4);
        chunks.emplace(chunk, entry.path());
    }
    if (chunks.empty())
        throw std::runtime_error("no .lua files below '" + scripts.string() + "'");

    std::vector<uint8_t> key;
    if (!plain)
        key = keyText ? std::vector<uint8_t>(keyText->begin(), keyText->end()) : KWFramework::XXT::getKey();
    Engine::AssetBundleWriter writer;
    std::map<std::string, std::string> byAsset;
    for (const auto& [chunk, path] : chunks) {
        std::string asset = AssetName(chunk);
        auto [it, fresh] = byAsset.emplace(asset, chunk);
        if (!fresh)
            throw std::runtime_error("scripts '" + it->second + "' and '" + chunk + "' both become the asset '" + asset +
                                     "'");
        std::vector<uint8_t> bytes = ReadFile(path);
        if (!plain)
            bytes = KWFramework::XXT::Encrypt(bytes, key);
        writer.AddAsset(asset, Engine::AssetKind::Text, std::move(bytes));
    }
    if (outFile.has_parent_path())
        fs::create_directories(outFile.parent_path());
    writer.WriteFile(outFile);
    return chunks.size();
}

} // namespace KWPack

namespace {

void RunLuaBundle(const LuaBundleOptions& options)
{
    try {
        fs::path out(options.out);
        if (out.extension() != ".kbundle")
            out /= "lua.kbundle";
        const auto count = KWPack::BuildLuaBundle(options.scripts, out, options.plain, options.key);
        std::cout << "kwpack luabundle: " << count << " scripts, " << (options.plain ? "plain" : "enciphered")
                  << ", written to " << out.string() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "kwpack luabundle: " << e.what() << "\n";
        throw CLI::RuntimeError(1);
    }
}

KWTools::CommandRegistration registration([](CLI::App& app) {
    auto options = std::make_shared<LuaBundleOptions>();
    CLI::App* command = app.add_subcommand("luabundle", "pack a script folder into the script bundle lua.kbundle");
    command->add_flag("--plain", options->plain, "store the chunks as they are (for LuaByteMode)");
    command->add_option("--key", options->key, "key text (default: the configured chunk key)");
    command->add_option("SCRIPTS_DIR", options->scripts, "folder of .lua scripts")->required();
    command->add_option("OUT", options->out, "bundle file (*.kbundle) or folder for lua.kbundle")->required();
    command->callback([options] { RunLuaBundle(*options); });
});

} // namespace
