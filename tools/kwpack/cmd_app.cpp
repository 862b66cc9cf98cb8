// kwpack app [--build B] [--patch P] [--zip] [--plain-lua] [--resources DIR] [--sign-key KEY] GAME_DIR OUT
//
// Builds a complete app from a game project folder (docs/game-project.md):
//
//   OUT/assets/data.kestrowin             the build folder's files, packed
//   OUT/assets/fileInfoMD5.kestrowininfo  MD5 of data.kestrowin
//   OUT/assets/patch_info.json            {"B_ID": B, "P_ID": P}
//   OUT/assets/signing_key.pem            with --sign-key: the public key
//   OUT/assets/native_access.json         the native libraries game.json asks for
//   OUT/resources/                        the built-in resources
//   OUT/resources/fonts/                  the built-in fonts, with their licences
//
// OUT is that folder, or with --zip (or an OUT ending in .zip or .apk) a zip
// package holding the same tree, which the client reads through jar:file://.
// The build folder holds lua.kbundle from scripts/, the asset bundles and
// their manifest from bundles/, and whatever files/ holds, as they are.
// The build folder is signed (docs/formats.md, "Signed build list"): a list
// of its files with their sizes and digests and the app's build and patch
// numbers, with its Ed25519 signature, is packed with it, and the app carries
// the public key, so the client uses a file of its build folder only as the
// list names it. The key is the project's own (KWPack::ProjectKey, made on
// the first pack and kept outside the project), or the one --sign-key names;
// --unsigned packs an app whose client checks nothing.
#include "tools/CommandTable.h"

#include "engine/render/Font.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/RuntimeEnv.h"
#include "tools/kwpack/BuildFolder.h"
#include "tools/kwpack/DataFile.h"
#include "util/Signing.h"
#include "util/Zip.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct AppOptions {
    std::optional<int> build;
    std::optional<int> patch;
    bool zip = false;
    bool plainLua = false;
    std::string resources;
    std::string signKey;
    bool unsignedApp = false;
    std::string game;
    std::string out;
};

void WriteText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write '" + path.string() + "'");
}

std::string Md5OfFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return KWFramework::RuntimeEnv::md5Byte(bytes);
}

// The built-in fonts go into every app with their licences, since the
// client reads them from its own resources: a file the resources already
// hold (the project's own, or the defaults') stays, any other comes from
// kwpack's copy, and each font must be one FreeType reads.
void PackBuiltinFonts(const fs::path& resources)
{
    const fs::path into = resources / Engine::Font::BUILTIN_FOLDER;
    const fs::path own = KWTools::ExecutableFolder() / "resources" / Engine::Font::BUILTIN_FOLDER;
    std::vector<std::string> files;
    for (const Engine::Font::BuiltinFile& f : Engine::Font::BuiltinFiles()) {
        files.push_back(f.file);
        files.push_back(f.licence);
    }
    for (const char* text : Engine::Font::BuiltinLicenceTexts())
        files.push_back(text);
    fs::create_directories(into);
    for (const std::string& name : files) {
        if (fs::is_regular_file(into / name))
            continue;
        if (!fs::is_regular_file(own / name))
            throw std::runtime_error("the built-in font file " + name + " is in neither the resources nor " +
                                     own.string());
        fs::copy_file(own / name, into / name);
    }
    for (const Engine::Font::BuiltinFile& f : Engine::Font::BuiltinFiles()) {
        std::string error;
        if (!Engine::Font::LoadFile((into / f.file).string(), f.name, &error))
            throw std::runtime_error(std::string("the built-in font ") + f.name + " is not one to ship: " + error);
    }
}

void RunApp(const AppOptions& options)
{
    const fs::path game(options.game);
    if (!fs::is_directory(game))
        throw std::runtime_error("'" + options.game + "' is not a folder");
    const fs::path out(options.out);
    const bool zip = options.zip || out.extension() == ".zip" || out.extension() == ".apk";
    for (const std::string& warning : KWPack::CheckGameProject(game))
        std::cerr << "kwpack app: warning: " << warning << "\n";
    const auto [build, patch] = KWPack::GameNumbers(game, options.build, options.patch);
    const auto native = KWPack::LoadGameConfig(game).native;
    // Read before anything is written: a bad key leaves no half-made app.
    // Signed unless the project packs --unsigned: with its own key, made on
    // the first pack, unless --sign-key names one.
    std::optional<KWFramework::SigningKey> key;
    if (!options.signKey.empty())
        key = KWFramework::SigningKey::LoadPem(options.signKey);
    else if (!options.unsignedApp)
        key = KWPack::ProjectKey(game, std::cerr);

    // Everything is staged first and moved into place at the end, so a
    // failed pack leaves an earlier app untouched.
    const fs::path stage = fs::temp_directory_path() / ("kwpack-app-" + std::to_string(::getpid()));
    fs::remove_all(stage);
    struct Cleanup {
        fs::path path;
        ~Cleanup() { std::error_code ec; fs::remove_all(path, ec); }
    } cleanup{stage};
    const fs::path buildFolder = stage / "build";
    const fs::path app = stage / "app";
    fs::create_directories(buildFolder);

    const auto [scripts, bundles] = KWPack::WriteBuildFolder(game, buildFolder, options.plainLua);
    if (key) {
        KWPack::SignBuildFolder(buildFolder, *key, build, patch);
        WriteText(app / "assets" / KWFramework::AppConst::SigningKeyFile, key->PublicPem());
    }

    const auto entries = KWPack::ListBuildFolder(buildFolder);
    const fs::path data = app / "assets" / "data.kestrowin";
    const auto size = KWPack::WriteDataFile(entries, data);
    WriteText(app / "assets" / "fileInfoMD5.kestrowininfo", Md5OfFile(data));
    WriteText(app / "assets" / "patch_info.json", nlohmann::json{{"B_ID", build}, {"P_ID", patch}}.dump());
    if (!native.empty())
        WriteText(app / "assets" / KWFramework::AppConst::NativeAccessFile, nlohmann::json{{"native", native}}.dump());

    // Built-in resources: the runner's defaults, then the project's own on top.
    const fs::path defaults = options.resources.empty() ? KWTools::ExecutableFolder() / "resources" : fs::path(options.resources);
    if (fs::is_directory(defaults))
        fs::copy(defaults, app / "resources", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (fs::is_directory(game / "resources"))
        fs::copy(game / "resources", app / "resources",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    PackBuiltinFonts(app / "resources");

    if (out.has_parent_path())
        fs::create_directories(out.parent_path());
    if (zip) {
        const fs::path packed = stage / "app.zip";
        KWFramework::ZIP2::compress(app.string(), packed.string(), 0);
        fs::remove(out);
        fs::copy_file(packed, out);
    } else {
        fs::remove_all(out);
        fs::copy(app, out, fs::copy_options::recursive);
    }
    std::cout << "kwpack app: build " << build << " patch " << patch << ", " << scripts << " scripts, " << bundles << " bundles, "
              << entries.size() << " packed files (" << size << " bytes)" << (key ? ", signed" : "") << ", written to "
              << out.string() << "\n";
}

KWTools::CommandRegistration registration([](CLI::App& app) {
    auto options = std::make_shared<AppOptions>();
    CLI::App* command = app.add_subcommand("app", "build a complete app from a game project folder");
    command->add_option("--build", options->build, "build number (default: game.json, else 1)");
    command->add_option("--patch", options->patch, "patch number (default: game.json, else 0)");
    command->add_flag("--zip", options->zip, "write a zip package (also for OUT ending in .zip or .apk)");
    command->add_flag("--plain-lua", options->plainLua, "store script chunks unenciphered (for LuaByteMode)");
    command->add_option("--resources", options->resources, "default built-in resources (default: next to kwpack)");
    command->add_option("--sign-key", options->signKey,
                        "sign the build folder with this Ed25519 private key (unencrypted PKCS#8 PEM, kwpack keygen) "
                        "and embed its public key");
    command->add_flag("--unsigned", options->unsignedApp,
                      "pack without signing: the app's client then runs whatever its build folder holds")
        ->excludes("--sign-key");
    command->add_option("GAME_DIR", options->game, "the game project folder")->required();
    command->add_option("OUT", options->out, "the app folder or zip package")->required();
    command->callback([options] {
        try {
            RunApp(*options);
        } catch (const std::exception& e) {
            std::cerr << "kwpack app: " << e.what() << "\n";
            throw CLI::RuntimeError(1);
        }
    });
});

} // namespace
