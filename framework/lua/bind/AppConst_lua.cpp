// AppConst: the client's switches, packaged file names and folders, read
// only.
//   if not AppConst.LuaBundleMode then print(AppConst.GameLuaRoot) end
//   local file = AppConst.GetABName("UI/Login") .. AppConst.ResExtName
#include "framework/lua/bind/Bindings.h"

#include "framework/boot/AppConst.h"
#include "luart/Binder.h"

namespace KWFramework::bind {

void BindAppConst(LuaRT::State& state)
{
    // Properties rather than copies: the switches are plain statics the host
    // may set before boot, and ReleasePathRoot follows the patch check.
    LuaRT::Library(state, "AppConst")
        .Property("LuaByteMode", [] { return AppConst::LuaByteMode; })
        .Property("LuaBundleMode", [] { return AppConst::LuaBundleMode; })
        .Property("assetExtract", [] { return AppConst::assetExtract; })
        .Property("MD5_MODE", [] { return AppConst::MD5_MODE; })
        .Property("TMLY_MODE", [] { return AppConst::TMLY_MODE; })
        .Property("MD5_KEY", [] { return AppConst::MD5_KEY(); })
        .Property("GameFrameRate", [] { return AppConst::GameFrameRate; })
        .Constant("ResExtName", AppConst::ResExtName)
        .Constant("LuaExtName", AppConst::LuaExtName)
        .Constant("LuaBundleName", AppConst::LuaBundleName)
        .Constant("FinalSingleFileInfo", AppConst::FinalSingleFileInfo)
        .Constant("FinalSingleFileInfoMD5", AppConst::FinalSingleFileInfoMD5)
        .Constant("FinalSingleFile", AppConst::FinalSingleFile)
        .Property("SpriteAtlasName", [] { return AppConst::SpriteAtlasName; })
        .Property("PatchFileName", [] { return AppConst::PatchFileName; })
        .Property("GameRoot", &AppConst::GameRoot)
        .Property("BindingLuaRoot", &AppConst::BindingLuaRoot)
        .Property("StreamingAssetsPath", &AppConst::StreamingAssetsPath)
        .Property("PublishAssetsPath", &AppConst::PublishAssetsPath)
        .Property("EditorBuildResourcePath", &AppConst::EditorBuildResourcePath)
        .Property("GameLuaRoot", &AppConst::GameLuaRoot)
        .Property("KWFrameworkLuaRoot", &AppConst::KWFrameworkLuaRoot)
        .Property("ReleasePathRoot", &AppConst::ReleasePathRoot)
        .Property("RecordPath", &AppConst::RecordPath)
        .Property("PatchRecordFile", &AppConst::PatchRecordFile)
        .Property("PublishPathRoot", &AppConst::PublishPathRoot)
        .Property("PublishResourcePath", &AppConst::PublishResourcePath)
        .Property("ReleaseResourcePath", &AppConst::ReleaseResourcePath)
        .Property("PatchTempPath", &AppConst::PatchTempPath)
        .Function("GetABName", &AppConst::GetABName);
}

} // namespace KWFramework::bind
