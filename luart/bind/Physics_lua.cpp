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
    Class<Collider>(state, "Collider")
        .Base<Component>()
        .Field("isTrigger", &Collider::isTrigger)
        .Field("center", &Collider::center)
        .Property("hasBody", &Collider::HasBody);
    Class<BoxCollider>(state, "BoxCollider").Base<Collider>().Field("size", &BoxCollider::size);
    Class<SphereCollider>(state, "SphereCollider").Base<Collider>().Field("radius", &SphereCollider::radius);
    Class<CapsuleCollider>(state, "CapsuleCollider")
        .Base<Collider>()
        .Field("radius", &CapsuleCollider::radius)
        .Field("height", &CapsuleCollider::height)
        .Field("direction", &CapsuleCollider::direction);
    Class<KinematicBody>(state, "KinematicBody").Base<Component>();
}

} // namespace LuaRT::bind
