// RuntimeEnv: where things are on the device, and the text digests. Scripts
// read; only editor tooling writes.
//   local lua = RuntimeEnv.PatchDataPath .. "lua/"
//   local url = RuntimeEnv.AppContentPath(true) .. "patch_info.json"
//   local digest = RuntimeEnv.GetMD5("text")   -- 32 lower-case hex digits
#include "framework/lua/bind/Bindings.h"

#include "framework/boot/RuntimeEnv.h"
#include "luart/Binder.h"

#include <cstdint>
#include <span>

namespace KWFramework::bind {

void BindRuntimeEnv(LuaRT::State& state)
{
    LuaRT::Library(state, "RuntimeEnv")
        .Property("AppName", &RuntimeEnv::AppName)
        .Property("IsEditorMode", &RuntimeEnv::IsEditorMode)
        .Property("IsSimulateAsset", &RuntimeEnv::IsSimulateAsset)
        .Property("IsAssetNameMD5Mode", &RuntimeEnv::IsAssetNameMD5Mode)
        .Property("Md5Key", &RuntimeEnv::Md5Key)
        .Property("DataPath", &RuntimeEnv::DataPath)
        .Property("PatchDataPath", &RuntimeEnv::PatchDataPath)
        .Property("StreamingAssetsPath", &RuntimeEnv::StreamingAssetsPath)
        .Property("patchRoot", [] { return RuntimeEnv::patchRoot; })
        .Function("AppContentPath", &RuntimeEnv::AppContentPath)
        .Function("GetMD5", &RuntimeEnv::GetMD5)
        // Bytes are Lua strings.
        .Function("md5Byte", [](std::string_view bytes) {
            return RuntimeEnv::md5Byte(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        });
}

} // namespace KWFramework::bind
