// Transform: position, rotation and scale of a scene object, and its place
// in the hierarchy.
//   t.localPosition = Vector3(0, 1, 0)
//   t:SetParent(other.transform, false)
//   local child = t:Find("Bottom/Tips")
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/SceneObject.h"

namespace LuaRT::bind {

void BindTransform(State& state)
{
    using Engine::Transform;
    using Engine::Vector3;
    Class<Transform>(state, "Transform")
        .Base<Engine::Object>()
        .Property("localPosition", &Transform::LocalPosition, &Transform::SetLocalPosition)
        .Property("localRotation", &Transform::LocalRotation, &Transform::SetLocalRotation)
        .Property("localScale", &Transform::LocalScale, &Transform::SetLocalScale)
        .Property("localEulerAngles", &Transform::LocalEulerAngles, &Transform::SetLocalEulerAngles)
        .Property("position", &Transform::Position, &Transform::SetPosition)
        .Property("rotation", &Transform::Rotation, &Transform::SetRotation)
        .Property("eulerAngles", &Transform::EulerAngles, &Transform::SetEulerAngles)
        .Property("lossyScale", &Transform::LossyScale)
        .Property("parent", &Transform::Parent, [](Transform& t, Transform* p) { t.SetParent(p); })
        .Property("childCount", [](const Transform& t) { return double(t.ChildCount()); })
        .Property("gameObject", [](const Transform& t) -> Engine::SceneObject& { return t.GetSceneObject(); })
        .Property("name", [](const Transform& t) { return t.GetSceneObject().Name(); })
        .Method("SetParent", [](Transform& t, Transform* p) { return t.SetParent(p); },
                [](Transform& t, Transform* p, bool keepWorld) { return t.SetParent(p, keepWorld); })
        .Method("GetChild", [](const Transform& t, int index) { return index < 0 ? nullptr : t.GetChild(std::size_t(index)); })
        .Method("Find", &Transform::Find)
        .Method("IsChildOf", &Transform::IsChildOf)
        .Method("Translate", &Transform::Translate)
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("TransformDirection", &Transform::TransformDirection)
        .Method("InverseTransformDirection", &Transform::InverseTransformDirection)
        .Method("GetSiblingIndex", &Transform::SiblingIndex)
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
        .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", &Transform::SetAsLastSibling);
}

} // namespace LuaRT::bind
