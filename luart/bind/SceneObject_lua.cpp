// SceneObject: a named node of a scene.
//   local go = SceneObject.Create("Panel")
//   go:SetActive(false)
//   local found = SceneObject.Find("Canvas/PanelLoading")
//   local c = go:AddComponent("Slider")
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/SceneObject.h"

namespace LuaRT::bind {

void BindSceneObject(State& state)
{
    using Engine::SceneObject;
    Class<SceneObject>(state, "SceneObject")
        .Base<Engine::Object>()
        .Property("name", &SceneObject::Name, [](SceneObject& o, std::string name) { o.SetName(std::move(name)); })
        .Property("tag", &SceneObject::Tag, [](SceneObject& o, std::string tag) { o.SetTag(std::move(tag)); })
        .Property("layer", &SceneObject::Layer, &SceneObject::SetLayer)
        .Property("activeSelf", &SceneObject::ActiveSelf)
        .Property("activeInHierarchy", &SceneObject::ActiveInHierarchy)
        .Property("transform", [](SceneObject& o) -> Engine::Transform& { return o.GetTransform(); })
        .Method("SetActive", &SceneObject::SetActive)
        .Method("CompareTag", &SceneObject::CompareTag)
        .Method("GetComponent", [](const SceneObject& o, std::string_view type) { return o.GetComponent(type); })
        .Method("AddComponent", [](SceneObject& o, std::string_view type) { return o.AddComponent(type); })
        .Method("SendMessage", [](SceneObject& o, std::string_view method, std::optional<std::string> arg) {
            return o.SendMessage(method, arg.value_or(""));
        })
        .Static("Create", [](std::optional<std::string> name) { return SceneObject::Create(name.value_or("SceneObject")); })
        .Static("Find", &SceneObject::Find)
        .Static("FindWithTag", &SceneObject::FindWithTag)
        .Static("Clone", [](const SceneObject& original, Engine::Transform* parent) {
            return SceneObject::Clone(original, parent);
        });
}

} // namespace LuaRT::bind
