#pragma once
// Turns a humanoid character's head towards another character's look-at
// point through its animator's look-at IK.
#include "engine/anim/Animator.h"
#include "engine/scene/Component.h"
#include "engine/scene/ComponentType.h"
#include "engine/scene/Object.h"
#include "engine/scene/Transform.h"

namespace KWFramework {

class IKLookAt : public Engine::Component, public Engine::AnimatorIKListener {
public:
    static constexpr const char* TYPE_NAME = "IKLookAt";
    static void Declare(Engine::ComponentDeclaration<IKLookAt>& d);

    // The animator on the same object, found when the component starts.
    Engine::Handle<Engine::Animator> animator;
    bool ikActive = false;
    // What to look at.
    Engine::Handle<Engine::Transform> lookObj;
    // The point of this character that others look at (its head).
    Engine::Handle<Engine::Transform> beLookObj;

    // Looks at ik's beLookObj; nothing changes when ik has none.
    void SetLookAt(IKLookAt* ik);
    // Stops looking: the next IK pass turns the weight to 0.
    void CleanLookAt();

    void OnAnimatorIK(int layerIndex) override;

protected:
    void Start() override { animator = GetComponent<Engine::Animator>(); }
};

} // namespace KWFramework
