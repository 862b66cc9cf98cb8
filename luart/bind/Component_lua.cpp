// Component: behaviour on a scene object.
//   c.enabled = false
//   local t = c.transform ; local go = c.gameObject
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/SceneObject.h"

namespace LuaRT::bind {

void BindComponent(State& state)
{
    using Engine::Component;
    Class<Component>(state, "Component")
        .Base<Engine::Object>()
        .Property("enabled", &Component::Enabled, &Component::SetEnabled)
        .Property("isActiveAndEnabled", &Component::IsActiveAndEnabled)
        .Property("name", &Component::Name)
        .Property("transform", [](const Component& c) -> Engine::Transform& { return c.GetTransform(); })
        .Property("gameObject", [](const Component& c) -> Engine::SceneObject& { return c.GetSceneObject(); })
        .Property("typeName", [](const Component& c) { return c.Type().Name(); })
        .Method("GetComponent",
                [](const Component& c, std::string_view type) { return c.GetSceneObject().GetComponent(type); });
}

} // namespace LuaRT::bind
