#pragma once
// Bound objects on the Lua side: a full userdata holding a BoxHeader (a magic
// number and the object's ClassInfo) followed by a Holder, with the metatable
// of its class. The header is how a userdata is recognised as a bound object
// without touching its metatable: two API calls on every argument check.
//
// The one lifetime rule: Lua holds a Holder. For objects C++ hands over or
// Lua creates, the holder shares ownership (released by __gc). For engine
// objects it holds a handle that knows when the object is destroyed; Get
// then returns null and every use raises a Lua error. There is one Lua
// value per object (a weak-valued table maps objects to their userdata).
#include "engine/scene/Object.h"

#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

namespace LuaRT::detail {

inline int AbsIndex(lua_State* L, int idx)
{
    return (idx > 0 || idx <= LUA_REGISTRYINDEX) ? idx : lua_gettop(L) + idx + 1;
}

// What the runtime knows of one C++ class, the same in every state.
struct ClassInfo {
    struct Base {
        const ClassInfo* info;
        void* (*cast)(void*);
    };
    explicit ClassInfo(const std::type_info& type) : type(type) {}

    const char* Name() const { return name.empty() ? type.name() : name.c_str(); }
    // p (an object of this class) as a pointer to target; null when this
    // class is not target and does not derive from it.
    void* CastTo(const ClassInfo& target, void* p) const;
    bool IsA(const ClassInfo& target) const { return this == &target || IsABase(target); }
    bool IsABase(const ClassInfo& target) const;

    const std::type_info& type;
    std::string name;
    std::vector<Base> bases;
    // Set for engine object classes: the object pointer from the engine's
    // root object type.
    void* (*fromRoot)(void*) = nullptr;
    // What tostring shows of a live object; "Name: address" when unset.
    std::string (*describe)(void*) = nullptr;
};

// Dynamic types: the ClassInfo of every class bound in any state, by type.
void RegisterDynamicType(const std::type_info& type, ClassInfo& info);
ClassInfo* FindDynamicType(const std::type_info& type);

template <class T>
[[gnu::always_inline]] inline ClassInfo& ClassOf()
{
    static_assert(std::is_same_v<T, std::remove_cv_t<T>>);
    static ClassInfo info(typeid(T));
    return info;
}

class Holder {
public:
    virtual ~Holder() = default;
    // The object as a pointer of its class; null once it is gone.
    virtual void* Get() const = 0;
    // The owner when Lua shares ownership; null for handles.
    virtual std::shared_ptr<void> Owner() const { return nullptr; }
};

class SharedHolder final : public Holder {
public:
    SharedHolder(std::shared_ptr<void> owner, void* p) : m_Owner(std::move(owner)), m_Ptr(p) {}
    void* Get() const override { return m_Ptr; }
    std::shared_ptr<void> Owner() const override { return m_Owner; }

private:
    std::shared_ptr<void> m_Owner;
    void* m_Ptr;
};

struct BoxHeader {
    static constexpr std::uint64_t MAGIC = 0x4b57424f554e4421ull;
    std::uint64_t magic;
    const ClassInfo* cls;
    // Engine objects: the id the holder resolves, read here without a
    // virtual call on the hot path. NO_OBJECT for shared objects.
    Engine::ObjectId engineId;
};

// An engine object by id, as its class cls; null once it is destroyed.
inline void* ResolveEngineObject(Engine::ObjectId id, const ClassInfo& cls)
{
    Engine::Object* o = Engine::Object::Find(id);
    return o && !o->IsDestroyed() ? cls.fromRoot(o) : nullptr;
}

// The holder of a bound object at idx, with its class; null when idx holds
// no bound object.
inline Holder* ToHolder(lua_State* L, int idx, const ClassInfo** cls)
{
    void* p = lua_touserdata(L, idx);
    // Light userdata has no length, so it never passes the size test.
    if (!p || lua_objlen(L, idx) < sizeof(BoxHeader) + sizeof(Holder))
        return nullptr;
    auto* header = static_cast<BoxHeader*>(p);
    if (header->magic != BoxHeader::MAGIC)
        return nullptr;
    if (cls)
        *cls = header->cls;
    return reinterpret_cast<Holder*>(header + 1);
}

// The object at idx is of class target or derives from it (destroyed or not).
inline bool CheckObject(lua_State* L, int idx, const ClassInfo& target)
{
    const ClassInfo* cls = nullptr;
    return ToHolder(L, idx, &cls) && cls->IsA(target);
}
// CheckObject's test giving the box: null unless idx holds an object of
// class target or of a class derived from it.
inline const BoxHeader* ObjectHeader(lua_State* L, int idx, const ClassInfo& target)
{
    const ClassInfo* cls = nullptr;
    Holder* holder = ToHolder(L, idx, &cls);
    return holder && (cls == &target || cls->IsABase(target)) ? reinterpret_cast<const BoxHeader*>(holder) - 1
                                                              : nullptr;
}
[[noreturn]] void ThrowGone(const ClassInfo& cls);
// The boxed object as a pointer to target; throws LuaError when it is gone.
inline void* HeaderObject(const BoxHeader* header, const ClassInfo& target)
{
    void* p = header->engineId != Engine::NO_OBJECT ? ResolveEngineObject(header->engineId, *header->cls)
                                                    : reinterpret_cast<const Holder*>(header + 1)->Get();
    if (!p)
        ThrowGone(*header->cls);
    return header->cls == &target ? p : header->cls->CastTo(target, p);
}
// The object as a pointer to target; throws LuaError when it is gone. Like
// every Stack Get, only for a value that CheckObject accepted.
inline void* GetObject(lua_State* L, int idx, const ClassInfo& target)
{
    return HeaderObject(static_cast<const BoxHeader*>(lua_touserdata(L, idx)), target);
}
std::shared_ptr<void> SharedOwner(lua_State* L, int idx);

// Pushes the one Lua value of object p of class cls, making it when there is
// none yet (or the one there is stands for a gone object at the same
// address). make constructs the holder into the userdata's memory.
void PushObject(lua_State* L, const ClassInfo& cls, void* p, std::size_t holderSize,
                void (*make)(void* memory, void* ctx), void* ctx, Engine::ObjectId engineId = Engine::NO_OBJECT);

// The most derived bound class of p and p as a pointer of that class.
template <class T>
std::pair<const ClassInfo*, void*> DynamicClass(T* p)
{
    if constexpr (std::is_polymorphic_v<T>) {
        const std::type_info& dyn = typeid(*p);
        if (dyn != typeid(T)) {
            if (ClassInfo* info = FindDynamicType(dyn))
                return {info, dynamic_cast<void*>(p)};
        }
    }
    return {&ClassOf<T>(), static_cast<void*>(p)};
}

// Engine objects are held by id: the engine owns them, and a script's value
// outlives the object without dangling. Get resolves the id on every use.
class EngineHolder final : public Holder {
public:
    EngineHolder(Engine::ObjectId id, const ClassInfo* cls) : m_Id(id), m_Class(cls) {}
    void* Get() const override { return ResolveEngineObject(m_Id, *m_Class); }
    Engine::ObjectId Id() const { return m_Id; }

private:
    Engine::ObjectId m_Id;
    const ClassInfo* m_Class;
};

template <class T, class Enable = void>
struct EngineObjectTraits {
    static constexpr bool isEngineObject = false;
};

template <class T>
struct EngineObjectTraits<T, std::enable_if_t<std::is_base_of_v<Engine::Object, T>>> {
    static constexpr bool isEngineObject = true;
    static void* FromRoot(void* root) { return static_cast<T*>(static_cast<Engine::Object*>(root)); }
    static void Push(lua_State* L, T* p)
    {
        if (!p || p->IsDestroyed()) {
            lua_pushnil(L);
            return;
        }
        auto [cls, ptr] = DynamicClass(p);
        if (!cls->fromRoot)
            cls = &ClassOf<T>(), ptr = p;
        struct Ctx {
            Engine::ObjectId id;
            const ClassInfo* cls;
        } ctx{p->InstanceId(), cls};
        PushObject(L, *cls, ptr, sizeof(EngineHolder),
                   [](void* memory, void* c) {
                       auto* x = static_cast<Ctx*>(c);
                       new (memory) EngineHolder(x->id, x->cls);
                   },
                   &ctx, p->InstanceId());
    }
};

// HeaderObject for a class known at compile time: an engine object boxed as
// exactly T (the usual case) resolves without the class's cast functions.
template <class T>
[[gnu::always_inline]] inline T* BoxedObject(const BoxHeader* header)
{
    if constexpr (EngineObjectTraits<T>::isEngineObject) {
        if (header->cls == &ClassOf<T>() && header->engineId != Engine::NO_OBJECT) [[likely]] {
            Engine::Object* o = Engine::Object::Find(header->engineId);
            if (!o || o->IsDestroyed()) [[unlikely]]
                ThrowGone(*header->cls);
            return static_cast<T*>(o);
        }
    }
    return static_cast<T*>(HeaderObject(header, ClassOf<T>()));
}
template <class T>
void PushShared(lua_State* L, const std::shared_ptr<T>& p)
{
    if (!p) {
        lua_pushnil(L);
        return;
    }
    auto [cls, ptr] = DynamicClass(p.get());
    struct Ctx {
        const std::shared_ptr<T>* owner;
        void* ptr;
    } ctx{&p, ptr};
    PushObject(L, *cls, ptr, sizeof(SharedHolder),
               [](void* memory, void* c) {
                   auto* x = static_cast<Ctx*>(c);
                   new (memory) SharedHolder(std::static_pointer_cast<void>(*x->owner), x->ptr);
               },
               &ctx);
}

template <class T>
void PushPointer(lua_State* L, T* p)
{
    if constexpr (EngineObjectTraits<T>::isEngineObject) {
        EngineObjectTraits<T>::Push(L, p);
    } else {
        static_assert(EngineObjectTraits<T>::isEngineObject,
                      "raw pointers cross only for engine objects; pass a std::shared_ptr");
    }
}

} // namespace LuaRT::detail
