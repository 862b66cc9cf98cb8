// kwpack patch [--build B] [--patch P] [--plain-lua] [--sign-key KEY] OLD_APP NEW_GAME_DIR OUT_DIR
//
// What a web server hands an installed app so that its scripts can bring it
// to a new build of the game project (docs/formats.md, "Patch list"):
//
//   OUT_DIR/patch_list.json   build and patch numbers, every changed or new
//                             file of the build folder with its size and MD5,
//                             and the files the new build no longer has
//   OUT_DIR/files/NAME        each changed or new file, NAME relative to the
//                             build folder
//   OUT_DIR/patch_list.json.sig  with --sign-key: the list's signature
//
// An app that carries a public key takes only a patch signed with its
// private key: the key --sign-key names, else the key of KeyFolder() that
// matches the app's; kwpack refuses another key, and an unsigned patch for
// such an app. The new build folder is signed as `kwpack app` signs an
// app's, so its signed list (with the new patch number) is among the
// changed files.
//
// OLD_APP is what `kwpack app` wrote (a folder or zip package). The patch
// keeps the app's build number and must raise its patch number: the client
// keeps a downloaded patch only while the app's own patch number is lower
// (and drops the whole build folder for a higher build).
#include "tools/CommandTable.h"

#include "engine/io/WebRequest.h"
#include "framework/boot/RuntimeEnv.h"
#include "tools/kwpack/BuildFolder.h"
#include "tools/kwpack/DataFile.h"
#include "framework/boot/AppConst.h"
#include "util/Signing.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct PatchOptions {
    std::optional<int> build;
    std::optional<int> patch;
    bool plainLua = false;
    std::string signKey;
    std::string oldApp;
    std::string game;
    std::string out;
};

std::vector<std::uint8_t> ReadAppContent(const fs::path& app, const std::string& name)
{
    auto request = Engine::WebRequest::Get("jar:file://" + fs::absolute(app).string() + "!/assets/" + name);
    request->Wait();
    if (request->HasError())
        throw std::runtime_error("'" + app.string() + "' is not an app made by kwpack app: " + request->Error());
    return request->TakeBytes();
}

int JsonInt(const nlohmann::json& json, const char* key, const std::string& where)
{
    if (!json.is_object() || !json.contains(key) || !json[key].is_number_integer())
        throw std::runtime_error(where + ": \"" + key + "\" must be an integer");
    return json[key].get<int>();
}

std::vector<std::uint8_t> ReadFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail())
        throw std::runtime_error("cannot read '" + path.string() + "'");
    return bytes;
}

void RunPatch(const PatchOptions& options)
{
    const fs::path oldApp(options.oldApp), game(options.game), out(options.out);
    if (!fs::exists(oldApp))
        throw std::runtime_error("no app at '" + options.oldApp + "'");
    if (!fs::is_directory(game))
        throw std::runtime_error("'" + options.game + "' is not a folder");

    const std::vector<std::uint8_t> infoBytes = ReadAppContent(oldApp, "patch_info.json");
    const auto info = nlohmann::json::parse(infoBytes.begin(), infoBytes.end(), nullptr, false);
    const std::string infoName = options.oldApp + ": patch_info.json";
    const int oldBuild = JsonInt(info, "B_ID", infoName), oldPatch = JsonInt(info, "P_ID", infoName);
    const auto [build, patch] = KWPack::GameNumbers(game, options.build, options.patch);
    if (build != oldBuild)
        throw std::runtime_error("the app is build " + std::to_string(oldBuild) + " and the project build " +
                                 std::to_string(build) + ": a new build is a new app, not a patch");
    if (patch <= oldPatch)
        throw std::runtime_error("the patch number must be above the app's own (" + std::to_string(oldPatch) +
                                 "), not " + std::to_string(patch));

    // The app's public key, if it carries one, decides whether and with what
    // the patch must be signed.
    std::optional<KWFramework::SigningKey> key;
    if (!options.signKey.empty())
        key = KWFramework::SigningKey::LoadPem(options.signKey);
    std::string appKey;
    try {
        const auto pem = ReadAppContent(oldApp, KWFramework::AppConst::SigningKeyFile);
        appKey = KWFramework::VerifyKey::FromPem(std::string(pem.begin(), pem.end())).PublicPem();
    } catch (const KWFramework::SigningError& e) {
        throw std::runtime_error(options.oldApp + ": " + KWFramework::AppConst::SigningKeyFile + ": " + e.what());
    } catch (const std::runtime_error&) {
        // No key file: the app checks no signatures.
    }
    if (!appKey.empty() && !key) {
        key = KWPack::FindKey(appKey);
        if (!key)
            throw std::runtime_error("the app carries a signing key and its client refuses unsigned files, and " +
                                     KWPack::KeyFolder().string() + " holds no key of it: give --sign-key");
    }
    if (!appKey.empty() && key->PublicPem() != appKey)
        throw std::runtime_error("--sign-key '" + options.signKey + "' is not the key the app carries: its client "
                                 "would refuse every file");
    if (appKey.empty() && key)
        std::cerr << "kwpack patch: warning: the app carries no signing key; its client checks no signatures\n";

    std::map<std::string, std::string> installed;
    for (const auto& entry : KWPack::ReadDataFile(ReadAppContent(oldApp, "data.kestrowin")))
        installed[entry.name] = KWFramework::RuntimeEnv::md5Byte(entry.data);

    // Staged and moved into place at the end, so a failed run leaves an
    // earlier patch untouched.
    const fs::path stage = fs::temp_directory_path() / ("kwpack-patch-" + std::to_string(::getpid()));
    fs::remove_all(stage);
    struct Cleanup {
        fs::path path;
        ~Cleanup() { std::error_code ec; fs::remove_all(path, ec); }
    } cleanup{stage};
    const fs::path buildFolder = stage / "build", result = stage / "out";
    KWPack::WriteBuildFolder(game, buildFolder, options.plainLua);
    if (key)
        KWPack::SignBuildFolder(buildFolder, *key, build, patch);

    nlohmann::json files = nlohmann::json::array();
    std::uint64_t bytes = 0;
    for (const auto& entry : KWPack::ListBuildFolder(buildFolder)) {
        const auto data = ReadFileBytes(entry.source);
        const std::string md5 = KWFramework::RuntimeEnv::md5Byte(data);
        auto it = installed.find(entry.name);
        const bool same = it != installed.end() && it->second == md5;
        if (it != installed.end())
            installed.erase(it);
        if (same)
            continue;
        const fs::path target = result / "files" / entry.name;
        fs::create_directories(target.parent_path());
        fs::copy_file(entry.source, target);
        files.push_back({{"name", entry.name}, {"size", data.size()}, {"md5", md5}});
        bytes += data.size();
    }
    nlohmann::json removed = nlohmann::json::array();
    for (const auto& [name, md5] : installed)
        removed.push_back(name);
    const nlohmann::json list = {{"format", 1},       {"build", build}, {"patch", patch}, {"basePatch", oldPatch},
                                 {"files", files}, {"removed", removed}};
    fs::create_directories(result);
    {
        std::ofstream listFile(result / "patch_list.json", std::ios::binary);
        listFile << list.dump(2) << "\n";
        if (!listFile.flush())
            throw std::runtime_error("cannot write the patch list");
    }
    if (key)
        KWPack::SignFile(result / "patch_list.json", *key);

    fs::remove_all(out);
    if (out.has_parent_path())
        fs::create_directories(out.parent_path());
    fs::copy(result, out, fs::copy_options::recursive);
    std::cout << "kwpack patch: build " << build << " patch " << oldPatch << " -> " << patch << ", " << files.size()
              << " changed files (" << bytes << " bytes), " << removed.size() << " removed, written to "
              << out.string() << (key ? ", signed" : "") << "\n";
}

KWTools::CommandRegistration registration([](CLI::App& app) {
    auto options = std::make_shared<PatchOptions>();
    CLI::App* command = app.add_subcommand("patch", "write what changed between an installed app and a new build");
    command->add_option("--build", options->build, "build number (default: game.json, else 1)");
    command->add_option("--patch", options->patch, "patch number (default: game.json)");
    command->add_flag("--plain-lua", options->plainLua, "store script chunks unenciphered (for LuaByteMode)");
    command->add_option("--sign-key", options->signKey,
                        "sign the files and the list with this Ed25519 private key (unencrypted PKCS#8 PEM, "
                        "kwpack keygen); required for an app that carries a key");
    command->add_option("OLD_APP", options->oldApp, "the installed app (kwpack app)")->required();
    command->add_option("NEW_GAME_DIR", options->game, "the game project folder of the new build")->required();
    command->add_option("OUT_DIR", options->out, "where the patch list and files go")->required();
    command->callback([options] {
        try {
            RunPatch(*options);
        } catch (const std::exception& e) {
            std::cerr << "kwpack patch: " << e.what() << "\n";
            throw CLI::RuntimeError(1);
        }
    });
});

} // namespace
