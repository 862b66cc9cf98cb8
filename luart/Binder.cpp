#include "luart/Binder.h"

#include <cstdio>
#include <map>
#include <unordered_map>

namespace LuaRT::detail {

namespace {

char kBinderKey;

struct OverloadSet {
    StateCore* core;
    std::string fullName; // "Class.Method"
    bool isSetter = false;
    std::vector<std::unique_ptr<Overload>> overloads;
};

class RawOverload final : public Overload {
public:
    explicit RawOverload(std::function<int(lua_State*)> fn) : m_Fn(std::move(fn)) {}
    int Call(lua_State* L, bool) const override { return m_Fn(L); }

private:
    std::function<int(lua_State*)> m_Fn;
};

} // namespace

struct ClassData {
    std::string name;
    ClassInfo* info = nullptr;
    int classTable = LUA_NOREF;
    int classMeta = LUA_NOREF;
    int getters = LUA_NOREF;
    int setters = LUA_NOREF;
    int staticGetters = LUA_NOREF;
    int staticSetters = LUA_NOREF;
    // The class table gets its metatable only once it needs one (static
    // properties, a base class), so a library under an existing table
    // ("_G") leaves that table's metatable alone.
    bool metaInstalled = false;
    std::map<std::pair<Slot, std::string>, OverloadSet*> sets;
    std::vector<std::unique_ptr<OverloadSet>> owned;
};

namespace {

struct BinderData {
    std::unordered_map<std::string, std::unique_ptr<ClassData>> byPath;
};

BinderData& Binder(State& state)
{
    lua_State* L = state.L();
    lua_pushlightuserdata(L, &kBinderKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* data = static_cast<BinderData*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!data) {
        auto owned = std::make_shared<BinderData>();
        data = owned.get();
        state.Core()->owned.push_back(owned);
        lua_pushlightuserdata(L, &kBinderKey);
        lua_pushlightuserdata(L, data);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    return *data;
}

int NewRef(lua_State* L)
{
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

void PushRef(lua_State* L, int ref)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

// "chunk:line: " of the script that made the call. Property accessors run
// under the __index/__newindex closures, so the script may be a level up.
void PushWhere(lua_State* L)
{
    lua_Debug ar;
    for (int level = 1; level <= 3 && lua_getstack(L, level, &ar); ++level) {
        if (lua_getinfo(L, "Sl", &ar) && ar.currentline > 0) {
            lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
            return;
        }
    }
    lua_pushliteral(L, "");
}

// Leaves "chunk:line: text" on the stack. Kept out of line so that the
// calls that succeed build no string.
[[gnu::noinline]] void PushError(lua_State* L, const std::string& text)
{
    PushWhere(L);
    lua_pushlstring(L, text.data(), text.size());
    lua_concat(L, 2);
}

[[gnu::noinline]] void PushMismatch(lua_State* L, const OverloadSet& set)
{
    PushError(L, (set.isSetter ? "invalid value for property: " : "invalid arguments to method: ") + set.fullName);
}

// The one conversion point from C++ errors to Lua errors. Leaves the
// message on the stack and returns -1 on error; the caller raises it from a
// frame without C++ objects, so nothing is left to unwind.
int Run(lua_State* L, const OverloadSet& set, StateCore& core)
{
    struct CurrentThread {
        StateCore& core;
        lua_State* previous;
        ~CurrentThread() { core.current = previous; }
    } current{core, core.current};
    core.current = L;
    try {
        bool strict = set.overloads.size() > 1;
        for (const auto& overload : set.overloads) {
            int n = overload->Call(L, strict);
            if (n != Overload::NO_MATCH)
                return n;
        }
    } catch (const ArgumentMismatch&) {
    } catch (const LuaError& e) {
        PushError(L, set.fullName + ": " + e.Message());
        return -1;
    } catch (const std::exception& e) {
        PushError(L, set.fullName + ": " + e.what());
        return -1;
    }
    PushMismatch(L, set);
    return -1;
}

int Dispatch(lua_State* L)
{
    auto* set = static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)));
    int n = Run(L, *set, *set->core);
    if (n < 0)
        return lua_error(L);
    return n;
}

// Instance __index: class table (methods, with the base chain), then the
// property getters. Upvalues: class table, getters.
int InstanceIndex(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1))
        return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(2));
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

// Instance __newindex. Upvalues: setters, getters, class data.
int InstanceNewIndex(lua_State* L)
{
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(1));
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
    }
    auto* data = static_cast<ClassData*>(lua_touserdata(L, lua_upvalueindex(3)));
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(2));
    const char* key = lua_isstring(L, 2) ? lua_tostring(L, 2) : luaL_typename(L, 2);
    if (!lua_isnil(L, -1))
        return luaL_error(L, "property %s.%s is read-only", data->name.c_str(), key);
    return luaL_error(L, "%s has no property '%s'", data->name.c_str(), key);
}

// Class table __index: static properties, then the base class table.
// Upvalues: static getters, class metatable (its [1] is the base table).
int ClassIndex(lua_State* L)
{
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_isfunction(L, -1)) {
        lua_call(L, 0, 1);
        return 1;
    }
    lua_pop(L, 1);
    lua_rawgeti(L, lua_upvalueindex(2), 1);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, 2);
        lua_gettable(L, -2);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

// Class table __newindex. Upvalues: static setters, static getters, data.
int ClassNewIndex(lua_State* L)
{
    lua_settop(L, 3);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 3);
        lua_call(L, 1, 0);
        return 0;
    }
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (!lua_isnil(L, -1)) {
        auto* data = static_cast<ClassData*>(lua_touserdata(L, lua_upvalueindex(3)));
        return luaL_error(L, "property %s.%s is read-only", data->name.c_str(), lua_tostring(L, 2));
    }
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

int ObjectGc(lua_State* L)
{
    if (Holder* holder = ToHolder(L, 1, nullptr)) {
        holder->~Holder();
        static_cast<BoxHeader*>(lua_touserdata(L, 1))->magic = 0;
    }
    return 0;
}

int ObjectEq(lua_State* L)
{
    Holder* a = ToHolder(L, 1, nullptr);
    Holder* b = ToHolder(L, 2, nullptr);
    void* pa = a ? a->Get() : nullptr;
    void* pb = b ? b->Get() : nullptr;
    lua_pushboolean(L, pa && pa == pb);
    return 1;
}

int ObjectToString(lua_State* L)
{
    const ClassInfo* cls = nullptr;
    Holder* holder = ToHolder(L, 1, &cls);
    if (!holder)
        return luaL_error(L, "bound object expected");
    void* p = holder->Get();
    if (!p) {
        lua_pushfstring(L, "%s (destroyed)", cls->Name());
        return 1;
    }
    if (cls->describe) {
        std::string text = cls->describe(p);
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    }
    lua_pushfstring(L, "%s: %p", cls->Name(), p);
    return 1;
}

// Leaves the table at the dotted path on the stack, making missing tables.
void PushOrMakePath(lua_State* L, std::string_view path)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t dot = path.find('.', start);
        std::string part(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        lua_getfield(L, -1, part.c_str());
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, part.c_str());
        }
        lua_remove(L, -2);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
}

void InstallClassMeta(lua_State* L, ClassData* data)
{
    if (data->metaInstalled)
        return;
    PushRef(L, data->classTable);
    PushRef(L, data->classMeta);
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    data->metaInstalled = true;
}

ClassData* FindClassData(lua_State* L, const ClassInfo& info)
{
    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&info));
    lua_rawget(L, LUA_REGISTRYINDEX);
    ClassData* data = nullptr;
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 2);
        data = static_cast<ClassData*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return data;
}

} // namespace

ClassData* OpenClass(State& state, ClassInfo* info, std::string_view path)
{
    lua_State* L = state.L();
    if (!L)
        throw LuaError("the Lua state is closed");
    BinderData& binder = Binder(state);
    std::string key(path);
    if (auto it = binder.byPath.find(key); it != binder.byPath.end())
        return it->second.get();
    auto owned = std::make_unique<ClassData>();
    ClassData* data = owned.get();
    binder.byPath.emplace(key, std::move(owned));
    std::size_t dot = path.rfind('.');
    data->name = std::string(dot == std::string_view::npos ? path : path.substr(dot + 1));
    data->info = info;
    if (info && info->name.empty())
        info->name = data->name;

    StackGuard guard(L);
    PushOrMakePath(L, path);
    int classTable = lua_gettop(L);
    lua_pushvalue(L, classTable);
    data->classTable = NewRef(L);
    for (int* ref : {&data->getters, &data->setters, &data->staticGetters, &data->staticSetters}) {
        lua_newtable(L);
        *ref = NewRef(L);
    }

    lua_newtable(L);
    int cmeta = lua_gettop(L);
    PushRef(L, data->staticGetters);
    lua_pushvalue(L, cmeta);
    lua_pushcclosure(L, ClassIndex, 2);
    lua_setfield(L, cmeta, "__index");
    PushRef(L, data->staticSetters);
    PushRef(L, data->staticGetters);
    lua_pushlightuserdata(L, data);
    lua_pushcclosure(L, ClassNewIndex, 3);
    lua_setfield(L, cmeta, "__newindex");
    data->classMeta = NewRef(L);

    if (info) {
        lua_newtable(L);
        int mt = lua_gettop(L);
        lua_pushlightuserdata(L, data);
        lua_rawseti(L, mt, 2);
        lua_pushstring(L, data->name.c_str());
        lua_setfield(L, mt, "__name");
        PushRef(L, data->classTable);
        PushRef(L, data->getters);
        lua_pushcclosure(L, InstanceIndex, 2);
        lua_setfield(L, mt, "__index");
        PushRef(L, data->setters);
        PushRef(L, data->getters);
        lua_pushlightuserdata(L, data);
        lua_pushcclosure(L, InstanceNewIndex, 3);
        lua_setfield(L, mt, "__newindex");
        lua_pushcfunction(L, ObjectGc);
        lua_setfield(L, mt, "__gc");
        lua_pushcfunction(L, ObjectEq);
        lua_setfield(L, mt, "__eq");
        lua_pushcfunction(L, ObjectToString);
        lua_setfield(L, mt, "__tostring");
        lua_pushlightuserdata(L, info);
        lua_pushvalue(L, mt);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    return data;
}

void SetBase(State& state, ClassData* data, const ClassInfo& base)
{
    lua_State* L = state.L();
    ClassData* baseData = FindClassData(L, base);
    if (!baseData)
        throw LuaError("base class " + std::string(base.Name()) + " of " + data->name +
                       " must be bound before it");
    StackGuard guard(L);
    InstallClassMeta(L, data);
    PushRef(L, data->classMeta);
    PushRef(L, baseData->classTable);
    lua_rawseti(L, -2, 1);
    for (auto [own, inherited] : {std::pair{data->getters, baseData->getters}, std::pair{data->setters, baseData->setters}}) {
        PushRef(L, own);
        lua_createtable(L, 0, 1);
        PushRef(L, inherited);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    }
}

void AddOverload(State& state, ClassData* data, Slot slot, const char* name, std::unique_ptr<Overload> overload)
{
    lua_State* L = state.L();
    if (slot == Slot::StaticGetter || slot == Slot::StaticSetter)
        InstallClassMeta(L, data);
    auto key = std::make_pair(slot, std::string(name));
    auto it = data->sets.find(key);
    if (it == data->sets.end()) {
        auto set = std::make_unique<OverloadSet>();
        set->core = state.Core().get();
        set->fullName = data->name + "." + name;
        set->isSetter = slot == Slot::Setter || slot == Slot::StaticSetter;
        it = data->sets.emplace(key, set.get()).first;
        StackGuard guard(L);
        int table = data->classTable;
        switch (slot) {
        case Slot::Function: table = data->classTable; break;
        case Slot::Getter: table = data->getters; break;
        case Slot::Setter: table = data->setters; break;
        case Slot::StaticGetter: table = data->staticGetters; break;
        case Slot::StaticSetter: table = data->staticSetters; break;
        }
        PushRef(L, table);
        lua_pushstring(L, name);
        lua_pushlightuserdata(L, set.get());
        lua_pushcclosure(L, Dispatch, 1);
        lua_rawset(L, -3);
        data->owned.push_back(std::move(set));
    }
    it->second->overloads.push_back(std::move(overload));
}

void SetClassField(State& state, ClassData* data, const char* name)
{
    lua_State* L = state.L();
    PushRef(L, data->classTable);
    lua_pushstring(L, name);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
}

void SetRawFunction(State& state, ClassData* data, const char* name, std::function<int(lua_State*)> fn)
{
    AddOverload(state, data, Slot::Function, name, std::make_unique<RawOverload>(std::move(fn)));
}

} // namespace LuaRT::detail
