/*
 * Opens the native Lua libraries in a state eagerly instead of waiting for a script to require
 * them. Each opener goes into package.preload, then runs under lua_pcall, and its result lands in
 * package.loaded, where require finds it. A failing opener stops the loop with LuaError, leaving
 * earlier modules registered.
 */
#include "luart/LuaState.h"

extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
}

namespace LuaRT {

namespace detail {
int OpenPb(lua_State* L);
}

namespace {

int OpenBit(lua_State* L)
{
    // LuaJIT opens "bit" with its standard libraries; hand back that table.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_getfield(L, -1, "bit");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 3);
        lua_pushcfunction(L, luaopen_bit);
        lua_call(L, 0, 1);
        return 1;
    }
    // The two tables left below the result do no harm, as Lua takes only the top value from a C
    // function returning 1.
    return 1;
}

struct Module {
    const char* name;
    lua_CFunction open;
};

// In the order the client opens them.
const Module MODULES[] = {
    {"pb", detail::OpenPb},     {"lpeg", luaopen_lpeg},   {"bit", OpenBit},
    {"socket.core", luaopen_socket_core}, {"cjson", luaopen_cjson}, {"cjson.safe", luaopen_cjson_safe},
};

} // namespace

void State::OpenNativeModules()
{
    lua_State* L = m_Core->L;
    if (!L)
        throw LuaError("the Lua state is closed");
    detail::StackGuard guard(L);
    lua_getglobal(L, "package");
    int package = lua_gettop(L);
    lua_getfield(L, package, "preload");
    int preload = lua_gettop(L);
    lua_getfield(L, package, "loaded");
    int loaded = lua_gettop(L);
    for (const Module& m : MODULES) {
        lua_pushcfunction(L, m.open);
        lua_setfield(L, preload, m.name);
        lua_pushcfunction(L, m.open);
        lua_pushstring(L, m.name);
        if (lua_pcall(L, 1, 1, 0) != 0)
            throw LuaError(std::string("cannot open native module ") + m.name + ": " + lua_tostring(L, -1));
        // As require does, record true for an opener that returns nil; storing nil would leave the
        // module looking unloaded.
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            lua_pushboolean(L, 1);
        }
        lua_setfield(L, loaded, m.name);
    }
}

} // namespace LuaRT
