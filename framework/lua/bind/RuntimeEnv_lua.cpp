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

// Gives scripts the device's folders, the mode flags that decide how assets are found, and MD5
// digests. Values are exposed as properties, while whatever needs an argument is a function.
// Everything is answered by the C++ RuntimeEnv, and nothing is cached here.
void BindRuntimeEnv(LuaRT::State& state)
{
    // Properties are given a getter and no setter, so scripts have no way to assign them here. The
    // patchRoot lambda reads the variable when it runs, so a value set after binding still shows.
    LuaRT::Library(state, "RuntimeEnv", "Where things are on the device, and the text digests.")
        .Property("AppName", "The application's name.", &RuntimeEnv::AppName)
        .Property("IsEditorMode", "Running as the editor.", &RuntimeEnv::IsEditorMode)
        .Property("IsSimulateAsset", "Assets are read from the project instead of bundles.", &RuntimeEnv::IsSimulateAsset)
        .Property("IsAssetNameMD5Mode", "Stored bundle names are digests.", &RuntimeEnv::IsAssetNameMD5Mode)
        .Property("Md5Key", "The key of the name digests.", &RuntimeEnv::Md5Key)
        .Property("DataPath", "The writable data folder of the game.", &RuntimeEnv::DataPath)
        .Property("PatchDataPath", "The build folder: extracted and patched resources.", &RuntimeEnv::PatchDataPath)
        .Property("StreamingAssetsPath", "The application's packed content folder.", &RuntimeEnv::StreamingAssetsPath)
        .Property("patchRoot", "Root folder of the patch data.", [] { return RuntimeEnv::patchRoot; })
        .Function("AppContentPath", "The packed content folder, as a URL when asked (true).", &RuntimeEnv::AppContentPath)
        .Function("GetMD5", "MD5 of a text, 32 lower-case hexadecimal digits.", &RuntimeEnv::GetMD5)
        // Bytes are Lua strings.
        .Function("md5Byte", "MD5 of a byte string, 32 lower-case hexadecimal digits.", [](std::string_view bytes) {
            // The span borrows the string's bytes without a copy and carries their length, so zero
            // bytes count: "a\0b" is digested as 3 bytes.
            return RuntimeEnv::md5Byte(
                std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        });
}

} // namespace KWFramework::bind
