/*
 * Bends the spine, neck and head bones towards a look-at target, at most once per frame. The pass
 * lets the IK listeners on the object set weights and position, then takes back its own turns from
 * the pass before, and shares one clamped, weighted turn out over the bones. What it found and
 * wrote on each bone is kept between passes, so the turn does not build up on bones that nothing
 * poses again.
 */
#include "engine/anim/Animator.h"

#include "engine/core/Rotation.h"
#include "engine/core/Scalar.h"
#include "engine/core/Vectors.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"

namespace Engine {

namespace {

ObjectRef RefOf(const Handle<Transform>& h)
{
    const Transform* t = h.Get();
    return t ? ObjectRef(&t->GetSceneObject()) : ObjectRef();
}

Handle<Transform> TransformOf(const ObjectRef& o) { return o.Get() ? &o.Get()->GetTransform() : nullptr; }

} // namespace

void Animator::Declare(ComponentDeclaration<Animator>& d)
{
    d.Property(
         "spineBone", [](const Animator& a) { return RefOf(a.spineBone); },
         [](Animator& a, ObjectRef o) { a.spineBone = TransformOf(o); })
        .Property(
            "neckBone", [](const Animator& a) { return RefOf(a.neckBone); },
            [](Animator& a, ObjectRef o) { a.neckBone = TransformOf(o); })
        .Property(
            "headBone", [](const Animator& a) { return RefOf(a.headBone); },
            [](Animator& a, ObjectRef o) { a.headBone = TransformOf(o); });
}

void Animator::SetLookAtWeight(float weight, float bodyWeight, float headWeight, float eyesWeight, float clampWeight)
{
    m_LookAtWeight = Clamp01(weight);
    m_BodyWeight = Clamp01(bodyWeight);
    m_HeadWeight = Clamp01(headWeight);
    m_EyesWeight = Clamp01(eyesWeight);
    m_ClampWeight = Clamp01(clampWeight);
}

void Animator::RunIKPass()
{
    const std::uint64_t frame = Time::FrameCount();
    if (m_IKFrame == frame)
        return;
    // Marked before the listeners run, so a listener that asks for the pass itself returns at once
    // instead of recursing.
    m_IKFrame = frame;
    for (std::size_t i = 0; i < GetSceneObject().ComponentCount(); ++i)
        if (auto* listener = dynamic_cast<AnimatorIKListener*>(GetSceneObject().GetComponentAt(i)))
            if (auto* c = dynamic_cast<Component*>(listener); c && c->IsActiveAndEnabled())
                listener->OnAnimatorIK(0);
    SolveLookAt();
}

void Animator::SolveLookAt()
{
    // Undone before the weight is tested: a weight set to 0 still gives the bones back, and the
    // head's rotation below is read without the old turn.
    for (Turned& t : m_Turned) {
        Transform* bone = t.bone.Get();
        if (bone && bone->LocalRotation() == t.written)
            bone->SetLocalRotation(t.found);
        t.bone = Handle<Transform>();
    }
    if (m_LookAtWeight <= 0.0f)
        return;
    Transform* head = headBone.Get();
    if (!head)
        return;
    // The head's forward (+z) is what looks; the turn towards the target is
    // shared out up the chain: the spine takes the body's share, the neck
    // half of the head's, the head the rest of it, each turning about its
    // own place, so the head ends facing along the clamped, weighted turn.
    const float maxDegrees = 180.0f * (1.0f - m_ClampWeight);
    const Vector3 toTarget = m_LookAtPosition - head->Position();
    const Vector3 forward = head->Rotation() * VECTOR3_FORWARD;
    if (SqrMagnitude(toTarget) < VECTOR_EPSILON * VECTOR_EPSILON)
        return;
    const Quaternion full = FromToRotation(forward, toTarget);
    const Quaternion clamped = RotateTowards(QUATERNION_IDENTITY, full, maxDegrees);
    const Quaternion turn = Slerp(QUATERNION_IDENTITY, clamped, m_LookAtWeight);
    struct Share {
        Transform* bone;
        float part;
    };
    Transform* neck = neckBone.Get();
    // Without a spine bone its share falls to the head. With body 0.3 and head 1, the parts are
    // 0.3, 0.35 and 0.35; without a neck 0.3 and 0.7. A head weight below 1 leaves the sum below
    // 1.
    const float body = spineBone.Get() ? m_BodyWeight : 0.0f;
    const float headShare = 1.0f - body;
    const Share shares[] = {{spineBone.Get(), body},
                            {neck, neck ? headShare * m_HeadWeight * 0.5f : 0.0f},
                            {head, headShare * m_HeadWeight * (neck ? 0.5f : 1.0f)}};
    for (std::size_t i = 0; i < 3; ++i) {
        const Share& s = shares[i];
        if (!s.bone || s.part <= 0.0f)
            continue;
        const Quaternion found = s.bone->LocalRotation();
        const Quaternion step = Slerp(QUATERNION_IDENTITY, turn, s.part);
        s.bone->SetRotation(step * s.bone->Rotation());
        // Read back from the bone instead of computed, because the next pass compares it for exact
        // equality.
        m_Turned[i] = {s.bone, found, s.bone->LocalRotation()};
    }
}

} // namespace Engine
