// Colliders and kinematic bodies: the volumes the physics step tests for
// trigger overlaps.
//   local c = go:AddComponent("BoxCollider")
//   c.isTrigger = true ; c.size = Vector3(2, 1, 2) ; c.center = Vector3(0, 0.5, 0)
//   ball:AddComponent("SphereCollider").radius = 0.25
//   ball:AddComponent("KinematicBody")      -- moved by code: its colliders report
//   -- a LuaBehaviour's table then hears OnTriggerEnter(self, other) and
//   -- OnTriggerExit(self, other), other being the collider
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/physics/Collider.h"
#include "engine/scene/SceneObject.h"

namespace LuaRT::bind {

void BindPhysics(State& state)
{
    using namespace Engine;
    Class<Collider>(state, "Collider", "A trigger volume or collider of the collision world.")
        .Base<Component>()
        .Field("isTrigger", "Reports enter and exit instead of colliding.", &Collider::isTrigger)
        .Field("center", "Centre in the object's space.", &Collider::center)
        .Property("hasBody", "A body of the collision world stands for it.", &Collider::HasBody);
    Class<BoxCollider>(state, "BoxCollider").Base<Collider>().Field("size", "Box size.", &BoxCollider::size);
    Class<SphereCollider>(state, "SphereCollider").Base<Collider>().Field("radius", "Radius.", &SphereCollider::radius);
    Class<CapsuleCollider>(state, "CapsuleCollider")
        .Base<Collider>()
        .Field("radius", "Radius.", &CapsuleCollider::radius)
        .Field("height", "Capsule height, caps included.", &CapsuleCollider::height)
        .Field("direction", "Capsule axis: 0 x, 1 y, 2 z.", &CapsuleCollider::direction);
    Class<KinematicBody>(state, "KinematicBody").Base<Component>();
}

} // namespace LuaRT::bind
