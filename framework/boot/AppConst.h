#pragma once
// The client's switches, packaged file names and derived folders, all
// published unchanged to the scripts.
#include <string>

namespace KWFramework {

class AppConst {
public:
    // Switches. Plain statics so tools and tests can flip them before boot.
    static inline bool LuaByteMode = false;
    static inline bool LuaBundleMode = true;
    static inline bool assetExtract = false;
    static inline bool MD5_MODE = true;
    static inline bool TMLY_MODE = false;
    static inline int GameFrameRate = 30;

    // The text put in front of a bundle name before digesting it. It decides
    // the stored file names of every bundle, so it is a setting
    // ("boot.md5_key", environment KW_BOOT_MD5_KEY) rather than compiled in;
    // the default keeps the names existing packages were built with.
    static constexpr const char* MD5_KEY_SETTING = "boot.md5_key";
    static constexpr const char* MD5_KEY_DEFAULT = "dune48_15";
    static std::string MD5_KEY();

    static constexpr const char* ResExtName = ".kbundle";
    static constexpr const char* LuaExtName = ".bytes";
    static constexpr const char* LuaBundleName = "lua.kbundle";
    static constexpr const char* FinalSingleFileInfo = "fileInfo.kestrowininfo";
    static constexpr const char* FinalSingleFileInfoMD5 = "fileInfoMD5.kestrowininfo";
    static constexpr const char* FinalSingleFile = "data.kestrowin";
    static inline std::string SpriteAtlasName = "SpriteAtlas";
    static inline std::string PatchFileName = "patch_info.json";
    // The public key of the app's packed content (an Ed25519 key in PEM):
    // when the app carries one, files of the build folder are used only with
    // a valid detached signature (framework/boot/SignedFiles.h).
    static constexpr const char* SigningKeyFile = "signing_key.pem";
    // In the app's packed content only (never the build folder, which
    // downloads write): the native libraries the game's scripts may use,
    // {"native": ["ffi", ...]}, from its game.json.
    static constexpr const char* NativeAccessFile = "native_access.json";
    // In the build folder of a signed app: the signed list of its files, with
    // its detached signature beside it (docs/formats.md, "Signed build list").
    static constexpr const char* BuildListFile = "build_files.json";

    // The folder of the binding runtime's own scripts, under the application
    // data folder.
    static constexpr const char* BindingLuaFolder = "LuaRuntime/Lua";

    // Derived folders: computed once, on the first call of any of them, from
    // the paths of that moment. Only ReleasePathRoot changes later (the patch
    // check stores the then-current build folder in it).
    static const std::string& GameRoot();
    static const std::string& BindingLuaRoot();
    static const std::string& StreamingAssetsPath();
    static const std::string& PublishAssetsPath();
    static const std::string& EditorBuildResourcePath();
    static const std::string& GameLuaRoot();
    static const std::string& KWFrameworkLuaRoot();
    static const std::string& ReleasePathRoot();
    static void SetReleasePathRoot(const std::string& path);
    static const std::string& RecordPath();
    static const std::string& PatchRecordFile();
    // The highest patch of the build whose signed list the client accepted,
    // {"bid": B, "pid": P}: a build folder of an older patch is refused.
    static std::string PatchFloorFile();
    static const std::string& PublishPathRoot();
    static const std::string& PublishResourcePath();
    static const std::string& ReleaseResourcePath();
    static const std::string& PatchTempPath();

    // The stored file name of an asset bundle. The name given is kept, so
    // that failures can name the folder the project knows (a digest cannot
    // be read back).
    static std::string GetABName(const std::string& name);
    // The folder a stored bundle name (with or without ResExtName) was made
    // from by GetABName in this run; the stored name itself when none was.
    static std::string BundleFolderOf(const std::string& storedName);

    // Forgets the derived folders so the next read builds them again (tests
    // that change the platform between cases).
    static void ResetForTests();
};

} // namespace KWFramework
