// The reference entries of what the runtime publishes outside its bound
// classes: the value types (whose functions live on the Lua side,
// luart/ValueTypes.cpp) and the native modules. The members listed are read
// from the live tables, so the reference shows what scripts really find; the
// descriptions are written here. A live member without one is left without a
// description, which `kwgame api --check` refuses, and so is a description
// whose member is gone.
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace LuaRT::bind {

namespace {

// Builds reference entries by matching handwritten descriptions with the names found in a running
// Lua state. For value types, FunctionKeys and StaticKeys collect the names from each global
// table, and Document pairs them with the texts of ValueTypes, falling back to the shared
// Operators. BindModuleReference walks package.loaded in a similar way, taking its texts from
// MODULES and passing over LUAJIT_LIBRARIES. The types and modules must be in the state before
// these functions run, since absent ones get no entry.
struct MemberText {
    // One of "function", "method", "operator" or "constant" in the tables here; Document passes it
    // on as it is.
    const char* kind;
    // An owned string because Operators assembles it at run time; for a constant it holds the
    // value, such as "(0, 1)".
    std::string signature;
    // Points to a string literal, so it needs no owner.
    const char* doc;
};

using Texts = std::map<std::string, MemberText>;

// The operators, as every value type that has them means them.
Texts Operators(const std::string& T)
{
    // With T "Vector2", __add gets the signature "(Vector2, Vector2): Vector2" and __div
    // "(Vector2, number): Vector2".
    return {
        {"__add", {"operator", "(" + T + ", " + T + "): " + T, "a + b, member by member."}},
        {"__sub", {"operator", "(" + T + ", " + T + "): " + T, "a - b, member by member."}},
        {"__mul", {"operator", "(" + T + " or number, " + T + " or number): " + T, "a * k or k * a: scaled by a number."}},
        {"__div", {"operator", "(" + T + ", number): " + T, "a / k: divided by a number."}},
        {"__unm", {"operator", "(" + T + "): " + T, "-a."}},
        {"__eq", {"operator", "(" + T + ", " + T + "): boolean", "a == b, allowing for single-precision rounding."}},
        {"__tostring", {"operator", "(" + T + "): string", "tostring(a): the members with two decimals."}},
    };
}

struct TypeText {
    // Used twice: as the Lua global to look up and as the name of the reference entry.
    const char* name;
    const char* doc;
    // Holds the type's own members, plus an operator only where its meaning differs from the
    // shared text, as __mul does for Quaternion and Color.
    Texts members;
};

// Returns a reference to one table that lives until the program ends, so callers may keep pointers
// into it.
const std::vector<TypeText>& ValueTypes()
{
    // Built on the first call only. A new member of a value type needs a line here, unless it is
    // an operator that Operators already describes.
    static const std::vector<TypeText> types = {
        {"Vector2", "A value type: a plain table {x, y} sharing this metatable; Vector2(x, y) makes one. Results are new values.",
         {{"New", {"function", "(number?, number?): Vector2", "A vector (missing members 0); also Vector2(x, y)."}},
          {"Set", {"method", "(Vector2, number, number): Vector2", "Sets x and y in place; returns the vector."}},
          {"Clone", {"method", "(Vector2): Vector2", "A copy."}},
          {"SqrMagnitude", {"method", "(Vector2): number", "The squared length."}},
          {"Magnitude", {"method", "(Vector2): number", "The length."}},
          {"Normalize", {"method", "(Vector2): Vector2", "The vector of length 1 in its direction (zero for a tiny vector)."}},
          {"Dot", {"function", "(Vector2, Vector2): number", "The dot product."}},
          {"Distance", {"function", "(Vector2, Vector2): number", "The distance between two points."}},
          {"Lerp", {"function", "(Vector2, Vector2, number): Vector2", "a + (b - a) * t, t clamped to 0..1."}},
          {"Scale", {"function", "(Vector2, Vector2): Vector2", "The member-by-member product."}},
          {"zero", {"constant", "(0, 0)", "A new zero vector on each read."}},
          {"one", {"constant", "(1, 1)", "A new vector on each read."}},
          {"up", {"constant", "(0, 1)", "A new vector on each read."}},
          {"down", {"constant", "(0, -1)", "A new vector on each read."}},
          {"left", {"constant", "(-1, 0)", "A new vector on each read."}},
          {"right", {"constant", "(1, 0)", "A new vector on each read."}}}},
        {"Vector3", "A value type: a plain table {x, y, z} sharing this metatable; Vector3(x, y, z) makes one. Results are new values.",
         {{"New", {"function", "(number?, number?, number?): Vector3", "A vector (missing members 0); also Vector3(x, y, z)."}},
          {"Set", {"method", "(Vector3, number, number, number): Vector3", "Sets x, y and z in place; returns the vector."}},
          {"Clone", {"method", "(Vector3): Vector3", "A copy."}},
          {"SqrMagnitude", {"method", "(Vector3): number", "The squared length."}},
          {"Magnitude", {"method", "(Vector3): number", "The length."}},
          {"Normalize", {"method", "(Vector3): Vector3", "The vector of length 1 in its direction (zero for a tiny vector)."}},
          {"Dot", {"function", "(Vector3, Vector3): number", "The dot product."}},
          {"Cross", {"function", "(Vector3, Vector3): Vector3", "The cross product."}},
          {"Distance", {"function", "(Vector3, Vector3): number", "The distance between two points."}},
          {"Lerp", {"function", "(Vector3, Vector3, number): Vector3", "a + (b - a) * t, t clamped to 0..1."}},
          {"Scale", {"function", "(Vector3, Vector3): Vector3", "The member-by-member product."}},
          {"Angle", {"function", "(Vector3, Vector3): number", "The angle between two directions in degrees (0 for a zero vector)."}},
          {"zero", {"constant", "(0, 0, 0)", "A new zero vector on each read."}},
          {"one", {"constant", "(1, 1, 1)", "A new vector on each read."}},
          {"up", {"constant", "(0, 1, 0)", "A new vector on each read."}},
          {"down", {"constant", "(0, -1, 0)", "A new vector on each read."}},
          {"left", {"constant", "(-1, 0, 0)", "A new vector on each read."}},
          {"right", {"constant", "(1, 0, 0)", "A new vector on each read."}},
          {"forward", {"constant", "(0, 0, 1)", "A new vector on each read."}},
          {"back", {"constant", "(0, 0, -1)", "A new vector on each read."}}}},
        {"Vector4", "A value type: a plain table {x, y, z, w} sharing this metatable; Vector4(x, y, z, w) makes one.",
         {{"New", {"function", "(number?, number?, number?, number?): Vector4", "A vector (missing members 0); also Vector4(x, y, z, w)."}},
          {"Set", {"method", "(Vector4, number, number, number, number): Vector4", "Sets the members in place; returns the vector."}},
          {"Clone", {"method", "(Vector4): Vector4", "A copy."}},
          {"SqrMagnitude", {"method", "(Vector4): number", "The squared length."}},
          {"Magnitude", {"method", "(Vector4): number", "The length."}},
          {"Normalize", {"method", "(Vector4): Vector4", "The vector of length 1 in its direction (zero for a tiny vector)."}},
          {"Dot", {"function", "(Vector4, Vector4): number", "The dot product."}},
          {"Lerp", {"function", "(Vector4, Vector4, number): Vector4", "a + (b - a) * t, t clamped to 0..1."}},
          {"zero", {"constant", "(0, 0, 0, 0)", "A new zero vector on each read."}},
          {"one", {"constant", "(1, 1, 1, 1)", "A new vector on each read."}}}},
        {"Quaternion", "A value type: a rotation as a plain table {x, y, z, w} sharing this metatable; Quaternion(x, y, z, w) makes one. Euler angles are degrees, applied about z, then x, then y.",
         {{"New", {"function", "(number?, number?, number?, number?): Quaternion", "A quaternion (missing x, y, z 0 and w 1); also Quaternion(x, y, z, w)."}},
          {"Euler", {"function", "(number or Vector3, number?, number?): Quaternion", "The rotation of Euler angles in degrees."}},
          {"AngleAxis", {"function", "(number, Vector3): Quaternion", "A rotation by angle degrees about axis."}},
          {"Set", {"method", "(Quaternion, number, number, number, number): Quaternion", "Sets the members in place; returns it."}},
          {"Clone", {"method", "(Quaternion): Quaternion", "A copy."}},
          {"Dot", {"function", "(Quaternion, Quaternion): number", "The dot product."}},
          {"Inverse", {"method", "(Quaternion): Quaternion", "The inverse rotation."}},
          {"Normalize", {"method", "(Quaternion): Quaternion", "The quaternion of length 1 (identity for a tiny one)."}},
          {"EulerAngles", {"method", "(Quaternion): Vector3", "The Euler angles in degrees, each in 0..360."}},
          {"__mul", {"operator", "(Quaternion, Quaternion or Vector3): Quaternion or Vector3", "q * r combines rotations (r first); q * v rotates a vector."}},
          {"__eq", {"operator", "(Quaternion, Quaternion): boolean", "q == r when they are the same rotation (allowing for rounding)."}},
          {"__tostring", {"operator", "(Quaternion): string", "tostring(q): the members with five decimals."}},
          {"identity", {"constant", "(0, 0, 0, 1)", "A new identity rotation on each read."}}}},
        {"Color", "A value type: a plain table {r, g, b, a} (0 to 1) sharing this metatable; Color(r, g, b, a) makes one.",
         {{"New", {"function", "(number?, number?, number?, number?): Color", "A colour (missing r, g, b 0 and a 1); also Color(r, g, b, a)."}},
          {"Set", {"method", "(Color, number, number, number, number?): Color", "Sets the members in place (a defaults to 1); returns it."}},
          {"Clone", {"method", "(Color): Color", "A copy."}},
          {"Lerp", {"function", "(Color, Color, number): Color", "a + (b - a) * t, t clamped to 0..1."}},
          {"__mul", {"operator", "(Color or number, Color or number): Color", "c * k or k * c scales; c * d multiplies member by member."}},
          {"__tostring", {"operator", "(Color): string", "tostring(c): \"RGBA(r, g, b, a)\" with three decimals."}},
          {"red", {"constant", "(1, 0, 0, 1)", "A new colour on each read."}},
          {"green", {"constant", "(0, 1, 0, 1)", "A new colour on each read."}},
          {"blue", {"constant", "(0, 0, 1, 1)", "A new colour on each read."}},
          {"white", {"constant", "(1, 1, 1, 1)", "A new colour on each read."}},
          {"black", {"constant", "(0, 0, 0, 1)", "A new colour on each read."}},
          {"yellow", {"constant", "(1, 1, 0, 1)", "A new colour on each read."}},
          {"cyan", {"constant", "(0, 1, 1, 1)", "A new colour on each read."}},
          {"magenta", {"constant", "(1, 0, 1, 1)", "A new colour on each read."}},
          {"gray", {"constant", "(0.5, 0.5, 0.5, 1)", "A new colour on each read."}},
          {"grey", {"constant", "(0.5, 0.5, 0.5, 1)", "A new colour on each read."}},
          {"clear", {"constant", "(0, 0, 0, 0)", "A new colour on each read."}}}},
    };
    return types;
}

// The function-valued keys of the table on top of the stack.
std::set<std::string> FunctionKeys(lua_State* L)
{
    // A set gives the names in sorted order, whatever order lua_next visits them in.
    std::set<std::string> keys;
    // A nil key starts the walk; from here the table sits at -2 whenever lua_next is called.
    lua_pushnil(L);
    // The key's type is tested before lua_tostring, which would turn a numeric key into a string
    // in place and confuse the next lua_next.
    while (lua_next(L, -2) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1))
            keys.insert(lua_tostring(L, -2));
        // Pops the value and keeps the key, which lua_next needs to go on.
        lua_pop(L, 1);
    }
    return keys;
}

// The names a value type answers through its metatable's __index (the
// predefined values, made afresh on each read): the keys of the table that
// function closes over.
std::set<std::string> StaticKeys(lua_State* L, int classTable)
{
    std::set<std::string> keys;
    // lua_getmetatable pushes nothing when there is no metatable, so this return leaves the stack
    // balanced.
    if (!lua_getmetatable(L, classTable))
        return keys;
    lua_getfield(L, -1, "__index");
    // An __index that is a table or nil has no upvalues to look into, and the result stays empty.
    if (lua_isfunction(L, -1)) {
        // Upvalues count from 1, and lua_getupvalue returns null without pushing once they run
        // out, which ends the loop.
        for (int i = 1; const char* name = lua_getupvalue(L, -1, i); ++i) {
            // The keys of every table upvalue are gathered, so a second table closed over by that
            // function would add its keys as well. Other upvalues are skipped.
            if (lua_istable(L, -1)) {
                lua_pushnil(L);
                while (lua_next(L, -2) != 0) {
                    // Unlike FunctionKeys, the value may be of any type: only the name matters
                    // here.
                    if (lua_type(L, -2) == LUA_TSTRING)
                        keys.insert(lua_tostring(L, -2));
                    lua_pop(L, 1);
                }
            }
            // Pops the upvalue, table or not, so that __index is on top again for the next lookup.
            lua_pop(L, 1);
            (void)name;
        }
    }
    // Drops __index and the metatable.
    lua_pop(L, 2);
    return keys;
}

// Writes one note for each live name, then one for each entry of texts that has no live member.
// Names found only in fallback are not reported, so a type may lack some of the shared operators:
// Quaternion need not have __add.
void Document(Library& library, const std::set<std::string>& live, const Texts& texts, const Texts& fallback)
{
    // text is a borrowed pointer into texts or fallback, both of which outlive the loop.
    for (const std::string& name : live) {
        const MemberText* text = nullptr;
        // The type's own text wins over the shared one: for Color, __mul is described with the c *
        // d product, not just scaling by a number.
        if (auto it = texts.find(name); it != texts.end())
            text = &it->second;
        else if (auto op = fallback.find(name); op != fallback.end())
            text = &op->second;
        if (text)
            library.Note(name.c_str(), text->kind, text->signature.c_str(), text->doc);
        else
            library.Note(name.c_str(), "function", "(...)", nullptr);
    }
    // A description of a member the live table lacks is stale: shown without
    // its text, so that the check names it.
    for (const auto& [name, text] : texts)
        if (!live.count(name))
            library.Note(name.c_str(), "missing", "", nullptr);
}

// name must equal the module's key in package.loaded exactly, dots included, as in "socket.core".
struct ModuleText {
    const char* name;
    const char* doc;
};

// What require gives besides LuaJIT's own libraries.
constexpr ModuleText MODULES[] = {
    {"pb", "Protocol buffers: pb.load(descriptor set bytes), pb.encode(type, table), pb.decode(type, bytes), pb.type, pb.types, pb.fields, pb.enum, pb.clear."},
    {"lpeg", "Parsing expression grammars (LPeg); also the global lpeg."},
    {"bit", "LuaJIT's operations on 32-bit integers (band, bor, bxor, lshift, ...); also the global bit."},
    {"socket.core", "LuaSocket's core: TCP and UDP sockets, name resolution, socket.gettime and socket.sleep."},
    {"cjson", "JSON: cjson.encode(value) and cjson.decode(text), raising on bad input."},
    {"cjson.safe", "cjson whose encode and decode return nil and a message instead of raising."},
};

// Compared as whole names, so "jit" does not cover "jit.opt" and each submodule has its own entry.
// bit is left out of this list and is therefore documented with the modules.
constexpr const char* LUAJIT_LIBRARIES[] = {"_G", "coroutine", "debug", "io", "jit", "jit.opt", "math",
                                            "os", "package", "string", "table", "ffi", "jit.util", "jit.profile"};

} // namespace

// Makes one library entry per value type, combining the functions in its table with the predefined
// values behind its metatable.
void BindValueTypeReference(State& state)
{
    lua_State* L = state.L();
    detail::StackGuard guard(L);
    for (const TypeText& type : ValueTypes()) {
        lua_getglobal(L, type.name);
        // A global that is nil or not a table gives no entry; its value is popped so the stack
        // does not grow from one pass to the next.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        // An absolute index, which still names the class table after further pushes.
        const int table = lua_gettop(L);
        std::set<std::string> live = FunctionKeys(L);
        // __index is lookup machinery, not something a script calls, and has no text; left in, it
        // would be noted as undescribed.
        live.erase("__index");
        // Adds names such as zero and up, which are not functions in the table and so were missed
        // above.
        for (const std::string& s : StaticKeys(L, table))
            live.insert(s);
        // The names are copies by now, so the table can go before the entry is made.
        lua_pop(L, 1);
        Library library(state, type.name, type.doc);
        // The operators are built for this type's name in a temporary that lasts until Document
        // returns, which covers the pointers taken into it.
        Document(library, live, type.members, Operators(type.name));
    }
}

// Gathers the loaded modules first and writes them afterwards under a single entry, each with a
// list of its functions.
void BindModuleReference(State& state)
{
    lua_State* L = state.L();
    detail::StackGuard guard(L);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    // Filled completely before Library is used, because adding keys to a table during a lua_next
    // walk is not allowed. The map also puts the modules in name order.
    std::map<std::string, std::vector<std::string>> modules;
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        // Keys that are not strings are passed over, and are never converted during the walk.
        if (lua_type(L, -2) == LUA_TSTRING) {
            // Copied, because the key's own string belongs to Lua.
            const std::string name = lua_tostring(L, -2);
            const bool own = std::none_of(std::begin(LUAJIT_LIBRARIES), std::end(LUAJIT_LIBRARIES),
                                          [&](const char* n) { return name == n; });
            // A module that is a table lists its functions; members of other types, such as
            // version strings, are left out.
            if (own && lua_istable(L, -1)) {
                std::set<std::string> keys = FunctionKeys(L);
                modules[name] = {keys.begin(), keys.end()};
            } else if (own) {
                // require stores true for a module that returns nothing; such a module is still
                // listed, with no functions.
                modules[name] = {};
            }
        }
        lua_pop(L, 1);
    }
    // The walk's last lua_next has already removed the key, leaving loaded and package to pop.
    lua_pop(L, 2);
    // With nothing but LuaJIT's own libraries loaded, no empty entry is made.
    if (modules.empty())
        return;
    Library library(state, "package.loaded",
                    "The native modules a script gets with require(name), each with the functions it holds.");
    for (const auto& [name, functions] : modules) {
        // The separator goes before each name but the first: decode and encode become "decode,
        // encode", shown as ": {decode, encode}".
        std::string list;
        for (const std::string& f : functions)
            list += (list.empty() ? "" : ", ") + f;
        // Stays null for a module that MODULES does not name, which leaves it in the reference
        // without a description.
        const char* doc = nullptr;
        for (const ModuleText& m : MODULES)
            if (name == m.name)
                doc = m.doc;
        library.Note(name.c_str(), "module", (": {" + list + "}").c_str(), doc);
    }
}

} // namespace LuaRT::bind
