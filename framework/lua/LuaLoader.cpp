#include "framework/lua/LuaLoader.h"

#include "engine/core/Log.h"
#include "engine/io/Application.h"
#include "framework/boot/AppConst.h"
#include "framework/boot/RuntimeEnv.h"
#include "framework/boot/SignedFiles.h"
#include "luart/LuaState.h"
#include "util/Cipher.h"

#include <lua.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace KWFramework {

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

// A relative name made only of ordinary steps.
bool StaysBelow(const std::string& name)
{
    if (name.empty() || std::filesystem::path(name).has_root_path())
        return false;
    for (const auto& part : std::filesystem::path(name))
        if (part == "..")
            return false;
    return true;
}

} // namespace

LuaLoader::LuaLoader(LuaRT::State& state) : beZip(AppConst::LuaBundleMode), m_State(state)
{
    // The loader is the first user of AppConst: its derived folders are
    // fixed now, before the patch check moves the build folder, so that
    // PatchTempPath stays under DataPath for the whole run.
    AppConst::PatchTempPath();
    m_State.SetChunkSource([this](const std::string& name) { return ReadFile(name); });
    // ReadFile itself decides which chunks may be bytecode.
    m_State.SetBinaryChunks(true);
}

std::string LuaLoader::BundleAssetName(const std::string& fileName)
{
    std::string name = fileName;
    std::replace(name.begin(), name.end(), '/', '_');
    if (!name.ends_with(".lua"))
        name += ".lua";
    return name + AppConst::LuaExtName;
}

namespace {
std::string ChunkKey(std::string name)
{
    if (name.ends_with(".lua"))
        name.resize(name.size() - 4);
    return name;
}
} // namespace

void LuaLoader::SetOverride(const std::string& chunkName, std::optional<std::string> source)
{
    if (source)
        m_Overrides[ChunkKey(chunkName)] = std::move(*source);
    else
        m_Overrides.erase(ChunkKey(chunkName));
}

std::optional<std::string> LuaLoader::ReadFile(const std::string& fileName)
{
    bool fromBundle = false;
    std::optional<std::string> chunk;
    if (auto it = m_Overrides.find(ChunkKey(fileName)); it != m_Overrides.end()) {
        chunk = it->second;
    } else if (beZip && !RuntimeEnv::IsSimulateAsset()) {
        fromBundle = true;
        chunk = ReadZipFile(fileName);
    } else {
        chunk = FindLooseFile(fileName);
    }
    // LuaJIT runs bytecode unchecked. It is taken only from the script bundle,
    // only when the bundle is declared as holding it (LuaByteMode), and only
    // from the app's own bundle or one signed with the app's key: a damaged
    // download must not crash the client. Loose files, replaced chunks and
    // enciphered bundles hold text.
    if (chunk && !chunk->empty() && (*chunk)[0] == LUA_SIGNATURE[0]) {
        if (!(fromBundle && AppConst::LuaByteMode))
            throw LuaRT::LuaError("chunk '" + fileName + "' is bytecode, which only a script bundle packed as " +
                                  "bytecode (LuaByteMode) may hold");
        if (!IsOwnOrSigned(AppConst::LuaBundleName))
            throw LuaRT::LuaError("chunk '" + fileName + "' is bytecode from a script bundle that is neither the " +
                                  "app's own nor signed with its key");
    }
    return chunk;
}

std::optional<std::string> LuaLoader::FindLooseFile(const std::string& fileName) const
{
    if (!SignedFiles::HasKey())
        return m_State.FindFile(fileName);
    // The state's own lookup, except that a file below the build folder is
    // taken only signed (or replaced by the app's own copy), as bundles are.
    std::string file = fileName;
    if (!file.ends_with(".lua"))
        file += ".lua";
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path buildFolder = fs::weakly_canonical(RuntimeEnv::PatchDataPath(), ec);
    for (const auto& folder : m_State.SearchPaths()) {
        const fs::path path = fs::path(folder) / file;
        auto bytes = ReadWholeFile(path);
        if (!bytes)
            continue;
        const fs::path real = fs::weakly_canonical(path, ec);
        const fs::path relative = ec ? fs::path() : real.lexically_relative(buildFolder);
        const bool inBuildFolder = !buildFolder.empty() && !relative.empty() && *relative.begin() != "..";
        if (inBuildFolder) {
            try {
                *bytes = SignedFiles::Trusted(relative.generic_string(), std::move(*bytes));
            } catch (const std::exception&) {
                continue; // logged: refused, and the app has no copy
            }
        }
        return std::string(bytes->begin(), bytes->end());
    }
    return std::nullopt;
}

bool LuaLoader::IsOwnOrSigned(const std::string& bundleName)
{
    auto it = m_OwnOrSigned.find(Lower(bundleName));
    if (it == m_OwnOrSigned.end())
        return false;
    if (!it->second)
        return true;
    if (it->second->empty())
        return false; // compared before: not the app's copy
    // Compared once per bundle load: the app's data file is read for it.
    const auto own = SignedFiles::AppCopy(it->first);
    if (own && RuntimeEnv::md5Byte(*own) == *it->second)
        it->second.reset();
    else
        it->second->clear();
    return !it->second;
}

std::optional<std::string> LuaLoader::ReadZipFile(const std::string& fileName)
{
    const std::string assetName = BundleAssetName(fileName);
    auto bundle = GetBundle(AppConst::LuaBundleName);
    if (!bundle)
        return std::nullopt;
    auto asset = bundle->LoadTextAsset(assetName);
    if (!asset)
        return std::nullopt;
    // The bytes are taken and the asset released at once, so the chunk is
    // not held twice.
    std::vector<std::uint8_t> bytes = asset->Bytes();
    asset->Unload();
    asset.reset();
    if (!AppConst::LuaByteMode) {
        try {
            bytes = XXT::Decrypt(bytes);
        } catch (const std::exception& e) {
            throw LuaRT::LuaError("chunk '" + fileName + "' (" + assetName + " in " + AppConst::LuaBundleName +
                                  ") does not decipher: " + e.what());
        }
    }
    return std::string(bytes.begin(), bytes.end());
}

LuaLoader::PreparedBundle LuaLoader::PrepareBundle(const std::string& bundleName)
{
    PreparedBundle prepared;
    prepared.bundleName = bundleName;
    const std::string name = Lower(bundleName);
    prepared.path = RuntimeEnv::PatchDataPath() + name;
    auto bytes = ReadWholeFile(prepared.path);
    if (!bytes)
        return prepared;
    // The build folder is written by downloads. With the app's signing key
    // the bundle runs only signed, else the app's own copy runs; without a
    // key, bytecode runs only from the app's own copy (ReadFile).
    if (SignedFiles::HasKey()) {
        try {
            *bytes = SignedFiles::Trusted(name, std::move(*bytes), &prepared.errors);
        } catch (const std::exception&) {
            return prepared; // refused, and the app has no copy
        }
        prepared.ownOrSigned = true;
    }
    // Without a key, whether it is the app's own copy is asked only when a
    // bytecode chunk needs to know: the digest is kept for that.
    if (!prepared.ownOrSigned && AppConst::LuaByteMode)
        prepared.digest = RuntimeEnv::md5Byte(*bytes);
    try {
        prepared.bundle = Engine::AssetBundle::LoadFromMemory(std::move(*bytes), name);
    } catch (const Engine::BundleError& e) {
        prepared.errors.push_back("Can't Find Lua Bundle:" + bundleName);
        prepared.errors.push_back(e.what());
    }
    return prepared;
}

void LuaLoader::AddBundle(const std::string& bundleName) { AddBundle(PrepareBundle(bundleName)); }

void LuaLoader::AddBundle(PreparedBundle prepared)
{
    const std::string name = Lower(prepared.bundleName);
    if (prepared.path != RuntimeEnv::PatchDataPath() + name)
        prepared = PrepareBundle(prepared.bundleName);
    for (const auto& error : prepared.errors)
        Engine::Log::Error(error);
    if (!prepared.bundle)
        return;
    if (auto& old = m_Bundles[name])
        old->Unload(true);
    m_Bundles[name] = std::move(prepared.bundle);
    m_OwnOrSigned[name] = prepared.ownOrSigned ? std::optional<std::string>() : std::optional<std::string>(prepared.digest);
}

void LuaLoader::UnloadBundle(const std::string& bundleName)
{
    auto it = m_Bundles.find(Lower(bundleName));
    if (it == m_Bundles.end())
        return;
    if (it->second)
        it->second->Unload(true);
    it->second.reset();
}

std::shared_ptr<Engine::AssetBundle> LuaLoader::GetBundle(const std::string& bundleName) const
{
    auto it = m_Bundles.find(Lower(bundleName));
    return it == m_Bundles.end() ? nullptr : it->second;
}

std::optional<std::string> LuaLoader::ConvertLuaTempFileName(const std::string& fileName) const
{
    if (!StaysBelow(fileName))
        return std::nullopt;
    std::string file = fileName;
    if (!file.ends_with(".lua"))
        file += ".lua";
    const std::string path = Engine::Application::DataPath() + "/LuaTemp/" + file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    return path;
}

} // namespace KWFramework
