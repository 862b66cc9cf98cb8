// Bound members of a transform used from Lua, against hand-written
// lua_CFunctions doing the same work on a userdata of their own: the key
// compared with one interned at set-up, the vector's fields read once, the
// object resolved through the engine's registry.
#include "kwbench.h"

#include "luart/Binder.h"
#include "luart/EngineBindings.h"

#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"

#include <cstring>
#include <string>

namespace {

constexpr int CALLS = 1000;
constexpr int WARM_UP = 20;

struct RawHandle {
    Engine::ObjectId id;
};

Engine::Transform* RawSelf(lua_State* L)
{
    auto* h = static_cast<RawHandle*>(luaL_checkudata(L, 1, "bench.RawTransform"));
    auto* t = static_cast<Engine::Transform*>(Engine::Object::Find(h->id));
    if (!t || t->IsDestroyed())
        luaL_error(L, "the Transform has been destroyed");
    return t;
}

// The vector's fields through keys interned once (upvalues 2..4).
Engine::Vector3 RawVector(lua_State* L, int idx)
{
    luaL_checktype(L, idx, LUA_TTABLE);
    float f[3];
    for (int i = 0; i < 3; ++i) {
        lua_pushvalue(L, lua_upvalueindex(2 + i));
        lua_rawget(L, idx);
        if (lua_type(L, -1) != LUA_TNUMBER)
            luaL_error(L, "invalid value: a Vector3 is expected");
        f[i] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return {f[0], f[1], f[2]};
}

void PushRawVector(lua_State* L, Engine::Vector3 v)
{
    lua_createtable(L, 0, 3);
    for (int i = 0; i < 3; ++i) {
        lua_pushvalue(L, lua_upvalueindex(2 + i));
        lua_pushnumber(L, v[i]);
        lua_rawset(L, -3);
    }
    lua_pushvalue(L, lua_upvalueindex(5));
    lua_setmetatable(L, -2);
}

// Upvalues: 1 the key "localPosition", 2..4 "x" "y" "z", 5 the vector
// metatable, 6 the methods table.
int RawNewIndex(lua_State* L)
{
    Engine::Transform* t = RawSelf(L);
    if (!lua_rawequal(L, 2, lua_upvalueindex(1)))
        return luaL_error(L, "no such property");
    t->SetLocalPosition(RawVector(L, 3));
    return 0;
}

int RawIndex(lua_State* L)
{
    if (lua_rawequal(L, 2, lua_upvalueindex(1))) {
        PushRawVector(L, RawSelf(L)->LocalPosition());
        return 1;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(6));
    return 1;
}

int RawTranslate(lua_State* L)
{
    RawSelf(L)->Translate(RawVector(L, 2));
    return 0;
}

// Runs body(t, v, n) on the given transform value, the same Lua loop for
// both sides.
LuaRT::Function RunLoop(benchmark::State& st, LuaRT::State& s, const char* body,
                        void (*pushTransform)(lua_State*, void*), void* ctx)
{
    lua_State* L = s.L();
    const std::string code = std::string("local t, v = ...\nreturn function(n)\n  for i = 1, n do ") + body +
                             " end\nend";
    luaL_loadbuffer(L, code.data(), code.size(), "=loop");
    pushTransform(L, ctx);
    lua_getglobal(L, "Vector3");
    lua_getfield(L, -1, "New");
    lua_remove(L, -2);
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2);
    lua_pushnumber(L, 3);
    lua_call(L, 3, 1);
    lua_call(L, 2, 1);
    auto loop = LuaRT::Function::FromStack(L, -1);
    lua_pop(L, 1);
    // Both sides are timed in the same steady state: the loop's traces made,
    // the heap grown to its working size and then collected, so no side
    // pays for the JIT's first rounds or inherits the other's garbage.
    for (int i = 0; i < WARM_UP; ++i)
        loop.Call(CALLS);
    lua_gc(L, LUA_GCCOLLECT, 0);
    for (auto _ : st)
        loop.Call(CALLS);
    st.SetItemsProcessed(st.iterations() * CALLS);
    return loop;
}

void PushBound(lua_State* L, void* t) { LuaRT::Stack<Engine::Transform*>::Push(L, static_cast<Engine::Transform*>(t)); }

// Pushes the five upvalues every raw closure shares: "localPosition", "x",
// "y", "z" and the vector metatable of the bindings.
void PushSharedUpvalues(lua_State* L)
{
    lua_pushliteral(L, "localPosition");
    lua_pushliteral(L, "x");
    lua_pushliteral(L, "y");
    lua_pushliteral(L, "z");
    lua_getglobal(L, "Vector3");
    lua_getfield(L, -1, "New");
    lua_remove(L, -2);
    lua_call(L, 0, 1);
    lua_getmetatable(L, -1);
    lua_remove(L, -2);
}

void PushRaw(lua_State* L, void* t)
{
    if (luaL_newmetatable(L, "bench.RawTransform")) {
        const int mt = lua_gettop(L);
        lua_newtable(L);
        const int methods = lua_gettop(L);
        PushSharedUpvalues(L);
        lua_pushnil(L);
        lua_pushcclosure(L, RawTranslate, 6);
        lua_setfield(L, methods, "Translate");
        PushSharedUpvalues(L);
        lua_pushvalue(L, methods);
        lua_pushcclosure(L, RawIndex, 6);
        lua_setfield(L, mt, "__index");
        PushSharedUpvalues(L);
        lua_pushnil(L);
        lua_pushcclosure(L, RawNewIndex, 6);
        lua_setfield(L, mt, "__newindex");
        lua_settop(L, mt);
    }
    lua_pop(L, 1);
    auto* h = static_cast<RawHandle*>(lua_newuserdata(L, sizeof(RawHandle)));
    h->id = static_cast<Engine::Transform*>(t)->InstanceId();
    luaL_getmetatable(L, "bench.RawTransform");
    lua_setmetatable(L, -2);
}

// Both sides leave the transform where one round of the loop from the
// origin puts it.
template <bool RAW>
void Member(benchmark::State& st, const char* name, const char* body)
{
    Engine::FrameLoop::Reset();
    LuaRT::State s;
    LuaRT::BindEngine(s);
    Engine::Transform& t = Engine::SceneObject::Create("Bench")->GetTransform();
    LuaRT::Function loop = RunLoop(st, s, body, RAW ? PushRaw : PushBound, &t);
    t.SetLocalPosition({0, 0, 0});
    loop.Call(CALLS);
    const Engine::Vector3 p = t.LocalPosition();
    KwCheckClose(st, name, {p.x, p.y, p.z}, 0.0);
    Engine::FrameLoop::Reset();
}

const char* SET = "v.x = i t.localPosition = v";
const char* TRANSLATE = "t:Translate(v)";
const char* GET = "local p = t.localPosition if p.z ~= 0 then error('moved') end";

void SetBound(benchmark::State& st) { Member<false>(st, "luart.SetLocalPosition", SET); }
void SetRaw(benchmark::State& st) { Member<true>(st, "luart.SetLocalPosition", SET); }
void TranslateBound(benchmark::State& st) { Member<false>(st, "luart.Translate", TRANSLATE); }
void TranslateRaw(benchmark::State& st) { Member<true>(st, "luart.Translate", TRANSLATE); }
void GetBound(benchmark::State& st) { Member<false>(st, "luart.GetLocalPosition", GET); }
void GetRaw(benchmark::State& st) { Member<true>(st, "luart.GetLocalPosition", GET); }

} // namespace

KW_COMPARE("luart.SetLocalPosition", SetBound, SetRaw);
KW_COMPARE("luart.Translate", TranslateBound, TranslateRaw);
KW_COMPARE("luart.GetLocalPosition", GetBound, GetRaw);
