#pragma once
// Colliders: volumes on scene objects that the physics step tests for
// overlap on Bullet's collision world. The engine simulates no forces; what
// it reports is triggers: when two colliders start or stop overlapping and at
// least one of them is a trigger, every enabled TriggerListener component on
// either object hears of it (OnTriggerEnter / OnTriggerExit, with the other
// collider), during the physics step that found the change.
//
// As on a phone's engine, colliders that never move do not report to each
// other: a pair counts only when one of the two sits on an object with a
// KinematicBody (on itself or on an ancestor), the mark of a thing that moves
// under its script's control.
//
// A collider takes part while it is enabled on an active object. Disabling
// one (or its object) ends its overlaps: the others hear OnTriggerExit at the
// next physics step. A collider destroyed while overlapping is simply gone;
// no event carries a destroyed collider.
#include "engine/scene/Component.h"

#include <memory>

namespace Engine {

class Collider;

namespace detail {
struct ColliderBody;
}

// Implemented by components that want trigger events of their object's
// colliders (a script behaviour, the trigger callback widget).
class TriggerListener {
public:
    virtual ~TriggerListener() = default;
    virtual void OnTriggerEnter(Component* other) = 0;
    virtual void OnTriggerExit(Component* other) = 0;
};

class Collider : public Component {
public:
    ~Collider() override;

    bool isTrigger = false;
    // Offset of the volume from the object's origin, in its local space.
    Vector3 center{0.0f};

    // The collider on an object with a KinematicBody, or below one.
    bool HasBody() const;

protected:
    Collider();
    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct detail::ColliderBody;
    friend class Physics;
    std::unique_ptr<detail::ColliderBody> m_Body;
};

// A box of `size` (local units, scaled with the object).
class BoxCollider : public Collider {
public:
    static constexpr const char* TYPE_NAME = "BoxCollider";
    static void Declare(ComponentDeclaration<BoxCollider>& d);
    Vector3 size{1.0f};
};

// A ball of `radius`, scaled by the largest of the object's scale factors.
class SphereCollider : public Collider {
public:
    static constexpr const char* TYPE_NAME = "SphereCollider";
    static void Declare(ComponentDeclaration<SphereCollider>& d);
    float radius = 0.5f;
};

// A capsule of `radius` and overall `height` (caps included) along the
// local axis `direction` (0 x, 1 y, 2 z).
class CapsuleCollider : public Collider {
public:
    static constexpr const char* TYPE_NAME = "CapsuleCollider";
    static void Declare(ComponentDeclaration<CapsuleCollider>& d);
    float radius = 0.5f;
    float height = 2.0f;
    int direction = 1;
};

// Marks an object (and the colliders below it) as moved by code.
class KinematicBody : public Component {
public:
    static constexpr const char* TYPE_NAME = "KinematicBody";
};

class Physics {
public:
    // Runs in each physics step of the frame loop after FixedUpdate: moves
    // the colliders to their objects' current placement, finds the overlaps
    // and delivers the changes since the last step.
    static void Step();
    // Pairs overlapping as of the last step.
    static std::size_t OverlapCount();
    // Forgets every pair (the world is being reset).
    static void Reset();
};

} // namespace Engine
