// Object: what every engine object has.
//   obj.instanceId      --> a number, never reused
//   Object.IsAlive(obj) --> false once obj is destroyed (or nil)
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/SceneObject.h"

namespace LuaRT::bind {

void BindObject(State& state)
{
    Class<Engine::Object>(state, "Object")
        .Property("instanceId", [](const Engine::Object& o) { return double(o.InstanceId()); })
        .Raw("IsAlive", [](lua_State* L) {
            const detail::ClassInfo* cls = nullptr;
            detail::Holder* holder = detail::ToHolder(L, 1, &cls);
            lua_pushboolean(L, holder && holder->Get() != nullptr);
            return 1;
        })
        // Destroy(obj): at the end of the frame; DestroyImmediate(obj): now.
        .Static("Destroy", [](Engine::Object* o) { Engine::Destroy(o); })
        .Static("DestroyImmediate", [](Engine::Object* o) { Engine::DestroyImmediate(o); });
}

} // namespace LuaRT::bind
