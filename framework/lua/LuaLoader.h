#pragma once
// Where the scripts come from. The loader is the chunk source of one Lua
// state: every chunk the state loads (the main script, each `require`d
// module) is asked of ReadFile by its chunk name, "GameMain" or "ui/login",
// with or without ".lua".
//
// Shipped builds read chunks from the script bundle "lua.kbundle" in the
// build folder (PatchDataPath): chunk ui/login is the text asset
// "ui_login.lua.bytes", enciphered with the chunk cipher XXT unless
// AppConst::LuaByteMode says the chunks are stored plain. Otherwise (beZip
// false, or the editor simulating assets) chunks are loose files found in
// the state's search folders; with the app's signing key, one below the
// build folder only when signed.
//
// A chunk that is not there reads as nothing, and the state reports it to
// its caller ("cannot open GameMain", or require's "no chunk"). A chunk that
// is there but does not decipher is an error naming the chunk.
#include "engine/assets/AssetBundle.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LuaRT {
class State;
}

namespace KWFramework {

class LuaLoader {
public:
    // Becomes the state's chunk source and takes beZip from
    // AppConst::LuaBundleMode. The state must not outlive the loader's use as
    // its source: the Lua manager closes the state before it drops the loader.
    explicit LuaLoader(LuaRT::State& state);
    LuaLoader(const LuaLoader&) = delete;
    LuaLoader& operator=(const LuaLoader&) = delete;

    // Read chunks from the script bundle.
    bool beZip;

    // The whole chunk, or nothing when there is no such chunk.
    std::optional<std::string> ReadFile(const std::string& fileName);
    // The chunk from the script bundle; nothing when the bundle is not loaded
    // or has no such asset.
    std::optional<std::string> ReadZipFile(const std::string& fileName);

    // Loads PatchDataPath + the lower-cased name into the bundle map; nothing
    // happens when there is no such file, and a file that is not a bundle is
    // logged ("Can't Find Lua Bundle:" + name) and not entered. When the app
    // carries a signing key, the file is used only if its signature verifies,
    // else the app's own copy is (framework/boot/SignedFiles.h).
    void AddBundle(const std::string& bundleName);

    // A bundle file read, checked and opened ahead of AddBundle: all that
    // AddBundle does before it touches the loader, so it may run on any
    // thread (the boot has the file worker read the script bundle while the
    // manifest loads). What it would log waits in errors, written by the
    // AddBundle that enters it, in the order AddBundle alone writes them.
    struct PreparedBundle {
        std::string bundleName; // as asked for
        std::string path;       // the file it was read from
        std::shared_ptr<Engine::AssetBundle> bundle; // null: nothing to enter
        bool ownOrSigned = false;
        std::string digest;
        std::vector<std::string> errors;
    };
    static PreparedBundle PrepareBundle(const std::string& bundleName);
    // Enters a prepared bundle; one prepared for another build folder than
    // today's is read again.
    void AddBundle(PreparedBundle prepared);
    // Releases the bundle with every asset loaded from it; its entry stays,
    // empty.
    void UnloadBundle(const std::string& bundleName);
    // The bundle entered under the name (lower case), if one is loaded.
    std::shared_ptr<Engine::AssetBundle> GetBundle(const std::string& bundleName) const;

    // The loose copy of a chunk under the application data folder's
    // "/LuaTemp/", when that file exists. Names that would leave the folder
    // (absolute, or with "..") give nothing.
    std::optional<std::string> ConvertLuaTempFileName(const std::string& fileName) const;

    // A chunk served before the bundle and the search folders, as plain
    // source: a runner's hot reload puts an edited script here. Nothing
    // removes the override.
    void SetOverride(const std::string& chunkName, std::optional<std::string> source);

    // A loose chunk from the search folders; one below the build folder is
    // used only with a valid signature when the app carries a key.
    std::optional<std::string> FindLooseFile(const std::string& fileName) const;
    // The bundle is the app's own copy or signed with its key: bytecode from
    // it may run.
    bool IsOwnOrSigned(const std::string& bundleName);

    // The asset a chunk is stored under: "ui/login" -> "ui_login.lua.bytes".
    static std::string BundleAssetName(const std::string& fileName);

private:
    LuaRT::State& m_State;
    std::map<std::string, std::shared_ptr<Engine::AssetBundle>> m_Bundles;
    // Per loaded bundle: nothing when it is signed with the app's key or is
    // known to be the app's own copy; else the digest of its bytes, to compare
    // with the app's copy when a bytecode chunk first asks (empty once that
    // found it differs).
    std::map<std::string, std::optional<std::string>> m_OwnOrSigned;
    std::map<std::string, std::string> m_Overrides;
};

} // namespace KWFramework
