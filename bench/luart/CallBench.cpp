// Crossing the border both ways, against the plain Lua C API doing the same
// work in the same run.
#include "kwbench.h"

#include "luart/Binder.h"
#include "luart/EngineBindings.h"
#include "luart/Looper.h"

#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"

#include <cstring>

namespace {

// Calls per timed round. In the Lua loop, entering it from C++ costs one crossing, spread over
// 1,000 crossings the other way.
constexpr int CALLS = 1000;

// A Lua loop of CALLS calls of setLocalPosition(t, x, y, z).
const char* LOOP = R"LUA(
local set, t = ...
return function(n)
  for i = 1, n do set(t, i, 2, 3) end
end
)LUA";

// The baseline's own userdata: an object id checked by luaL_checkudata and
// resolved through the engine's registry, as the binder's handle is.
struct RawHandle {
    Engine::ObjectId id;
};

int RawSetLocalPosition(lua_State* L)
{
    // Raises a Lua error for any value without this metatable, so h is never null on the next
    // line.
    auto* h = static_cast<RawHandle*>(luaL_checkudata(L, 1, "bench.Transform"));
    // Looked up afresh on every call, because the userdata keeps an id and no pointer; an object
    // that is gone is then reported as an error.
    auto* t = static_cast<Engine::Transform*>(Engine::Object::Find(h->id));
    if (!t || t->IsDestroyed())
        return luaL_error(L, "the Transform has been destroyed");
    float x = float(luaL_checknumber(L, 2)), y = float(luaL_checknumber(L, 3)), z = float(luaL_checknumber(L, 4));
    t->SetLocalPosition({x, y, z});
    return 0;
}

void RunLoop(benchmark::State& st, LuaRT::State& s, LuaRT::Function& loop)
{
    for (auto _ : st)
        loop.Call(CALLS);
    // Counts single calls and not rounds, so the reported rate is per crossing.
    st.SetItemsProcessed(st.iterations() * CALLS);
}

void BoundStatic(benchmark::State& st)
{
    Engine::FrameLoop::Reset();
    LuaRT::State s;
    LuaRT::BindEngine(s);
    LuaRT::Library(s, "Bench").Function("SetLocalPosition", [](Engine::Transform& t, float x, float y, float z) {
        t.SetLocalPosition({x, y, z});
    });
    Engine::Transform& t = Engine::SceneObject::Create("Bench")->GetTransform();
    lua_State* L = s.L();
    luaL_loadbuffer(L, LOOP, strlen(LOOP), "=loop");
    lua_getglobal(L, "Bench");
    lua_getfield(L, -1, "SetLocalPosition");
    // Drops the Bench table from under the function. lua_call needs the chunk, the function and
    // the transform next to each other on the stack.
    lua_remove(L, -2);
    LuaRT::Stack<Engine::Transform*>::Push(L, &t);
    // Runs the chunk once, which returns the inner function with set and t as upvalues. The timed
    // loop therefore looks up no global and no field.
    lua_call(L, 2, 1);
    auto loop = LuaRT::Function::FromStack(L, -1);
    lua_pop(L, 1);
    RunLoop(st, s, loop);
    const Engine::Vector3 p = t.LocalPosition();
    // Every round ends with set(t, 1000, 2, 3), so both sides must report exactly (1000, 2, 3),
    // however many rounds each ran.
    KwCheckClose(st, "luart.BoundStaticSetLocalPosition", {p.x, p.y, p.z}, 0);
}

void RawCFunction(benchmark::State& st)
{
    Engine::FrameLoop::Reset();
    LuaRT::State s;
    Engine::Transform& t = Engine::SceneObject::Create("Bench")->GetTransform();
    lua_State* L = s.L();
    // Only registers the metatable under its name; it is fetched again below for the userdata, and
    // RawSetLocalPosition checks against the same name.
    luaL_newmetatable(L, "bench.Transform");
    lua_pop(L, 1);
    luaL_loadbuffer(L, LOOP, strlen(LOOP), "=loop");
    lua_pushcfunction(L, RawSetLocalPosition);
    auto* h = static_cast<RawHandle*>(lua_newuserdata(L, sizeof(RawHandle)));
    h->id = t.InstanceId();
    luaL_getmetatable(L, "bench.Transform");
    // Pops the metatable and leaves the userdata on top, where it is the chunk's second argument.
    lua_setmetatable(L, -2);
    lua_call(L, 2, 1);
    auto loop = LuaRT::Function::FromStack(L, -1);
    lua_pop(L, 1);
    RunLoop(st, s, loop);
    const Engine::Vector3 p = t.LocalPosition();
    KwCheckClose(st, "luart.BoundStaticSetLocalPosition", {p.x, p.y, p.z}, 0);
}

const char* GAME_MAIN = "GameMain = {} local total = 0 function GameMain.tick(n) total = total + n end "
                        "function GameMain.total() return total end";

// What the calls added up, per round: the same for every way of calling.
void CheckTicks(benchmark::State& st, LuaRT::State& s)
{
    const double total = s.DoString("return GameMain.total()")[0].As<double>();
    // A round adds 0 + 1 + ... + 999 = 499,500, so dividing by the rounds gives 499,500 for any
    // round count. The lower bound of 1 keeps the division defined when no round ran.
    KwCheck(st, "luart.GameMainTick", std::uint64_t(total) / std::uint64_t(std::max<std::int64_t>(st.iterations(), 1)));
}

void CallFunctionKept(benchmark::State& st)
{
    LuaRT::State s;
    s.DoString(GAME_MAIN);
    for (auto _ : st) {
        // The dotted path is handed over anew on each call, unlike in HeldFunctionCall, which
        // resolves it once before the timing starts.
        for (int i = 0; i < CALLS; ++i)
            s.CallFunction("GameMain.tick", i);
    }
    st.SetItemsProcessed(st.iterations() * CALLS);
    CheckTicks(st, s);
}

// The message handler a careful embedder installs: the error with its
// traceback.
int Traceback(lua_State* L)
{
    // Level 1 starts the trace at the function that raised the error, leaving out this handler.
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}

// What a skilled embedder writes for a function called every frame: the
// function kept in the registry, the traceback handler pushed once, then
// lua_rawgeti and lua_pcall per call.
void RawReferenceCalls(benchmark::State& st, LuaRT::State& s, const char* path)
{
    lua_State* L = s.L();
    lua_pushcfunction(L, Traceback);
    // An absolute index, so it stays right while functions and arguments are pushed above it.
    const int handler = lua_gettop(L);
    s.DoString(std::string("return ") + path)[0].Push(L);
    // Pops the function into the registry, which leaves the handler on top of the stack.
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : st) {
        for (int i = 0; i < CALLS; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
            lua_pushnumber(L, i);
            // Success leaves nothing behind, failure one error value, which is popped so that the
            // stack does not grow over the rounds.
            if (lua_pcall(L, 1, 0, handler) != 0)
                lua_pop(L, 1);
        }
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    // Removes the handler and anything above it, giving the stack back as it was found.
    lua_settop(L, handler - 1);
    st.SetItemsProcessed(st.iterations() * CALLS);
}

void CallFunctionRaw(benchmark::State& st)
{
    LuaRT::State s;
    s.DoString(GAME_MAIN);
    RawReferenceCalls(st, s, "GameMain.tick");
    CheckTicks(st, s);
}

void HeldFunctionCall(benchmark::State& st)
{
    LuaRT::State s;
    s.DoString(GAME_MAIN);
    LuaRT::Function tick = s.GetFunction("GameMain.tick");
    for (auto _ : st) {
        for (int i = 0; i < CALLS; ++i)
            tick.Call(i);
    }
    st.SetItemsProcessed(st.iterations() * CALLS);
    CheckTicks(st, s);
}

constexpr int BEHAVIOURS = 10000;

const char* UPDATES = R"LUA(
local n = ...
local fns, owners = {}, {}
for i = 1, n do
  owners[i] = {t = 0}
  fns[i] = function(self) self.t = self.t + 1 end
end
local function frame() for i = 1, n do fns[i](owners[i]) end end
function updates() local s = 0 for i = 1, n do s = s + owners[i].t end return s end
return fns, owners, frame
)LUA";

// The updates every frame made.
void CheckUpdates(benchmark::State& st, LuaRT::State& s)
{
    // Each round adds 1 to all 10,000 owners, so three rounds sum to 30,000 and the reported value
    // is 10,000.
    const double updates = s.DoString("return updates()")[0].As<double>();
    KwCheck(st, "luart.FrameEventsUpdate10000",
            std::uint64_t(updates) / std::uint64_t(std::max<std::int64_t>(st.iterations(), 1)));
}

void FrameEventsUpdate(benchmark::State& st)
{
    Engine::FrameLoop::Reset();
    LuaRT::State s;
    auto events = LuaRT::FrameEvents::Of(s);
    s.SetGlobal("count", BEHAVIOURS);
    // UPDATES reads its size from "...", so it is wrapped in a function that is called at once
    // with the global count.
    auto r = s.DoString(std::string("return (function(...) ") + UPDATES + " end)(count)");
    auto fns = r[0].As<LuaRT::Table>();
    auto owners = r[1].As<LuaRT::Table>();
    // Counts from 1 because the Lua tables do. Each function is added with its own owner, the self
    // whose t it raises.
    for (int i = 1; i <= BEHAVIOURS; ++i)
        events->Add(LuaRT::FramePhase::Update, fns.Get<LuaRT::Function>(i), owners.Get<LuaRT::Table>(i));
    // Runs the one phase directly, without a FrameLoop step around it.
    for (auto _ : st)
        events->Run(LuaRT::FramePhase::Update);
    st.SetItemsProcessed(st.iterations() * BEHAVIOURS);
    CheckUpdates(st, s);
}

void LuaLoopUpdate(benchmark::State& st)
{
    LuaRT::State s;
    s.SetGlobal("count", BEHAVIOURS);
    auto r = s.DoString(std::string("return (function(...) ") + UPDATES + " end)(count)");
    // The third result, a Lua function that loops over the same functions and owners itself, so a
    // round enters Lua just once.
    auto frame = r[2].As<LuaRT::Function>();
    for (auto _ : st)
        frame.Call();
    st.SetItemsProcessed(st.iterations() * BEHAVIOURS);
    CheckUpdates(st, s);
}

KW_COMPARE("luart.BoundStaticSetLocalPosition", BoundStatic, RawCFunction);
KW_COMPARE("luart.CallFunctionDottedKept", CallFunctionKept, CallFunctionRaw);
// Shares its baseline with the comparison above, and all three functions report under
// "luart.GameMainTick", so each way of calling is checked against the others.
KW_COMPARE("luart.HeldFunctionCall", HeldFunctionCall, CallFunctionRaw);
KW_COMPARE("luart.FrameEventsUpdate10000", FrameEventsUpdate, LuaLoopUpdate);

} // namespace
