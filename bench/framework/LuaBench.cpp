// The client's calls into Lua against the plain Lua C API and a plain Lua
// loop doing the same work in the same state.
#include "kwbench.h"
#include "LuaBehaviourFrame.h"

#include <algorithm>

#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/Main.h"
#include "framework/lua/LuaBehaviour.h"
#include "framework/lua/LuaManager.h"

#include <string>

#include <malloc.h>

namespace {

using KWFramework::LuaManager;
using namespace KWBench;

constexpr int CALLS = 1000;

const char* GAME_MAIN = "GameMain = {total = 0} function GameMain.tick(n) GameMain.total = GameMain.total + n end";

double Total(LuaManager& manager)
{
    return manager.GetLuaTable("GameMain").Get<double>("total");
}

void CallFunctionThroughTheManager(benchmark::State& st)
{
    LuaManager& manager = NewManager();
    manager.lua->DoString(GAME_MAIN);
    for (auto _ : st) {
        for (int i = 0; i < CALLS; ++i)
            manager.CallFunction("GameMain.tick", i);
    }
    st.SetItemsProcessed(st.iterations() * CALLS);
    // What the calls added up, per round.
    KwCheck(st, "framework.LuaManagerCallFunction",
            std::uint64_t(Total(manager)) / std::uint64_t(std::max<std::int64_t>(st.iterations(), 1)));
}

int Traceback(lua_State* L)
{
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}

// A skilled embedder's per-frame call: the function kept in the registry, the
// traceback handler pushed once, lua_rawgeti and lua_pcall per call.
void CallFunctionByHand(benchmark::State& st)
{
    LuaManager& manager = NewManager();
    manager.lua->DoString(GAME_MAIN);
    lua_State* L = manager.lua->L();
    lua_pushcfunction(L, Traceback);
    const int handler = lua_gettop(L);
    lua_getglobal(L, "GameMain");
    lua_getfield(L, -1, "tick");
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    for (auto _ : st) {
        for (int i = 0; i < CALLS; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            lua_pushnumber(L, i);
            if (lua_pcall(L, 1, 0, handler) != 0)
                lua_pop(L, 1);
        }
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    lua_settop(L, handler - 1);
    st.SetItemsProcessed(st.iterations() * CALLS);
    // What the calls added up, per round.
    KwCheck(st, "framework.LuaManagerCallFunction",
            std::uint64_t(Total(manager)) / std::uint64_t(std::max<std::int64_t>(st.iterations(), 1)));
}

// Per frame of the timed loop.
void CheckUpdates(benchmark::State& st, std::uint64_t updates)
{
    KwCheck(st, "framework.LuaBehaviourUpdateFrame10000",
            updates / std::uint64_t(std::max<std::int64_t>(st.iterations(), 1)));
}

void FrameOfLuaBehaviours(benchmark::State& st)
{
    LuaManager& manager = NewBehaviours();
    manager.StartLooper();
    Engine::FrameLoop::Step(1.0 / 30); // the first frame starts the components
    const std::uint64_t before = Updates(manager);
    for (auto _ : st)
        Engine::FrameLoop::Step(1.0 / 30);
    st.SetItemsProcessed(st.iterations() * BEHAVIOURS);
    if (!AllUpdated(manager))
        st.SkipWithError("a behaviour was not updated");
    CheckUpdates(st, Updates(manager) - before);
}

void OneLuaLoop(benchmark::State& st)
{
    LuaManager& manager = NewBehaviours();
    auto frame = manager.lua->GetFunction("frame");
    const std::uint64_t before = Updates(manager);
    for (auto _ : st)
        frame.Call();
    st.SetItemsProcessed(st.iterations() * BEHAVIOURS);
    if (!AllUpdated(manager))
        st.SkipWithError("a function was not called");
    CheckUpdates(st, Updates(manager) - before);
}

KW_COMPARE("framework.LuaManagerCallFunction", CallFunctionThroughTheManager, CallFunctionByHand);
KW_COMPARE("framework.LuaBehaviourUpdateFrame10000", FrameOfLuaBehaviours, OneLuaLoop);

} // namespace

namespace {

// What one Lua behaviour adds, C++ heap and Lua heap together: the scene
// objects and the scripts' tables are made first, then the behaviours are
// added to them and bound, and only that second step is counted.
void BytesPerLuaBehaviour(benchmark::State& st)
{
    LuaManager& manager = NewManager();
    KWFramework::LuaBehaviour::initialize = true;
    lua_State* L = manager.lua->L();
    manager.lua->DoString(R"LUA(
local n = ...
local noop = function() end
objects, tables = {}, {}
for i = 1, 10000 do
  local t = {n = 0}
  function t:Update() self.n = self.n + 1 end
  t.Awake, t.OnDestroy = noop, noop
  objects[i], tables[i] = SceneObject.Create("b"), t
end
)LUA");
    auto bind = manager.lua->DoString(
        "return function() for i = 1, #objects do objects[i]:AddComponent('LuaBehaviour'):OnInit(tables[i]) end end")[0]
                    .As<LuaRT::Function>();
    auto heap = [L] {
        // Twice: garbage with a finaliser (the component handles the binding
        // loop drops) is finalised by one cycle and freed by the next.
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        return double(mallinfo2().uordblks) + double(lua_gc(L, LUA_GCCOUNT, 0)) * 1024.0 +
               double(lua_gc(L, LUA_GCCOUNTB, 0));
    };
    double perBehaviour = 0;
    for (auto _ : st) {
        const double before = heap();
        bind.Call();
        perBehaviour = (heap() - before) / 10000.0;
    }
    KwFigure(st, "lua_behaviour_bytes", perBehaviour, "bytes");
}

} // namespace

static auto* const BEHAVIOUR_BYTES =
    benchmark::RegisterBenchmark("framework.LuaBehaviourBytes", BytesPerLuaBehaviour)->Iterations(1);
