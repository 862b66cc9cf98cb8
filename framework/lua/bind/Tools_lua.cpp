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
#include "engine/anim/Animator.h"
#include "engine/assets/AssetBundle.h"
#include "engine/render/Renderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/assets/Resource.h"
#include "luart/Binder.h"
#include "util/Tools.h"
#include "util/Utf8.h"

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

// A script's includer accepts a path with any result Lua counts as true (a
// match, a number), as an `if` would; nil and false leave it out.
Includer ToIncluder(const std::optional<LuaRT::Function>& fn)
{
    if (!fn || !*fn)
        return nullptr;
    return [fn = *fn](const std::string& path) {
        const auto results = fn.CallResults(path);
        if (results.empty())
            return false;
        const int type = results[0].Type();
        return type != LUA_TNIL && !(type == LUA_TBOOLEAN && !results[0].As<bool>());
    };
}

} // namespace

void BindTools(LuaRT::State& state)
{
    using Engine::SceneObject;
    using Engine::Transform;
    LuaRT::Library(state, "Tools", "Files, folders, compression, time, text coding and scene helpers.")
        .Function(
            "FindAllFile", "Files below a folder, those the includer function accepts (any truthy result) or all.",
            [](const std::string& path, std::optional<LuaRT::Function> includer, std::optional<bool> deep) {
                return Tools::FindAllFile(path, ToIncluder(includer), deep.value_or(true));
            },
            // The appending form: the list is a Lua table the paths join at its end.
            [](LuaRT::Table list, const std::string& path, std::optional<LuaRT::Function> includer,
               std::optional<bool> deep) {
                std::vector<std::string> found;
                Tools::FindAllFile(found, path, ToIncluder(includer), deep.value_or(true));
                int n = int(list.Length());
                for (const std::string& p : found)
                    list.Set(++n, p);
            })
        .Function("ExistsFile", "The file exists.", &Tools::ExistsFile)
        .Function("DeleteFile", "Deletes a file.", &Tools::DeleteFile)
        .Function("CopyFile", "Copies resFile to destFile; an existing destFile is replaced only when overwrite is true, "
                  "else it is an error.", &Tools::CopyFile)
        .Function("GetFileName", "The last part of a path.", &Tools::GetFileName)
        .Function("GetDirectoryName", "A path without its last part.", &Tools::GetDirectoryName)
        .Function("ExistsDirectory", "The folder exists.", &Tools::ExistsDirectory)
        .Function("DeleteDirectory", "Deletes a folder and what it holds.", &Tools::DeleteDirectory)
        .Function("CreateDirectory", "Creates a folder and its parents.", &Tools::CreateDirectory)
        .Function("CopyDirectory", "Copies a folder's files into another.", &Tools::CopyDirectory)
        .Function("ReadAllText", "A file's text.", &Tools::ReadAllText)
        .Function("WriteAllText", "Writes a text to a file.", &Tools::WriteAllText)
        .Function("WriteAllBytes", "Writes a byte string to a file.",
                  [](const std::string& path, std::string_view bytes) {
                      Tools::WriteAllBytes(path, std::span<const std::uint8_t>(
                                                     reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
                  })
        .Function("ReadContentFileText", "A text file of the packed content folder.", &Tools::ReadContentFileText)
        .Function("Compress", "Zips the file or folder scrPath into the archive destZipFile (compression level 6).",
                  &Tools::Compress)
        .Function("Decompress", "Unzips the archive zipFile into the folder pathRoot; false when it cannot.",
                  &Tools::Decompress)
        .Property("isApplePlatform", "Running as the iOS player.", &Tools::isApplePlatform)
        .Property("isAndroidPlatform", "Running as the Android player.", &Tools::isAndroidPlatform)
        .Property("isEditorPlatform", "Running as an editor.", &Tools::isEditorPlatform)
        // A Lua number holds the ticks to within 128 (12.8 microseconds).
        .Function("getNowTicks", "The local time in 100-nanosecond ticks since the year 1.", [] { return double(Tools::getNowTicks()); })
        .Function("getUID", "The device's identifier: the same text every call (the setting device.uid, else one made "
                  "from the machine's id).", &Tools::getUID)
        .Function("GetDataString", "The local date as text.", [] { return Tools::GetDataString(); })
        .Function("Encode", "Base64 of a text's UTF-8 bytes.", &Tools::Encode)
        .Function("Decode", "The text of Base64 input; invalid UTF-8 becomes U+FFFD.",
                  [](std::string_view message) { return Utf8::Sanitize(Tools::Decode(message)); })
        .Function("setShaderInChildren", "Gives every renderer below the transform the shader.", &Tools::setShaderInChildren)
        .Function("resetMat", "Resets a material to the default shader.", &Tools::resetMat)
        .Function("setSkinnedMeshRendererMatieralInChildren", "Sets the material of every skinned mesh renderer below the object.", &Tools::setSkinnedMeshRendererMatieralInChildren)
        .Function("setLayerInChildren", "Sets the layer of the object and everything below it.", &Tools::setLayerInChildren)
        // Scripts hold text assets (from bundles or built in), not the bytes
        // a bundle stores; anything that is not a text asset gives nil.
        .Function("getStringFromAsset", "The text of a text asset, or nil for anything else.",
                  [](Engine::Resource* asset) -> std::optional<std::string> {
                      if (const auto* text = dynamic_cast<const Engine::TextAsset*>(asset))
                          return text->Text();
                      return std::nullopt;
                  },
                  [](LuaRT::Value) -> std::optional<std::string> { return std::nullopt; })
        .Function("DrawLine", "Draws a debug line.", &Tools::DrawLine)
        .Function("DrawRay", "Draws a debug ray.", &Tools::DrawRay)
        .Function("GetAnimClipLenght",
                  "Length in seconds of the first clip of that name of an animator's controller (or an animation); -1 when none.",
                  static_cast<float (*)(const Engine::Animator*, std::string_view)>(&Tools::GetAnimClipLenght),
                  static_cast<float (*)(const Engine::Animation*, std::string_view)>(&Tools::GetAnimClipLenght))
        .Function("SetLocalPosition", "Sets the local position of an object.", &Tools::SetLocalPosition)
        .Function("GetLocalPosition", "The local position of an object (x, y, z).",
                  [](SceneObject* go) {
                      float x = 0, y = 0, z = 0;
                      Tools::GetLocalPosition(go, x, y, z);
                      return std::tuple{x, y, z};
                  })
        .Function("SetPosition", "Sets the world position of an object.", &Tools::SetPosition)
        .Function("GetPosition", "The world position of an object (x, y, z).",
                  [](SceneObject* go) {
                      float x = 0, y = 0, z = 0;
                      Tools::GetPosition(go, x, y, z);
                      return std::tuple{x, y, z};
                  })
        .Function("SetLocalScale", "Sets the local scale of an object.", &Tools::SetLocalScale)
        .Function("ChangeMaterialColor", "Sets a colour property of the renderer's material.", &Tools::ChangeMaterialColor)
        .Function("GetMaterialColor", "A colour property of the renderer's material (r, g, b, a).", [](Transform* t, int nameId) {
            float r = 0, g = 0, b = 0, a = 0;
            Tools::GetMaterialColor(t, nameId, r, g, b, a);
            return std::tuple{r, g, b, a};
        });
}

} // namespace KWFramework::bind
