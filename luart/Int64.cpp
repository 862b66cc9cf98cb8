// 64-bit integers at the border. A Lua number holds integers exactly only up
// to 2^53, so larger values cross as LuaJIT's boxed 64-bit integers (the
// cdata of 1LL and 2ULL), which scripts compare and compute with as usual.
#include "luart/LuaState.h"

#include <cstring>

namespace LuaRT::detail {

namespace {

char kInt64Key;

// LuaJIT's type number for cdata; lua.h has no name for it.
constexpr int CDATA = 10;

// kind(v): 1 for an int64_t box, 2 for a uint64_t box, else 0.
// box(signed): a new zero box whose bytes C++ then fills.
const char* INT64_HELPERS = R"(
local ffi = require("ffi")
local i64, u64 = ffi.typeof("int64_t"), ffi.typeof("uint64_t")
local istype = ffi.istype
local function kind(v)
  if istype(i64, v) then return 1 end
  if istype(u64, v) then return 2 end
  return 0
end
local function box(signed)
  if signed then return i64(0) end
  return u64(0)
end
return kind, box
)";

// Pushes the helper (1: kind, 2: box), made with the state (PrepareInt64).
void PushHelper(lua_State* L, int which)
{
    lua_pushlightuserdata(L, &kInt64Key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1))
        luaL_error(L, "the 64-bit integer helpers were not made with this state");
    lua_rawgeti(L, -1, which);
    lua_remove(L, -2);
}

} // namespace

void PrepareInt64(lua_State* L)
{
    // The helpers hold the two types and ffi.istype, never the FFI itself.
    if (luaL_loadbuffer(L, INT64_HELPERS, std::strlen(INT64_HELPERS), "=int64") != 0)
        lua_error(L);
    lua_call(L, 0, 2);
    lua_createtable(L, 2, 0);
    lua_insert(L, -3);
    lua_rawseti(L, -3, 2);
    lua_rawseti(L, -2, 1);
    lua_pushlightuserdata(L, &kInt64Key);
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

namespace {

void PushBox(lua_State* L, std::uint64_t bits, bool isSigned)
{
    PushHelper(L, 2);
    lua_pushboolean(L, isSigned);
    lua_call(L, 1, 1);
    // The box's payload is the 8 bytes of the integer.
    std::memcpy(const_cast<void*>(lua_topointer(L, -1)), &bits, sizeof bits);
}

} // namespace

bool ToBoxedInteger(lua_State* L, int idx, std::uint64_t& bits, bool& isSigned)
{
    if (lua_type(L, idx) != CDATA)
        return false;
    idx = AbsIndex(L, idx);
    PushHelper(L, 1);
    lua_pushvalue(L, idx);
    lua_call(L, 1, 1);
    int kind = int(lua_tointeger(L, -1));
    lua_pop(L, 1);
    if (kind == 0)
        return false;
    isSigned = kind == 1;
    std::memcpy(&bits, lua_topointer(L, idx), sizeof bits);
    return true;
}

void PushInt64(lua_State* L, std::int64_t v)
{
    constexpr std::int64_t EXACT = std::int64_t(1) << 53;
    if (v >= -EXACT && v <= EXACT)
        lua_pushnumber(L, lua_Number(v));
    else
        PushBox(L, static_cast<std::uint64_t>(v), true);
}

void PushUInt64(lua_State* L, std::uint64_t v)
{
    constexpr std::uint64_t EXACT = std::uint64_t(1) << 53;
    if (v <= EXACT)
        lua_pushnumber(L, lua_Number(v));
    else
        PushBox(L, v, false);
}

} // namespace LuaRT::detail
