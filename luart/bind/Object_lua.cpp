// Object: what every engine object has.
//   obj.instanceId      --> a number, never reused
//   Object.IsAlive(obj) --> false once obj is destroyed (or nil)
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/SceneObject.h"

namespace LuaRT::bind {

void BindObject(State& state)
{
    Class<Engine::Object>(state, "Object", "What every engine object has.")
        .Property("instanceId", "The object's id, never reused.", [](const Engine::Object& o) { return double(o.InstanceId()); })
        .Raw("IsAlive", "(Object?): boolean", "The object is not destroyed (false for nil).", [](lua_State* L) {
            const detail::ClassInfo* cls = nullptr;
            detail::Holder* holder = detail::ToHolder(L, 1, &cls);
            lua_pushboolean(L, holder && holder->Get() != nullptr);
            return 1;
        })
        // Destroy(obj): at the end of the frame; DestroyImmediate(obj): now.
        .Static("Destroy", "Destroys the object at the end of the frame.", [](Engine::Object* o) { Engine::Destroy(o); })
        .Static("DestroyImmediate", "Destroys the object now.", [](Engine::Object* o) { Engine::DestroyImmediate(o); });
}

} // namespace LuaRT::bind
