/*
 * Builds the client's folder paths from the platform's roots and turns bundle names into stored
 * names and back. The path getters share one table, filled on the first call of any of them and
 * kept until reset. Bundle names go through a separate locked map, which can only answer for names
 * already converted in this run.
 */
#include "framework/boot/AppConst.h"

#include "engine/core/Settings.h"
#include "engine/io/Application.h"
#include "framework/boot/RuntimeEnv.h"

#include <cctype>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace KWFramework {

namespace {

struct Folders {
    std::string gameRoot, bindingLuaRoot, streamingAssetsPath, publishAssetsPath, editorBuildResourcePath, gameLuaRoot,
        kwFrameworkLuaRoot, releasePathRoot, recordPath, patchRecordFile, publishPathRoot, publishResourcePath,
        releaseResourcePath, patchTempPath;
};

// Empty means not built yet, which is what Get tests and what a reset restores.
std::optional<Folders>& Table()
{
    static std::optional<Folders> table;
    return table;
}

Folders& Get()
{
    auto& table = Table();
    if (!table) {
        const std::string data = Engine::Application::DataPath();
        // Filled aside and moved in at the end, so an exception midway leaves the table empty and
        // the next call starts over.
        Folders f;
        f.gameRoot = data + "/Game/";
        // No trailing slash here or in publishAssetsPath: with data "/app" this is
        // "/app/LuaRuntime/Lua", while gameRoot is "/app/Game/".
        f.bindingLuaRoot = data + "/" + AppConst::BindingLuaFolder;
        f.streamingAssetsPath = data + "/StreamingAssets/";
        f.publishAssetsPath = data + "/PublishAssets";
        f.editorBuildResourcePath = f.gameRoot + "Res/Builds/";
        f.gameLuaRoot = f.gameRoot + "Lua/";
        f.kwFrameworkLuaRoot = data + "/KWFramework/Lua/";
        f.releasePathRoot = RuntimeEnv::PatchDataPath();
        f.recordPath = RuntimeEnv::DataPath();
        f.patchRecordFile = RuntimeEnv::DataPath() + "patch_info.r";
        f.publishPathRoot = f.publishAssetsPath + "/";
        f.publishResourcePath = Engine::Application::StreamingAssetsPath() + "Builds/";
        f.releaseResourcePath = RuntimeEnv::DataPath() + "Builds/";
        // Derived from the initial release root; SetReleasePathRoot does not move it.
        f.patchTempPath = f.releasePathRoot + "_patchs/";
        table = std::move(f);
    }
    return *table;
}

} // namespace

std::string AppConst::MD5_KEY() { return Engine::Settings::Get(MD5_KEY_SETTING, MD5_KEY_DEFAULT); }

const std::string& AppConst::GameRoot() { return Get().gameRoot; }
const std::string& AppConst::BindingLuaRoot() { return Get().bindingLuaRoot; }
const std::string& AppConst::StreamingAssetsPath() { return Get().streamingAssetsPath; }
const std::string& AppConst::PublishAssetsPath() { return Get().publishAssetsPath; }
const std::string& AppConst::EditorBuildResourcePath() { return Get().editorBuildResourcePath; }
const std::string& AppConst::GameLuaRoot() { return Get().gameLuaRoot; }
const std::string& AppConst::KWFrameworkLuaRoot() { return Get().kwFrameworkLuaRoot; }
const std::string& AppConst::ReleasePathRoot() { return Get().releasePathRoot; }
// Get fills the table first, so a later first read cannot overwrite the path set here.
void AppConst::SetReleasePathRoot(const std::string& path) { Get().releasePathRoot = path; }
const std::string& AppConst::RecordPath() { return Get().recordPath; }
const std::string& AppConst::PatchRecordFile() { return Get().patchRecordFile; }
std::string AppConst::PatchFloorFile() { return Get().recordPath + "patch_floor.r"; }
const std::string& AppConst::PublishPathRoot() { return Get().publishPathRoot; }
const std::string& AppConst::PublishResourcePath() { return Get().publishResourcePath; }
const std::string& AppConst::ReleaseResourcePath() { return Get().releaseResourcePath; }
const std::string& AppConst::PatchTempPath() { return Get().patchTempPath; }

namespace {

std::string Lower(std::string s)
{
    // The cast matters: std::tolower is undefined for negative char values other than EOF.
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Stored names back to the folders they were made from. The packer names
// bundles from its workers, so the table is locked.
struct StoredNames {
    std::mutex lock;
    std::unordered_map<std::string, std::string> folders;
};

StoredNames& Stored()
{
    // Never deleted, so threads still naming bundles during exit find it alive.
    static auto* names = new StoredNames();
    return *names;
}

} // namespace

std::string AppConst::GetABName(const std::string& name)
{
    const std::string lower = Lower(name);
    std::string stored = MD5_MODE ? RuntimeEnv::GetMD5(MD5_KEY() + lower) : lower;
    auto& names = Stored();
    std::lock_guard guard(names.lock);
    // Spellings differing only in case share one entry, and the latest wins.
    names.folders[stored] = name;
    return stored;
}

std::string AppConst::BundleFolderOf(const std::string& storedName)
{
    // With MD5_MODE off, "UI/Login" is stored as "ui/login"; "UI/Login.kbundle" is lowered, loses
    // its extension and finds "UI/Login". An unknown name returns exactly as given.
    std::string key = Lower(storedName);
    if (key.ends_with(Lower(ResExtName)))
        key.resize(key.size() - std::string_view(ResExtName).size());
    auto& names = Stored();
    std::lock_guard guard(names.lock);
    auto it = names.folders.find(key);
    return it == names.folders.end() ? storedName : it->second;
}

// Invalidates every reference the getters returned and drops a path set by SetReleasePathRoot;
// remembered bundle names stay.
void AppConst::ResetForTests() { Table().reset(); }

} // namespace KWFramework
