// Tools: the client's tool library. Out values come back as extra results,
// byte arrays are Lua strings.
//   for _, path in ipairs(Tools.FindAllFile(dir, function(p) return p:match("%.lua$") end)) do ... end
//   local list = {} ; Tools.FindAllFile(list, dir, nil, false)   -- appends to list
//   Tools.WriteAllBytes(RuntimeEnv.DataPath .. "save.bin", bytes)
//   local x, y, z = Tools.GetLocalPosition(go)
//   local r, g, b, a = Tools.GetMaterialColor(transform, nameId)
//   if Tools.isAndroidPlatform then ... end
// File operations that fail raise an error with the platform's reason
// ("Tools.CopyFile: ..."); ReadAllText, ReadContentFileText, CopyDirectory,
// Decompress and GetAnimClipLenght report trouble by their result.
#include "framework/lua/bind/Bindings.h"

#include "engine/anim/Animation.h"
#include "engine/assets/AssetBundle.h"
#include "engine/render/Renderer.h"
#include "engine/scene/SceneObject.h"
#include "luart/Binder.h"
#include "util/Tools.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace KWFramework::bind {

namespace {

using Includer = std::function<bool(const std::string&)>;

} // namespace

void BindTools(LuaRT::State& state)
{
    using Engine::SceneObject;
    using Engine::Transform;
    LuaRT::Library(state, "Tools")
        .Function(
            "FindAllFile",
            [](const std::string& path, std::optional<Includer> includer, std::optional<bool> deep) {
                return Tools::FindAllFile(path, includer.value_or(nullptr), deep.value_or(true));
            },
            // The appending form: the list is a Lua table the paths join at its end.
            [](LuaRT::Table list, const std::string& path, std::optional<Includer> includer, std::optional<bool> deep) {
                std::vector<std::string> found;
                Tools::FindAllFile(found, path, includer.value_or(nullptr), deep.value_or(true));
                int n = int(list.Length());
                for (const std::string& p : found)
                    list.Set(++n, p);
            })
        .Function("ExistsFile", &Tools::ExistsFile)
        .Function("DeleteFile", &Tools::DeleteFile)
        .Function("CopyFile", &Tools::CopyFile)
        .Function("GetFileName", &Tools::GetFileName)
        .Function("GetDirectoryName", &Tools::GetDirectoryName)
        .Function("ExistsDirectory", &Tools::ExistsDirectory)
        .Function("DeleteDirectory", &Tools::DeleteDirectory)
        .Function("CreateDirectory", &Tools::CreateDirectory)
        .Function("CopyDirectory", &Tools::CopyDirectory)
        .Function("ReadAllText", &Tools::ReadAllText)
        .Function("WriteAllText", &Tools::WriteAllText)
        .Function("WriteAllBytes",
                  [](const std::string& path, std::string_view bytes) {
                      Tools::WriteAllBytes(path, std::span<const std::uint8_t>(
                                                     reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
                  })
        .Function("ReadContentFileText", &Tools::ReadContentFileText)
        .Function("Compress", &Tools::Compress)
        .Function("Decompress", &Tools::Decompress)
        .Property("isApplePlatform", &Tools::isApplePlatform)
        .Property("isAndroidPlatform", &Tools::isAndroidPlatform)
        .Property("isEditorPlatform", &Tools::isEditorPlatform)
        // A Lua number holds the ticks to within 128 (12.8 microseconds).
        .Function("getNowTicks", [] { return double(Tools::getNowTicks()); })
        .Function("getUID", &Tools::getUID)
        .Function("GetDataString", [] { return Tools::GetDataString(); })
        .Function("Encode", &Tools::Encode)
        .Function("Decode", &Tools::Decode)
        .Function("setShaderInChildren", &Tools::setShaderInChildren)
        .Function("resetMat", &Tools::resetMat)
        .Function("setSkinnedMeshRendererMatieralInChildren", &Tools::setSkinnedMeshRendererMatieralInChildren)
        .Function("setLayerInChildren", &Tools::setLayerInChildren)
        .Function("getStringFromAsset", &Tools::getStringFromAsset)
        .Function("DrawLine", &Tools::DrawLine)
        .Function("DrawRay", &Tools::DrawRay)
        .Function("GetAnimClipLenght", &Tools::GetAnimClipLenght)
        .Function("SetLocalPosition", &Tools::SetLocalPosition)
        .Function("GetLocalPosition",
                  [](SceneObject* go) {
                      float x = 0, y = 0, z = 0;
                      Tools::GetLocalPosition(go, x, y, z);
                      return std::tuple{x, y, z};
                  })
        .Function("SetPosition", &Tools::SetPosition)
        .Function("GetPosition",
                  [](SceneObject* go) {
                      float x = 0, y = 0, z = 0;
                      Tools::GetPosition(go, x, y, z);
                      return std::tuple{x, y, z};
                  })
        .Function("SetLocalScale", &Tools::SetLocalScale)
        .Function("ChangeMaterialColor", &Tools::ChangeMaterialColor)
        .Function("GetMaterialColor", [](Transform* t, int nameId) {
            float r = 0, g = 0, b = 0, a = 0;
            Tools::GetMaterialColor(t, nameId, r, g, b, a);
            return std::tuple{r, g, b, a};
        });
}

} // namespace KWFramework::bind
