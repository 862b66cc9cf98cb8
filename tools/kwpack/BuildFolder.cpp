/*
 * Turns a game project into a build folder, signs that folder, and reads the project's settings
 * and signing keys. WriteBuildFolder has to finish before SignBuildFolder runs, because the signed
 * list is made from the sizes and digests of the files then on disk. The functions share no state
 * in memory: they work through the file system, and the key functions also read the environment
 * through KeyFolder. Faults in a project or its files are reported as exceptions whose text is
 * meant for the user.
 */
#include "tools/kwpack/BuildFolder.h"

#include "luart/LuaState.h"

#include "tools/kwpack/AssetBundles.h"
#include "tools/kwpack/LuaBundle.h"

#include "engine/assets/AssetBundle.h"
#include "engine/core/Json.h"
#include "framework/boot/GameManager.h"
#include "tools/kwpack/DataFile.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/boot/SignedFiles.h"
#include "util/Signing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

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
    // Each source folder is optional. A missing one leaves its count at 0 and is not an error.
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
    // Copied last and with overwriting, so a file here that has the name of a generated one, such
    // as lua.kbundle, takes its place in the build folder.
    if (fs::is_directory(game / "files"))
        fs::copy(game / "files", folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return counts;
}

void SignFile(const fs::path& file, const KWFramework::SigningKey& key)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened sets failbit without eofbit and ends here, so it is not signed
    // as if it were empty. A file that really is empty passes.
    if (!in.eof() && in.fail())
        throw std::runtime_error("cannot read '" + file.string() + "'");
    const auto signature = key.Sign(bytes);
    std::ofstream out(KWFramework::SignaturePath(file), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(signature.data()), std::streamsize(signature.size()));
    if (!out)
        throw std::runtime_error("cannot write '" + KWFramework::SignaturePath(file).string() + "'");
}

std::size_t SignBuildFolder(const fs::path& folder, const KWFramework::SigningKey& key, int build, int patch)
{
    using KWFramework::AppConst;
    const std::string listName = AppConst::BuildListFile;
    const std::string sigName = listName + std::string(KWFramework::SIGNATURE_SUFFIX);
    KWFramework::SignedFiles::BuildList list;
    list.build = build;
    list.patch = patch;
    for (const auto& entry : ListBuildFolder(folder)) {
        // The list cannot hold its own digest, and the signature is made from the finished list.
        // Skipping both names also lets a folder that was signed before be signed again without
        // listing the old pair.
        if (entry.name == listName || entry.name == sigName)
            continue;
        std::ifstream in(entry.source, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.eof() && in.fail())
            throw std::runtime_error("cannot read '" + entry.source.string() + "'");
        list.files[entry.name] = {bytes.size(), KWFramework::Sha256Hex(bytes)};
    }
    // The block below closes the stream before SignFile reads the list back from disk, so the
    // signature covers the bytes as stored.
    const std::string text = KWFramework::SignedFiles::WriteBuildList(list);
    {
        std::ofstream out(folder / listName, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            throw std::runtime_error("cannot write '" + (folder / listName).string() + "'");
    }
    SignFile(folder / listName, key);
    return list.files.size();
}

fs::path KeyFolder()
{
    // A variable that is set but empty counts as unset and the next one is tried. Otherwise an
    // empty HOME would give a path relative to the current folder.
    if (const char* keys = std::getenv("KWPACK_KEYS"); keys && *keys)
        return keys;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return fs::path(config) / "kwpack" / "keys";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config" / "kwpack" / "keys";
    throw std::runtime_error("no folder for signing keys: set KWPACK_KEYS or HOME, or give --sign-key");
}

namespace {

// Makes the key file in one step, so that two packs of one project at the
// same time end with one key: written under a name of its own, then linked
// to its place (which fails if the other was first).
bool MakeKeyFile(const fs::path& path, const std::string& pem)
{
    const fs::path temp = path.string() + ".new-" + std::to_string(::getpid());
    std::error_code ec;
    // Clears what an earlier process with the same id may have left, since O_EXCL below refuses an
    // existing name.
    fs::remove(temp, ec);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot make '" + temp.string() + "': " + std::strerror(errno));
    // The contents are synced before the link gives them their final name, so another pack does
    // not find a half-written key there. A short write counts as a failure.
    const bool written = ::write(fd, pem.data(), pem.size()) == ssize_t(pem.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        fs::remove(temp, ec);
        throw std::runtime_error("cannot write '" + temp.string() + "'");
    }
    const bool made = ::link(temp.c_str(), path.c_str()) == 0;
    // Saved at once, because removing the temporary file may change errno.
    const int error = errno;
    fs::remove(temp, ec);
    if (!made && error != EEXIST)
        throw std::runtime_error("cannot make '" + path.string() + "': " + std::strerror(error));
    return made;
}

} // namespace

KWFramework::SigningKey ProjectKey(const fs::path& game, std::ostream& note)
{
    // The digest is taken from the resolved path, so reaching one project through a symbolic link
    // or a relative path gives the same key. Moving or renaming the project folder gives another
    // digest, and so a new key.
    const fs::path absolute = fs::weakly_canonical(fs::absolute(game));
    const std::string path = absolute.generic_string();
    const std::string digest = KWFramework::RuntimeEnv::md5Byte(std::vector<std::uint8_t>(path.begin(), path.end()));
    std::string name = absolute.filename().string();
    if (name.empty())
        name = "game";
    const fs::path folder = KeyFolder();
    // The digest part keeps projects with equal folder names apart: /a/demo and /b/demo both start
    // with "demo-" but differ in the 12 characters after it.
    const fs::path file = folder / (name + "-" + digest.substr(0, 12) + ".pem");
    if (!fs::exists(file)) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        if (MakeKeyFile(file, KWFramework::SigningKey::Generate().PrivatePem()))
            note << "kwpack app: made the signing key of " << path << ": " << file.string()
                 << " (keep it: patches of this app are signed with it)\n";
    }
    // Loaded from disk even just after Generate: if another pack linked its key first, MakeKeyFile
    // returned false and the key generated here is dropped in favour of the stored one.
    return KWFramework::SigningKey::LoadPem(file);
}

std::optional<KWFramework::SigningKey> FindKey(const std::string& publicPem)
{
    std::error_code ec;
    const fs::path folder = KeyFolder();
    // With ec, a key folder that does not exist gives an empty loop and the result is nullopt.
    // KeyFolder itself still throws when no variable names a folder.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".pem" || !entry.is_regular_file(ec))
            continue;
        try {
            auto key = KWFramework::SigningKey::LoadPem(entry.path());
            if (key.PublicPem() == publicPem)
                return key;
        } catch (const std::exception&) {
            // Not a private key of ours: another file of the folder.
        }
    }
    return std::nullopt;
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
    // Directory order is unspecified; sorting makes the warnings come out the same on each run.
    std::sort(warnings.begin(), warnings.end());
    return warnings;
}

GameConfig ReadGameConfig(std::string_view text)
{
    nlohmann::json json;
    try {
        json = Engine::ParseJson(text, {MAX_GAME_JSON_BYTES, MAX_GAME_JSON_DEPTH});
    } catch (const Engine::JsonError& e) {
        throw std::runtime_error(std::string("it is ") + e.what());
    }
    if (!json.is_object())
        throw std::runtime_error("it is not a JSON object");
    GameConfig config;
    const auto number = [&](const char* key) -> std::optional<int> {
        if (!json.contains(key))
            return std::nullopt;
        const auto& v = json[key];
        // The unsigned case is compared before any conversion: 18446744073709551615 read as int64
        // would become -1. So 3000000000 fails the first test, -1 the second, and 1.0, "1" and
        // null are no integers at all.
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
            // Used only to test the name: AllowNative returning false means it is unknown, and
            // access is then discarded.
            LuaRT::NativeAccess access;
            if (!name.is_string() || !LuaRT::AllowNative(access, name.get<std::string>()))
                throw std::runtime_error("\"native\" names " + name.dump() + "; it may name " +
                                         LuaRT::NATIVE_NAMES);
            // Repeated names are kept once, in order of first appearance.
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
    // Checked before reading, so an oversized file is not loaded into memory. If the size cannot
    // be read, file_size returns the largest value and the file is refused too.
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > MAX_GAME_JSON_BYTES)
        throw std::runtime_error("'" + file.string() + "' is not a file of at most " +
                                 std::to_string(MAX_GAME_JSON_BYTES) + " bytes");
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        return ReadGameConfig(text);
    } catch (const std::exception& e) {
        // Puts the path before the message of ReadGameConfig, whose texts are worded to follow it:
        // "'demo/game.json': it is not a JSON object".
        throw std::runtime_error("'" + file.string() + "': " + e.what());
    }
}

std::pair<int, int> GameNumbers(const fs::path& game, std::optional<int> buildOverride,
                                std::optional<int> patchOverride)
{
    // Loaded even when both overrides are given, so a faulty game.json is reported in any case.
    // With build 7 and no patch in the file, a patch override of 3 gives {7, 3}, and no override
    // gives {7, 0}.
    const GameConfig config = LoadGameConfig(game);
    return {buildOverride.value_or(config.build.value_or(1)), patchOverride.value_or(config.patch.value_or(0))};
}

} // namespace KWPack
