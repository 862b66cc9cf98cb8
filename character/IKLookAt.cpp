/*
 * Keeps a look-at target and feeds it to the animator in its IK callback: SetLookAt and
 * CleanLookAt only change lookObj and ikActive, and OnAnimatorIK turns them into a weight and a
 * position.
 */
#include "character/IKLookAt.h"

#include "engine/scene/SceneObject.h"

namespace KWFramework {

using Engine::ObjectRef;
using Engine::Transform;

void IKLookAt::Declare(Engine::ComponentDeclaration<IKLookAt>& d)
{
    auto transformField = [&](const char* name, Engine::Handle<Transform> IKLookAt::*member) {
        d.Property(
            name,
            [member](const IKLookAt& k) {
                const Transform* t = (k.*member).Get();
                return t ? ObjectRef(&t->GetSceneObject()) : ObjectRef();
            },
            [member](IKLookAt& k, ObjectRef o) { k.*member = o.Get() ? &o.Get()->GetTransform() : nullptr; });
    };
    d.Field("ikActive", &IKLookAt::ikActive);
    transformField("lookObj", &IKLookAt::lookObj);
    transformField("beLookObj", &IKLookAt::beLookObj);
}

void IKLookAt::SetLookAt(IKLookAt* ik)
{
    if (!ik || !ik->beLookObj.Get())
        return;
    // Takes over the handle as it is now; a later change of ik's beLookObj is not followed.
    lookObj = ik->beLookObj;
    ikActive = true;
}

void IKLookAt::CleanLookAt()
{
    lookObj = nullptr;
    ikActive = false;
}

void IKLookAt::OnAnimatorIK(int)
{
    Engine::Animator* a = animator.Get();
    if (!a)
        return;
    if (!ikActive) {
        a->SetLookAtWeight(0.0f);
        return;
    }
    if (const Transform* target = lookObj.Get()) {
        a->SetLookAtWeight(1.0f);
        // The position is read anew in each pass, so the head follows a moving target.
        a->SetLookAtPosition(target->Position());
    }
}

} // namespace KWFramework
