// Util: conversions, random numbers, time, child lookups, digests, file and
// zip reads, network reachability.
//   Util.Int(2.5) --> 2        Util.Float(1.005) --> 1.0     Util.Int("42") --> 42
//   Util.Uid("hero_a_17") --> "17"
//   local child = Util.Child(panel, "Bottom/Ok")   -- a scene object or transform
//   local digest = Util.md5("text")
//   local bytes = Util.ReadZipBytes(path, "assets/config.json")   -- nil when missing
//   if Util.HasSigningKey() then
//     local problem = Util.CheckSignature(path)   -- nil: path.sig signs it under the app's key
//   end
#include "framework/lua/bind/Bindings.h"

#include "framework/boot/SignedFiles.h"
#include "framework/lua/Util.h"
#include "luart/Binder.h"

#include <cmath>

namespace KWFramework::bind {

namespace {
int Md5(lua_State* L)
{
    std::size_t n = 0;
    const char* bytes = luaL_checklstring(L, 1, &n);
    char hex[32];
    Util::Md5Hex(bytes, n, hex);
    lua_pushlstring(L, hex, sizeof hex);
    return 1;
}
} // namespace

void BindUtil(LuaRT::State& state)
{
    using Engine::SceneObject;
    using Engine::Transform;
    LuaRT::Library(state, "Util", "Conversions, random numbers, time, child lookups, digests, file and zip reads.")
        .Function("Int", "A 32-bit integer: numbers round to nearest (halves to even), texts are parsed.",
                  [](double v) { return Util::Int(v); }, [](const std::string& s) { return Util::Int(s); })
        .Function("Float", "A single-precision number rounded to 2 decimals (halves to even).",
                  [](double v) { return Util::Float(v); }, [](const std::string& s) { return Util::Float(s); })
        .Function("Long", "A 64-bit integer: numbers round to nearest (halves to even), texts are parsed.",
                  [](double v) { return double(Util::Long(v)); }, [](const std::string& s) { return double(Util::Long(s)); })
        .Function("Random", "Whole bounds: an integer in [min, max); otherwise a number in [min, max].",
                  [](double min, double max) -> double {
                      if (std::floor(min) == min && std::floor(max) == max)
                          return Util::Random(int(min), int(max));
                      return Util::Random(float(min), float(max));
                  })
        .Function("Uid", "The part after the last \"_\" (the whole text without one).", &Util::Uid)
        .Function("GetTime", "Milliseconds since 1970-01-01 00:00 UTC.", [] { return double(Util::GetTime()); })
        .Function("Child", "The descendant at the path, or nil.",
                  [](SceneObject& go, const std::string& path) { return Util::Child(go.GetTransform(), path); },
                  [](Transform& t, const std::string& path) { return Util::Child(t, path); })
        .Function("Peer", "The descendant of the parent at the path, or nil; no parent is an error.",
                  [](SceneObject& go, const std::string& path) { return Util::Peer(go.GetTransform(), path); },
                  [](Transform& t, const std::string& path) { return Util::Peer(t, path); })
        // The digests read the Lua string in place: scripts hash texts often.
        .Raw("md5", "md5(text) -> text", "MD5 of the text's bytes, 32 lower-case hexadecimal digits.", Md5)
        .Function("md5file", "MD5 of the file's content.", &Util::md5file)
        .Function("HasSigningKey", "The app carries a public key: files of the build folder must be signed.",
                  [] { return SignedFiles::HasKey(); })
        .Function("CheckSignature",
                  "nil when the file's detached signature (path .. \".sig\") verifies under the app's key; "
                  "otherwise why not.",
                  [](const std::string& path) { return SignedFiles::CheckFile(path); })
        .Function("CheckListedFile",
                  "nil when the signed list at listPath (its signature listPath .. \".sig\" verifies under the "
                  "app's key) is of that build and patch and names name with the size and digest of the file at "
                  "path; otherwise why not.",
                  [](const std::string& listPath, int build, int patch, const std::string& name, const std::string& path) {
                      return SignedFiles::CheckListedFile(listPath, build, patch, name, path);
                  })
        .Raw("GetMD5", "GetMD5(text) -> text", "The same as md5.", Md5)
        .Raw("md5Byte", "md5Byte(bytes) -> text", "MD5 of the bytes (a Lua string).", Md5)
        .Function("ClearChild", "Destroys every child's object, the last first; nothing for nil.", &Util::ClearChild)
        .Function("ClearMemory", "A full Lua garbage collection through the Lua manager.", &Util::ClearMemory)
        .Function("GetRelativePath", "The URL of the folder with the current bundles.", &Util::GetRelativePath)
        .Function("GetFileText", "The whole file as text; a missing file is an error.", &Util::GetFileText)
        .Function("ReadZipBytes", "One entry of a zip archive as bytes, or nil when it has no such entry.",
                  [](const std::string& archive, const std::string& entry) -> std::optional<std::string> {
                      auto bytes = Util::ReadZipBytes(archive, entry);
                      if (!bytes)
                          return std::nullopt;
                      return std::string(bytes->begin(), bytes->end());
                  })
        .Function("NetAvailable", "The device has a route to the internet.", &Util::NetAvailable)
        .Function("IsWifi", "That route is a local network rather than mobile data.", &Util::IsWifi);
}

} // namespace KWFramework::bind
