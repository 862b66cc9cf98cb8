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
    Class<Component>(state, "Component", "Behaviour attached to a scene object; a component's declared fields are readable and writable by name.")
        .Base<Engine::Object>()
        .Property("enabled", "The component takes part in the frame.", &Component::Enabled, &Component::SetEnabled)
        .Property("isActiveAndEnabled", "Enabled and its object active.", &Component::IsActiveAndEnabled)
        .Property("name", "The object's name.", &Component::Name)
        .Property("transform", "The object's transform.", [](const Component& c) -> Engine::Transform& { return c.GetTransform(); })
        .Property("gameObject", "The scene object.", [](const Component& c) -> Engine::SceneObject& { return c.GetSceneObject(); })
        .Property("typeName", "The component type's name.", [](const Component& c) { return c.Type().Name(); })
        .Method("GetComponent", "Another component of the same object by type name, or nil.",
                [](const Component& c, std::string_view type) { return c.GetSceneObject().GetComponent(type); });
}

} // namespace LuaRT::bind
