/*
 * Keeps the link between C++ objects and their Lua boxes. A mutex-guarded map finds the ClassInfo
 * for a runtime type, and ClassInfo walks its bases to convert pointers. PushObject reuses an
 * object's existing box or builds a new one, looking it up by address in a registry table that
 * OpenObjects must have created first.
 */
#include "luart/LuaState.h"

#include <mutex>
#include <unordered_map>

namespace LuaRT::detail {

namespace {

char kIdentityKey;

std::mutex& TypesMutex()
{
    static std::mutex m;
    return m;
}

std::unordered_map<std::type_index, ClassInfo*>& Types()
{
    static std::unordered_map<std::type_index, ClassInfo*> types;
    return types;
}

} // namespace

// Searches the bases depth first, letting each cast adjust the address on the way, since a base
// subobject may sit at an offset. The first path to reach the target wins; null means there is
// none.
void* ClassInfo::CastTo(const ClassInfo& target, void* p) const
{
    if (this == &target)
        return p;
    for (const Base& base : bases) {
        if (void* q = base.info->CastTo(target, base.cast(p)))
            return q;
    }
    return nullptr;
}

bool ClassInfo::IsABase(const ClassInfo& target) const
{
    for (const Base& base : bases)
        if (base.info->IsA(target))
            return true;
    return false;
}

void RegisterDynamicType(const std::type_info& type, ClassInfo& info)
{
    std::lock_guard lock(TypesMutex());
    // Registering a type again replaces its entry. Only the pointer is stored, so info must
    // outlive the map's use of it.
    Types()[std::type_index(type)] = &info;
}

ClassInfo* FindDynamicType(const std::type_info& type)
{
    std::lock_guard lock(TypesMutex());
    auto it = Types().find(std::type_index(type));
    return it == Types().end() ? nullptr : it->second;
}

// The weak-valued table that gives each object one Lua value.
void OpenObjects(lua_State* L)
{
    lua_pushlightuserdata(L, &kIdentityKey);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void ThrowGone(const ClassInfo& cls)
{
    throw LuaError(std::string("the ") + cls.Name() + " has been destroyed");
}

std::shared_ptr<void> SharedOwner(lua_State* L, int idx)
{
    Holder* holder = ToHolder(L, idx, nullptr);
    std::shared_ptr<void> owner = holder ? holder->Owner() : nullptr;
    if (!owner)
        throw LuaError("this object is not shared with Lua (an engine object cannot be held by a shared pointer)");
    return owner;
}

void PushObject(lua_State* L, const ClassInfo& cls, void* p, std::size_t holderSize,
                void (*make)(void* memory, void* ctx), void* ctx, Engine::ObjectId engineId)
{
    lua_pushlightuserdata(L, &kIdentityKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, p);
    lua_rawget(L, -2);
    const ClassInfo* have = nullptr;
    if (Holder* holder = ToHolder(L, -1, &have)) {
        void* q = holder->Get();
        // An address alone doesn't identify an object: a first member can share its owner's
        // address, and memory can be reused. The old box serves only if it still holds an object
        // that converts to cls at exactly p.
        if (q && have->CastTo(cls, q) == p) {
            lua_remove(L, -2);
            return;
        }
    }
    lua_pop(L, 1);

    lua_pushlightuserdata(L, const_cast<ClassInfo*>(&cls));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        throw LuaError(std::string("class ") + cls.Name() + " is not bound in this Lua state");
    }
    auto* header = static_cast<BoxHeader*>(lua_newuserdata(L, sizeof(BoxHeader) + holderSize));
    header->magic = 0;
    make(header + 1, ctx);
    header->magic = BoxHeader::MAGIC;
    header->cls = &cls;
    header->engineId = engineId;
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_remove(L, -2);
    lua_pushlightuserdata(L, p);
    lua_pushvalue(L, -2);
    // The stack is now identity table, box, p, box, so -4 is the table. Removing that table
    // afterwards leaves just the box.
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

} // namespace LuaRT::detail
