// Transform: position, rotation and scale of a scene object, and its place
// in the hierarchy.
//   t.localPosition = Vector3(0, 1, 0)
//   t:SetParent(other.transform, false)
//   local child = t:Find("Bottom/Tips")
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/SceneObject.h"

namespace LuaRT::bind {

// Exposes the scene hierarchy and the placement of its nodes to scripts. Most entries hand a
// Transform accessor straight to the binder, so reads and writes run the engine's own code.
// Lambdas step in where the Lua form differs from the C++ one: optional arguments, signed indexes,
// counts, and values that belong to the scene object. The class is bound on Engine::Object, not on
// Component as the UI controls are.
void BindTransform(State& state)
{
    using Engine::Transform;
    using Engine::Vector3;
    // lossyScale, childCount, gameObject and name have no setter here. Assigning parent calls
    // SetParent with one argument, exactly like t:SetParent(p), so the engine's default for
    // keeping the world placement applies; passing false needs the method form. GetChild tests for
    // a negative index before the cast, because std::size_t(-1) would become a huge index:
    // GetChild(-1) gives nil without reaching the engine, while an index past the last child is
    // left to Transform::GetChild. name is read from the scene object, as the transform holds none
    // of its own here.
    Class<Transform>(state, "Transform", "Position, rotation and scale of a scene object, and its place in the hierarchy.")
        .Base<Engine::Object>()
        .Property("localPosition", "Position relative to the parent.", &Transform::LocalPosition, &Transform::SetLocalPosition)
        .Property("localRotation", "Rotation relative to the parent.", &Transform::LocalRotation, &Transform::SetLocalRotation)
        .Property("localScale", "Scale relative to the parent.", &Transform::LocalScale, &Transform::SetLocalScale)
        .Property("localEulerAngles", "Local rotation as Euler angles in degrees.", &Transform::LocalEulerAngles, &Transform::SetLocalEulerAngles)
        .Property("position", "World position.", &Transform::Position, &Transform::SetPosition)
        .Property("rotation", "World rotation.", &Transform::Rotation, &Transform::SetRotation)
        .Property("eulerAngles", "World rotation as Euler angles in degrees.", &Transform::EulerAngles, &Transform::SetEulerAngles)
        .Property("lossyScale", "World scale.", &Transform::LossyScale)
        .Property("parent", "The parent transform (nil: a root).", &Transform::Parent, [](Transform& t, Transform* p) { t.SetParent(p); })
        .Property("childCount", "Number of children.", [](const Transform& t) { return double(t.ChildCount()); })
        .Property("gameObject", "The scene object.", [](const Transform& t) -> Engine::SceneObject& { return t.GetSceneObject(); })
        .Property("name", "The scene object's name.", [](const Transform& t) { return t.GetSceneObject().Name(); })
        .Method("SetParent", "Moves the transform under parent (nil: a root), keeping the world placement unless told not to.", [](Transform& t, Transform* p) { return t.SetParent(p); },
                [](Transform& t, Transform* p, bool keepWorld) { return t.SetParent(p, keepWorld); })
        .Method("GetChild", "The child at a 0-based index, or nil.", [](const Transform& t, int index) { return index < 0 ? nullptr : t.GetChild(std::size_t(index)); })
        .Method("Find", "The descendant at a path of names (\"Bottom/Tips\"), or nil.", &Transform::Find)
        .Method("IsChildOf", "The transform is the other one or below it.", &Transform::IsChildOf)
        .Method("Translate", "Moves by an offset.", &Transform::Translate)
        .Method("TransformPoint", "A local point in world space.", &Transform::TransformPoint)
        .Method("InverseTransformPoint", "A world point in local space.", &Transform::InverseTransformPoint)
        .Method("TransformDirection", "A local direction in world space.", &Transform::TransformDirection)
        .Method("InverseTransformDirection", "A world direction in local space.", &Transform::InverseTransformDirection)
        .Method("GetSiblingIndex", "Index among the parent's children.", &Transform::SiblingIndex)
        .Method("SetSiblingIndex", "Moves to an index among the parent's children.", &Transform::SetSiblingIndex)
        .Method("SetAsFirstSibling", "Moves to the first place among the siblings.", &Transform::SetAsFirstSibling)
        .Method("SetAsLastSibling", "Moves to the last place among the siblings.", &Transform::SetAsLastSibling);
}

} // namespace LuaRT::bind
