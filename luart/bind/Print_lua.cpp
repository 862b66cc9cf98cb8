// print(...): the engine log's information level, so script output sits in
// order with the client's own lines (and leaves no stdout buffer behind when
// the process ends). Arguments are converted with tostring and joined by tabs,
// as the standard print does.
//   print("loaded", 3)   --> [Info] loaded	3
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/core/Log.h"

#include <string>

namespace LuaRT::bind {

namespace {
int Print(lua_State* L)
{
    const int n = lua_gettop(L);
    std::string line;
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        if (!text)
            return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1)
            line += '\t';
        line.append(text, length);
        lua_pop(L, 1);
    }
    Engine::Log::Info(line);
    return 0;
}
} // namespace

void BindPrint(State& state)
{
    lua_State* L = state.L();
    lua_pushcfunction(L, Print);
    lua_setglobal(L, "print");
    Library(state, "_G").Note("print", "function", "(...)",
                              "Writes the arguments, through tostring and joined by tabs, to the engine log at information level.");
}

} // namespace LuaRT::bind
