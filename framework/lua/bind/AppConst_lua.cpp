// AppConst: the client's switches, packaged file names and folders, read
// only.
//   if not AppConst.LuaBundleMode then print(AppConst.GameLuaRoot) end
//   local file = AppConst.GetABName("UI/Login") .. AppConst.ResExtName
#include "framework/lua/bind/Bindings.h"

#include "framework/boot/AppConst.h"
#include "luart/Binder.h"

#include <string>

namespace KWFramework::bind {

// Builds the script table in one chain on the given state, so each new state needs its own call. A
// Constant hands over the value as it stands at binding and suits only what stays fixed
// afterwards. A Property takes something to call: switches held in plain statics are wrapped in a
// lambda, since naming the static directly would pass its current value, while folders computed by
// a static function are given by that function's address. The lambdas capture nothing, so they
// depend on no object's lifetime. The quoted names are what scripts look up, so renaming one
// breaks the scripts that use it.
void BindAppConst(LuaRT::State& state)
{
    // Properties rather than copies: the switches are plain statics the host
    // may set before boot, and ReleasePathRoot follows the patch check.
    LuaRT::Library(state, "AppConst", "The client's switches, packaged file names and folders (read-only).")
        .Property("LuaByteMode", "Scripts are precompiled byte code.", [] { return AppConst::LuaByteMode; })
        .Property("LuaBundleMode", "Scripts come from the script bundle rather than loose files.", [] { return AppConst::LuaBundleMode; })
        .Property("assetExtract", "The packed resources are extracted on first run.", [] { return AppConst::assetExtract; })
        .Property("MD5_MODE", "Stored bundle names are MD5 digests of the folder names.", [] { return AppConst::MD5_MODE; })
        .Property("TMLY_MODE", "The alternative publishing mode switch.", [] { return AppConst::TMLY_MODE; })
        .Property("MD5_KEY", "The key mixed into stored bundle names.", [] { return AppConst::MD5_KEY(); })
        .Property("GameFrameRate", "The target frame rate the client sets at boot.", [] { return AppConst::GameFrameRate; })
        .Constant("ResExtName", "File extension of asset bundles.", AppConst::ResExtName)
        .Constant("LuaExtName", "Extension of script assets inside the script bundle.", AppConst::LuaExtName)
        .Constant("LuaBundleName", "File name of the script bundle.", AppConst::LuaBundleName)
        .Constant("FinalSingleFileInfo", "File name of the packed data file's index.", AppConst::FinalSingleFileInfo)
        .Constant("FinalSingleFileInfoMD5", "File name of the digest of the packed data file's index.", AppConst::FinalSingleFileInfoMD5)
        .Constant("FinalSingleFile", "File name of the packed data file.", AppConst::FinalSingleFile)
        .Property("SpriteAtlasName", "Asset name of sprite atlases in bundles.", [] { return AppConst::SpriteAtlasName; })
        .Property("PatchFileName", "File name of the patch description.", [] { return AppConst::PatchFileName; })
        .Property("GameRoot", "The game's root folder.", &AppConst::GameRoot)
        .Property("BindingLuaRoot", "Folder of the binding scripts.", &AppConst::BindingLuaRoot)
        .Property("StreamingAssetsPath", "The application's packed content folder.", &AppConst::StreamingAssetsPath)
        .Property("PublishAssetsPath", "Folder of the published assets.", &AppConst::PublishAssetsPath)
        .Property("EditorBuildResourcePath", "Folder of resources built in the editor.", &AppConst::EditorBuildResourcePath)
        .Property("GameLuaRoot", "Folder of the game's scripts.", &AppConst::GameLuaRoot)
        .Property("KWFrameworkLuaRoot", "Folder of the framework's scripts.", &AppConst::KWFrameworkLuaRoot)
        .Property("ReleasePathRoot", "Root of the release folders (follows the patch check).", &AppConst::ReleasePathRoot)
        .Property("RecordPath", "Folder of the patch record.", &AppConst::RecordPath)
        .Property("PatchRecordFile", "The patch record file.", &AppConst::PatchRecordFile)
        .Property("PublishPathRoot", "Root of the publishing folders.", &AppConst::PublishPathRoot)
        .Property("PublishResourcePath", "Folder of the published resources.", &AppConst::PublishResourcePath)
        .Property("ReleaseResourcePath", "Folder of the released resources.", &AppConst::ReleaseResourcePath)
        .Property("PatchTempPath", "Folder where patches download.", &AppConst::PatchTempPath)
        .Function("GetABName", "The stored bundle name of a folder name (its digest in MD5 mode).",
                  &AppConst::GetABName);
}

} // namespace KWFramework::bind
