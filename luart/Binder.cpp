#include "luart/Binder.h"

#include "engine/core/Markdown.h"
#include "luart/ApiReference.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <cstdio>
#include <sstream>
#include <map>
#include <set>
#include <unordered_map>

namespace LuaRT::detail {

namespace {

char kBinderKey;
// The key of a class's fallback in its getter and setter tables.
char kFallbackKey;

struct OverloadSet {
    StateCore* core;
    std::string fullName; // "Class.Method"
    bool isSetter = false;
    std::vector<std::unique_ptr<Overload>> overloads;
};

// Upvalues of every closure that runs overloads (Dispatch, InstanceIndex,
// InstanceNewIndex): the shared keys first (VALUE_UPVALUES), so value types
// read and push with names interned once, then the closure's own.
constexpr int OWN_UPVALUES = VALUE_UPVALUES + 1;

class RawOverload final : public Overload {
public:
    explicit RawOverload(std::function<int(lua_State*)> fn) : m_Fn(std::move(fn)) {}
    int Call(lua_State* L, bool) const override { return m_Fn(L); }
    Signature Describe() const override { return {{"..."}, {"..."}, false, true, {"..."}, {"..."}}; }

private:
    std::function<int(lua_State*)> m_Fn;
};

} // namespace

struct MemberDoc {
    std::string kind; // "method", "property", "function", "constant", ...
    std::string doc;
    bool isStatic = false;
    // Notes carry their signature (or value) as text; bound members are
    // described from their overloads.
    std::string signature;
};

struct ClassData {
    std::string name;
    std::string path;
    Kind kind = Kind::Library;
    std::string doc;
    ClassData* base = nullptr;
    std::map<std::string, MemberDoc> members;
    ClassInfo* info = nullptr;
    int classTable = LUA_NOREF;
    int classMeta = LUA_NOREF;
    // What an instance finds by name, base classes flattened in: memberTable
    // maps a name to a method (the function) or a property's getter (light
    // userdata: its overload set), setterTable a name to a setter's set; both
    // keep the class's fallback (inherited or its own) under kFallbackKey.
    // They follow the bindings as members and bases are added.
    int memberTable = LUA_NOREF;
    int setterTable = LUA_NOREF;
    int staticGetters = LUA_NOREF;
    int staticSetters = LUA_NOREF;
    // The class table gets its metatable only once it needs one (static
    // properties, a base class), so a library under an existing table
    // ("_G") leaves that table's metatable alone.
    bool metaInstalled = false;
    std::map<std::pair<Slot, std::string>, OverloadSet*> sets;
    OverloadSet* fallbackGet = nullptr;
    OverloadSet* fallbackSet = nullptr;
    std::vector<ClassData*> derived;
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

// "Class.Method: what" for the exception being handled, through the one
// border where C++ errors become Lua error messages (ErrorBorder).
[[gnu::noinline]] int BorderError(lua_State* L, const OverloadSet& set, std::exception_ptr error)
{
    return ErrorBorder(
        L, set.fullName.c_str(),
        [](lua_State*, void* e) -> int { std::rethrow_exception(*static_cast<std::exception_ptr*>(e)); }, &error);
}

// Picks and calls the overload. C++ errors become the Lua error message
// "chunk:line: Class.Method: what"; the message is left on the stack and -1
// returned, and the caller raises it from a frame without C++ objects, so
// nothing is left to unwind. The calls that succeed pay for no more than the
// overload itself: the try costs nothing until something throws.
// property: the value's index for a property accessor (see
// Overload::CallProperty), -1 for a function called with its arguments.
[[gnu::always_inline]] inline int Run(lua_State* L, const OverloadSet& set, StateCore& core, int property = -1)
{
    struct CurrentThread {
        StateCore& core;
        lua_State* previous;
        ~CurrentThread()
        {
            core.current = previous;
            --core.callDepth;
        }
    } current{core, core.current};
    core.current = L;
    ++core.callDepth;
    int n = Overload::NO_MATCH;
    try {
        if (set.overloads.size() == 1) {
            const Overload& only = *set.overloads.front();
            n = property < 0 ? only.Call(L, false) : only.CallProperty(L, property);
        } else {
            if (property >= 0)
                Overload::PropertyArgs(L, property);
            for (const auto& overload : set.overloads) {
                n = overload->Call(L, true);
                if (n != Overload::NO_MATCH)
                    break;
            }
        }
    } catch (const ArgumentMismatch&) {
        n = Overload::NO_MATCH;
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        // A Lua error raised inside unwinds as a foreign exception, which
        // has no exception_ptr: it goes on to its pcall.
        if (!error)
            throw;
        n = BorderError(L, set, error);
    }
    if (n == -1) [[unlikely]] {
        // The script's place goes before "Class.Method: what".
        PushWhere(L);
        lua_insert(L, -2);
        lua_concat(L, 2);
        return -1;
    }
    if (n == Overload::NO_MATCH) [[unlikely]] {
        PushMismatch(L, set);
        return -1;
    }
    return n;
}

int Dispatch(lua_State* L)
{
    auto* set = static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(OWN_UPVALUES)));
    int n = Run(L, *set, *set->core);
    if (n < 0)
        return lua_error(L);
    return n;
}

// Instance __index (self, key): the class table first (its methods and what
// scripts put there), then the flattened members, where a getter runs right
// here in this C call; then the class table's base chain (what scripts added
// to a base) and the fallback. Upvalues: keys, class table, members.
int InstanceIndex(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(OWN_UPVALUES));
    if (!lua_isnil(L, -1))
        return 1;
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(OWN_UPVALUES + 1));
    // The members hold methods (functions) and getters (light userdata):
    // only a getter has a userdata pointer.
    if (auto* set = static_cast<const OverloadSet*>(lua_touserdata(L, -1))) {
        int n = Run(L, *set, *set->core, 0);
        if (n < 0)
            return lua_error(L);
        return n;
    }
    if (!lua_isnil(L, -1))
        return 1;
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(OWN_UPVALUES));
    if (!lua_isnil(L, -1))
        return 1;
    // A miss: the class's fallback, if it has one, knows names at run time.
    lua_pushlightuserdata(L, &kFallbackKey);
    lua_rawget(L, lua_upvalueindex(OWN_UPVALUES + 1));
    if (lua_islightuserdata(L, -1)) {
        auto* set = static_cast<const OverloadSet*>(lua_touserdata(L, -1));
        lua_settop(L, 2);
        int n = Run(L, *set, *set->core);
        if (n < 0)
            return lua_error(L);
        if (n > 1)
            lua_pop(L, n - 1);
        return n > 0 ? 1 : 0;
    }
    lua_pushnil(L);
    return 1;
}

// Instance __newindex (self, key, value): the flattened setters, run in this
// C call on self and value; then the fallback; else the error. Upvalues:
// keys, setters, members, class data.
int InstanceNewIndex(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(OWN_UPVALUES));
    // The setters hold light userdata only.
    if (auto* set = static_cast<const OverloadSet*>(lua_touserdata(L, -1))) {
        if (Run(L, *set, *set->core, 3) < 0)
            return lua_error(L);
        return 0;
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, &kFallbackKey);
    lua_rawget(L, lua_upvalueindex(OWN_UPVALUES));
    if (lua_islightuserdata(L, -1)) {
        auto* set = static_cast<const OverloadSet*>(lua_touserdata(L, -1));
        lua_settop(L, 3);
        int n = Run(L, *set, *set->core);
        if (n < 0)
            return lua_error(L);
        if (n > 0 && lua_toboolean(L, -n))
            return 0;
    }
    lua_settop(L, 3);
    auto* data = static_cast<ClassData*>(lua_touserdata(L, lua_upvalueindex(OWN_UPVALUES + 2)));
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(OWN_UPVALUES + 1));
    const char* key = lua_isstring(L, 2) ? lua_tostring(L, 2) : luaL_typename(L, 2);
    if (lua_islightuserdata(L, -1))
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

void PushDispatch(lua_State* L, OverloadSet* set)
{
    PushValueKeys(L);
    lua_pushlightuserdata(L, set);
    lua_pushcclosure(L, Dispatch, OWN_UPVALUES);
}

const OverloadSet* OwnSet(const ClassData* c, Slot slot, const std::string& name)
{
    auto it = c->sets.find({slot, name});
    return it == c->sets.end() ? nullptr : it->second;
}

void RawSetInRef(lua_State* L, int table)
{
    // key and value on top
    PushRef(L, table);
    lua_insert(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// What an instance of c finds under name, as the lookup through the class
// tables and their bases finds it: a method anywhere on the chain first,
// then a getter; a setter for writes. Done again for the classes below c.
void RefreshMember(lua_State* L, ClassData* c, const std::string& name)
{
    if (!c->info)
        return;
    lua_pushlstring(L, name.data(), name.size());
    lua_pushnil(L);
    for (const ClassData* k = c; k; k = k->base) {
        if (OwnSet(k, Slot::Function, name)) {
            lua_pop(L, 1);
            PushRef(L, k->classTable);
            lua_pushlstring(L, name.data(), name.size());
            lua_rawget(L, -2);
            lua_remove(L, -2);
            break;
        }
    }
    if (lua_isnil(L, -1)) {
        for (const ClassData* k = c; k; k = k->base) {
            if (const OverloadSet* set = OwnSet(k, Slot::Getter, name)) {
                lua_pop(L, 1);
                lua_pushlightuserdata(L, const_cast<OverloadSet*>(set));
                break;
            }
        }
    }
    RawSetInRef(L, c->memberTable);
    lua_pushlstring(L, name.data(), name.size());
    lua_pushnil(L);
    for (const ClassData* k = c; k; k = k->base) {
        if (const OverloadSet* set = OwnSet(k, Slot::Setter, name)) {
            lua_pop(L, 1);
            lua_pushlightuserdata(L, const_cast<OverloadSet*>(set));
            break;
        }
    }
    RawSetInRef(L, c->setterTable);
    for (ClassData* d : c->derived)
        RefreshMember(L, d, name);
}

void RefreshFallbacks(lua_State* L, ClassData* c)
{
    if (!c->info)
        return;
    OverloadSet* get = nullptr;
    OverloadSet* set = nullptr;
    for (const ClassData* k = c; k; k = k->base) {
        get = get ? get : k->fallbackGet;
        set = set ? set : k->fallbackSet;
    }
    for (auto [table, found] : {std::pair{c->memberTable, get}, std::pair{c->setterTable, set}}) {
        lua_pushlightuserdata(L, &kFallbackKey);
        if (found)
            lua_pushlightuserdata(L, found);
        else
            lua_pushnil(L);
        RawSetInRef(L, table);
    }
    for (ClassData* d : c->derived)
        RefreshFallbacks(L, d);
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
    data->path = key;
    data->info = info;
    if (info && info->name.empty())
        info->name = data->name;

    StackGuard guard(L);
    PushOrMakePath(L, path);
    int classTable = lua_gettop(L);
    lua_pushvalue(L, classTable);
    data->classTable = NewRef(L);
    for (int* ref : {&data->memberTable, &data->setterTable, &data->staticGetters, &data->staticSetters}) {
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
        PushValueKeys(L);
        PushRef(L, data->classTable);
        PushRef(L, data->memberTable);
        lua_pushcclosure(L, InstanceIndex, VALUE_UPVALUES + 2);
        lua_setfield(L, mt, "__index");
        PushValueKeys(L);
        PushRef(L, data->setterTable);
        PushRef(L, data->memberTable);
        lua_pushlightuserdata(L, data);
        lua_pushcclosure(L, InstanceNewIndex, VALUE_UPVALUES + 3);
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
    if (data->base) {
        auto& siblings = data->base->derived;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), data), siblings.end());
    }
    data->base = baseData;
    baseData->derived.push_back(data);
    StackGuard guard(L);
    InstallClassMeta(L, data);
    PushRef(L, data->classMeta);
    PushRef(L, baseData->classTable);
    lua_rawseti(L, -2, 1);
    // Every name the new chain binds, and the fallbacks, for this class and
    // the classes below it.
    std::set<std::string> names;
    for (const ClassData* c = data; c; c = c->base)
        for (const auto& [key, set] : c->sets)
            names.insert(key.second);
    for (const std::string& name : names)
        RefreshMember(L, data, name);
    RefreshFallbacks(L, data);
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
        data->owned.push_back(std::move(set));
        if (slot == Slot::Function || slot == Slot::StaticGetter || slot == Slot::StaticSetter) {
            PushRef(L, slot == Slot::Function       ? data->classTable
                       : slot == Slot::StaticGetter ? data->staticGetters
                                                    : data->staticSetters);
            lua_pushstring(L, name);
            PushDispatch(L, it->second);
            lua_rawset(L, -3);
        }
        // Instances find methods and properties through the flattened
        // tables, this class's and those of the classes below it.
        if (data->info && (slot == Slot::Function || slot == Slot::Getter || slot == Slot::Setter))
            RefreshMember(L, data, name);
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

void SetFallback(State& state, ClassData* data, bool setter, std::function<int(lua_State*)> fn)
{
    lua_State* L = state.L();
    auto set = std::make_unique<OverloadSet>();
    set->core = state.Core().get();
    set->fullName = data->name;
    set->isSetter = setter;
    set->overloads.push_back(std::make_unique<RawOverload>(std::move(fn)));
    (setter ? data->fallbackSet : data->fallbackGet) = set.get();
    data->owned.push_back(std::move(set));
    StackGuard guard(L);
    RefreshFallbacks(L, data);
}

void SetClassDoc(ClassData* data, Kind kind, const char* doc)
{
    data->kind = kind;
    if (doc && *doc)
        data->doc = doc;
}

void SetMemberDoc(ClassData* data, Slot slot, const char* name, const char* doc)
{
    MemberDoc& m = data->members[name];
    if (m.kind.empty()) {
        bool inClass = data->info != nullptr;
        switch (slot) {
        case Slot::Function: m.kind = inClass ? "method" : "function"; break;
        case Slot::Getter:
        case Slot::Setter: m.kind = "property"; break;
        case Slot::StaticGetter:
        case Slot::StaticSetter:
            m.kind = "property";
            m.isStatic = inClass;
            break;
        }
    }
    if (doc && *doc)
        m.doc = doc;
}

void SetMemberStatic(ClassData* data, const char* name)
{
    MemberDoc& m = data->members[name];
    m.kind = "function";
    m.isStatic = true;
}

void AddNote(ClassData* data, const char* name, const char* kind, std::string signature, const char* doc)
{
    MemberDoc& m = data->members[name];
    m.kind = kind;
    m.isStatic = data->info != nullptr;
    m.signature = std::move(signature);
    if (doc && *doc)
        m.doc = doc;
}

namespace {

std::string Join(const std::vector<std::string>& parts, const char* sep)
{
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : sep) + p;
    return out;
}

const OverloadSet* FindSet(const ClassData& data, Slot slot, const std::string& name)
{
    auto it = data.sets.find({slot, name});
    return it == data.sets.end() ? nullptr : it->second;
}

std::string CallForm(const ClassData& data, const std::string& name, const MemberDoc& m)
{
    if (data.info && !m.isStatic)
        return "obj:" + name;
    return data.path + "." + name;
}

// The member's Lua forms, one per overload.
std::vector<std::string> Forms(const ClassData& data, const std::string& name, const MemberDoc& m)
{
    std::vector<std::string> out;
    if (m.kind == "property") {
        Slot get = m.isStatic || !data.info ? Slot::StaticGetter : Slot::Getter;
        Slot set = m.isStatic || !data.info ? Slot::StaticSetter : Slot::Setter;
        std::string type = "value";
        if (const OverloadSet* g = FindSet(data, get, name); g && !g->overloads.empty()) {
            Signature sig = g->overloads.front()->Describe();
            if (!sig.results.empty())
                type = Join(sig.results, ", ");
        }
        std::string owner = data.info && !m.isStatic ? "obj" : data.path;
        out.push_back(owner + "." + name + ": " + type + (FindSet(data, set, name) ? "" : " (read-only)"));
        return out;
    }
    if (m.kind == "constant" || !m.signature.empty()) {
        std::string owner = data.path;
        if (m.kind == "constant")
            out.push_back(owner + "." + name + " = " + m.signature);
        else
            out.push_back(CallForm(data, name, m) + m.signature);
        return out;
    }
    const OverloadSet* set = FindSet(data, Slot::Function, name);
    if (!set)
        return {CallForm(data, name, m)};
    for (const auto& overload : set->overloads) {
        Signature sig = overload->Describe();
        std::vector<std::string> params = sig.params;
        bool method = data.info && !m.isStatic;
        if (method && !sig.memberFunction && !sig.raw && !params.empty())
            params.erase(params.begin());
        std::string form = CallForm(data, name, m) + "(" + Join(params, ", ") + ")";
        if (!sig.results.empty())
            form += ": " + Join(sig.results, ", ");
        out.push_back(form);
    }
    return out;
}

std::vector<const ClassData*> Published(State& state)
{
    std::vector<const ClassData*> out;
    for (const auto& [path, data] : Binder(state).byPath)
        if (!data->members.empty() || !data->doc.empty())
            out.push_back(data.get());
    std::sort(out.begin(), out.end(), [](const ClassData* a, const ClassData* b) { return a->path < b->path; });
    return out;
}

} // namespace

} // namespace LuaRT::detail

namespace LuaRT {

std::string Library::NumberText(double v)
{
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        return std::to_string(static_cast<long long>(v));
    std::ostringstream out;
    out << v;
    return out.str();
}

std::string ApiReference(State& state)
{
    using namespace detail;
    std::ostringstream out;
    out << "# Lua API reference\n\n"
           "Generated by `kwgame api` from the bindings themselves; `tests/app` checks that this file\n"
           "is that output, so regenerate it (`kwgame api > docs/lua-api.md`) after changing a binding.\n\n"
           "Types: `integer` and `number` are Lua numbers (integers of 8, 16 and 32 bits wrap as a cast\n"
           "would; 64-bit ones beyond 2^53 cross as LuaJIT `int64_t` boxes); `?` marks a value that may\n"
           "be nil; `obj:` is an instance, `Name.` the table itself.\n";
    for (const ClassData* data : Published(state)) {
        out << "\n## " << data->path << "\n\n";
        const char* kind = data->kind == Kind::Class ? "class" : data->kind == Kind::Enum ? "enum" : "library";
        out << "*" << kind;
        if (data->base)
            out << ", derives from " << data->base->path;
        out << "*\n\n";
        if (!data->doc.empty())
            out << Engine::MarkdownCell(data->doc) << "\n\n";
        out << "| Member | Kind | Lua form | Description |\n|---|---|---|---|\n";
        for (const auto& [name, m] : data->members) {
            std::vector<std::string> forms = Forms(*data, name, m);
            for (auto& f : forms)
                f = "`" + Engine::MarkdownCell(f) + "`";
            out << "| `" << name << "` | " << m.kind << (m.isStatic && m.kind != "constant" ? " (static)" : "")
                << " | " << Join(forms, "<br>") << " | " << Engine::MarkdownCell(m.doc) << " |\n";
        }
    }
    return out.str();
}

std::vector<std::string> UndocumentedMembers(State& state)
{
    std::vector<std::string> out;
    for (const detail::ClassData* data : detail::Published(state))
        for (const auto& [name, m] : data->members)
            if (m.doc.empty())
                out.push_back(data->path + "." + name);
    return out;
}

std::vector<ApiTable> ApiTables(State& state)
{
    using namespace detail;
    std::vector<ApiTable> out;
    for (const ClassData* data : Published(state)) {
        ApiTable table;
        table.path = data->path;
        table.kind = data->kind == Kind::Class ? "class" : data->kind == Kind::Enum ? "enum" : "library";
        table.base = data->base ? data->base->path : "";
        table.doc = data->doc;
        for (const auto& [name, m] : data->members) {
            ApiMember member;
            member.name = name;
            member.kind = m.kind;
            member.isStatic = m.isStatic;
            member.doc = m.doc;
            member.signature = m.signature;
            if (m.kind == "property") {
                bool instance = data->info && !m.isStatic;
                const OverloadSet* g = FindSet(*data, instance ? Slot::Getter : Slot::StaticGetter, name);
                member.valueType = "any";
                if (g && !g->overloads.empty()) {
                    Signature sig = g->overloads.front()->Describe();
                    if (sig.annotatedResults.size() == 1)
                        member.valueType = sig.annotatedResults.front();
                }
                member.readOnly = !FindSet(*data, instance ? Slot::Setter : Slot::StaticSetter, name);
            } else if (m.signature.empty() && m.kind != "constant") {
                if (const OverloadSet* set = FindSet(*data, Slot::Function, name)) {
                    for (const auto& overload : set->overloads) {
                        Signature sig = overload->Describe();
                        ApiOverload o;
                        o.variadic = sig.raw;
                        if (!sig.raw) {
                            o.params = sig.annotatedParams;
                            o.results = sig.annotatedResults;
                            bool method = data->info && !m.isStatic;
                            if (method && !sig.memberFunction && !o.params.empty())
                                o.params.erase(o.params.begin());
                        }
                        member.overloads.push_back(std::move(o));
                    }
                }
            }
            table.members.push_back(std::move(member));
        }
        out.push_back(std::move(table));
    }
    return out;
}

} // namespace LuaRT
