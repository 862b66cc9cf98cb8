// SceneObject: a named node of a scene.
//   local go = SceneObject.Create("Panel")
//   go:SetActive(false)
//   local found = SceneObject.Find("Canvas/PanelLoading")
//   local c = go:AddComponent("Slider")
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/SceneObject.h"

namespace LuaRT::bind {

// Gives scripts the scene tree's nodes: making, finding and cloning them, switching them on and
// off, and reaching their components by type name. Functions that need an existing object are
// methods called with a colon, while Create, Find, FindWithTag and Clone are statics called on the
// class. Object is the base and has to be registered first.
void BindSceneObject(State& state)
{
    using Engine::SceneObject;
    // activeSelf has no setter; change it with SetActive. After SetActive(true) under an inactive
    // parent, activeSelf is true but activeInHierarchy is still false. The transform getter states
    // its reference return type because a lambda would otherwise deduce a value and try to copy
    // the Transform.
    Class<SceneObject>(state, "SceneObject", "A named node of a scene, with components.")
        .Base<Engine::Object>()
        .Property("name", "The object's name.", &SceneObject::Name, [](SceneObject& o, std::string name) { o.SetName(std::move(name)); })
        .Property("tag", "The object's tag.", &SceneObject::Tag, [](SceneObject& o, std::string tag) { o.SetTag(std::move(tag)); })
        .Property("layer", "The object's layer.", &SceneObject::Layer, &SceneObject::SetLayer)
        .Property("activeSelf", "The object's own active flag.", &SceneObject::ActiveSelf)
        .Property("activeInHierarchy", "Active, and every parent active.", &SceneObject::ActiveInHierarchy)
        .Property("transform", "The object's transform.", [](SceneObject& o) -> Engine::Transform& { return o.GetTransform(); })
        .Method("SetActive", "Sets the active flag.", &SceneObject::SetActive)
        .Method("CompareTag", "The object has the tag.", &SceneObject::CompareTag)
        .Method("GetComponent", "The first component of a type name, or nil.", [](const SceneObject& o, std::string_view type) { return o.GetComponent(type); })
        .Method("AddComponent", "Adds a component of a type name.", [](SceneObject& o, std::string_view type) { return o.AddComponent(type); })
        .Method("SendMessage", "Calls a named method of the object's components with a text; false when none has it.", [](SceneObject& o, std::string_view method, std::optional<std::string> arg) {
            // A missing text is sent as an empty string, so the receiver cannot tell
            // go:SendMessage("Open") from go:SendMessage("Open", "").
            return o.SendMessage(method, arg.value_or(""));
        })
        .Static("Create", "A new object in the active scene.", [](std::optional<std::string> name) { return SceneObject::Create(name.value_or("SceneObject")); })
        .Static("Find", "The object at a path of names, or nil.", &SceneObject::Find)
        .Static("FindWithTag", "The first active object with the tag, or nil.", &SceneObject::FindWithTag)
        .Static("Clone", "A copy of an object and everything below it, under parent.", [](const SceneObject& original, Engine::Transform* parent) {
            // The original is taken as const and the copy is the return value, so a script must
            // keep that result to work on the new object.
            return SceneObject::Clone(original, parent);
        });
}

} // namespace LuaRT::bind
