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
// Backs three script names: md5, GetMD5 and md5Byte are registered with this one function, so a
// change here changes them all. The result depends on the bytes alone, with no text decoding.
int Md5(lua_State* L)
{
    std::size_t n = 0;
    // The length comes from Lua, so zero bytes inside the string are hashed too. A number argument
    // is accepted and hashed as its text: 42 gives the digest of "42". Other types raise a Lua
    // error here.
    const char* bytes = luaL_checklstring(L, 1, &n);
    // Exactly the 32 digits, with no room for a terminating zero. The push below therefore has to
    // pass the length; lua_pushstring would read past the array.
    char hex[32];
    Util::Md5Hex(bytes, n, hex);
    lua_pushlstring(L, hex, sizeof hex);
    return 1;
}
// A table of the list, or nil and the reason (no Lua error: the text comes
// from a server).
int ReadPatchList(lua_State* L)
{
    std::size_t size = 0;
    // Stays outside the try: a wrong argument type is a mistake in the script and raises a Lua
    // error, while a bad text is reported through the results. The string remains at stack index 1
    // until the return, which keeps the pointer valid while the list is read.
    const char* text = luaL_checklstring(L, 1, &size);
    SignedFiles::PatchList list;
    try {
        list = SignedFiles::ReadPatchList(std::string_view(text, size));
    } catch (const std::exception& e) {
        // The nil goes first so that a script can write `local list, why =
        // Util.ReadPatchList(text)` and test list. lua_pushstring copies the message, which may
        // not outlive the exception.
        lua_pushnil(L);
        lua_pushstring(L, e.what());
        return 2;
    }
    // Room for the five fields set below; the count is only a hint for the allocation. Each
    // lua_setfield pops the value it stores, so the table is back on top after every pair of
    // calls.
    lua_createtable(L, 0, 5);
    lua_pushnumber(L, list.build);
    lua_setfield(L, -2, "build");
    lua_pushnumber(L, list.patch);
    lua_setfield(L, -2, "patch");
    lua_pushnumber(L, list.basePatch);
    lua_setfield(L, -2, "basePatch");
    // From here the result table lies under the files table, and each entry's table goes on top of
    // both. Every pass pops what it pushed, so the stack depth doesn't grow with the number of
    // files.
    lua_createtable(L, int(list.files.size()), 0);
    for (std::size_t i = 0; i < list.files.size(); ++i) {
        const auto& f = list.files[i];
        lua_createtable(L, 0, 3);
        lua_pushlstring(L, f.name.data(), f.name.size());
        lua_setfield(L, -2, "name");
        // Lua gets the size as a double, which is exact up to 2^53 bytes.
        lua_pushnumber(L, double(f.size));
        lua_setfield(L, -2, "size");
        lua_pushlstring(L, f.md5.data(), f.md5.size());
        lua_setfield(L, -2, "md5");
        // Lua arrays start at 1: files[0] becomes entry 1. An empty list still yields an empty
        // table, so scripts can loop over it without a nil test.
        lua_rawseti(L, -2, int(i + 1));
    }
    lua_setfield(L, -2, "files");
    lua_createtable(L, int(list.removed.size()), 0);
    for (std::size_t i = 0; i < list.removed.size(); ++i) {
        lua_pushlstring(L, list.removed[i].data(), list.removed[i].size());
        lua_rawseti(L, -2, int(i + 1));
    }
    lua_setfield(L, -2, "removed");
    return 1;
}

// Whole numbers past 2^53 leave as int64 boxes, and boxes come in.
int Long(lua_State* L)
{
    std::int64_t v = 0;
    // Branches on the actual type because lua_tonumber would also convert texts, and a double
    // drops digits: "9007199254740993" would arrive as 9007199254740992. As a text it goes to the
    // string overload instead.
    switch (lua_type(L, 1)) {
    case LUA_TNUMBER: v = Util::Long(double(lua_tonumber(L, 1))); break;
    case LUA_TSTRING: v = Util::Long(std::string(lua_tostring(L, 1))); break;
    default: {
        // Values that are neither number nor string must pass this check before their bits are
        // read; a refused one is named by its Lua type in the error.
        if (!LuaRT::Stack<std::int64_t>::Check(L, 1))
            throw LuaRT::LuaError(std::string("Util.Long: a number, a text or a 64-bit integer expected, got ") +
                                  luaL_typename(L, 1));
        std::uint64_t bits = 0;
        bool isSigned = true;
        LuaRT::detail::ToBoxedInteger(L, 1, bits, isSigned);
        // Signedness has to be tested before the size. A signed -1 has all 64 bits set and is
        // valid, while an unsigned 2^63 has no int64 counterpart and would turn into -2^63 in the
        // cast below.
        if (!isSigned && bits > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            throw LuaRT::LuaError("Util.Long: out of range");
        v = std::int64_t(bits);
    }
    }
    LuaRT::Stack<std::int64_t>::Push(L, v);
    return 1;
}

} // namespace

// Fills the Util table in one chain. Function entries take typed callables, and two lambdas under
// one name serve two argument types, such as number and text. Raw entries work on the Lua stack
// themselves, so their signature text is written by hand and must be kept in step with the code
// above.
void BindUtil(LuaRT::State& state)
{
    using Engine::SceneObject;
    using Engine::Transform;
    LuaRT::Library(state, "Util", "Conversions, random numbers, time, child lookups, digests, file and zip reads.")
        .Function("Int", "A 32-bit integer: numbers round to nearest (halves to even), texts are parsed.",
                  [](double v) { return Util::Int(v); }, [](const std::string& s) { return Util::Int(s); })
        .Function("Float", "A single-precision number rounded to 2 decimals (halves to even).",
                  [](double v) { return Util::Float(v); }, [](const std::string& s) { return Util::Float(s); })
        .Raw("Long", "(number | string | integer): integer",
             "A 64-bit integer, boxed beyond 2^53: numbers round to nearest (halves to even), whole-number texts "
             "keep every digit, int64 boxes pass; out of range is an error.",
             Long)
        .Function("Random",
                  "Whole bounds: an integer in [min, max) (bounds outside the 32-bit range are an error); otherwise "
                  "a number in [min, max].",
                  [](double min, double max) { return Util::Random(min, max); })
        .Function("Uid", "The part after the last \"_\" (the whole text without one).", &Util::Uid)
        .Function("GetTime", "Milliseconds since 1970-01-01 00:00 UTC.", [] { return double(Util::GetTime()); })
        .Function("Child", "The descendant at the path, or nil.",
                  [](SceneObject& go, const std::string& path) { return Util::Child(go.GetTransform(), path); },
                  [](Transform& t, const std::string& path) { return Util::Child(t, path); })
        .Function("Peer", "The descendant of the parent at the path, or nil; no parent is an error.",
                  [](SceneObject& go, const std::string& path) { return Util::Peer(go.GetTransform(), path); },
                  [](Transform& t, const std::string& path) { return Util::Peer(t, path); })
        // The digests read the Lua string in place: scripts hash texts often.
        .Raw("md5", "(string): string", "MD5 of the text's bytes, 32 lower-case hexadecimal digits.", Md5)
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
                      // As with CheckSignature, nil means success and a reason is a true value in
                      // Lua, so scripts must compare with nil. The name is looked up in the list
                      // while path says where the file lies; both are strings, so the compiler
                      // won't notice them swapped.
                      return SignedFiles::CheckListedFile(listPath, build, patch, name, path);
                  })
        .Raw("ReadPatchList", "(string): table | nil, string",
             "A patch list's text checked and read: {build, patch, basePatch, files = {{name, size, md5}, ...}, "
             "removed = {name, ...}}, or nil and what is wrong.",
             ReadPatchList)
        .Raw("GetMD5", "(string): string", "The same as md5.", Md5)
        .Raw("md5Byte", "(string): string", "MD5 of the bytes (a Lua string).", Md5)
        .Function("ClearChild", "Destroys every child's object, the last first; nothing for nil.", &Util::ClearChild)
        .Function("ClearMemory", "A full Lua garbage collection through the Lua manager.", &Util::ClearMemory)
        .Function("GetRelativePath", "The URL of the folder with the current bundles.", &Util::GetRelativePath)
        .Function("GetFileText", "The whole file as text; a missing file is an error.", &Util::GetFileText)
        .Function("ReadZipBytes", "One entry of a zip archive as bytes, or nil when it has no such entry.",
                  [](const std::string& archive, const std::string& entry) -> std::optional<std::string> {
                      auto bytes = Util::ReadZipBytes(archive, entry);
                      // Keeps a missing entry apart from an empty one: the first gives nil, the
                      // second "", which Lua counts as true.
                      if (!bytes)
                          return std::nullopt;
                      // Built from the range rather than from a C string, so zero bytes in the
                      // entry are kept.
                      return std::string(bytes->begin(), bytes->end());
                  })
        .Function("NetAvailable", "The device has a route to the internet.", &Util::NetAvailable)
        .Function("IsWifi", "That route is a local network rather than mobile data.", &Util::IsWifi);
}

} // namespace KWFramework::bind
