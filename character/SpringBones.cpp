/*
 * Swings chains of bones by Verlet integration: each bone keeps its tip's last two positions, and
 * Step moves the tip by inertia and forces, holds it to the bone's length, pushes it out of sphere
 * colliders and turns the bone towards it. BoneManager groups the colliders in Start, lists the
 * bones in CheckBone, sets the wind in Update and steps the bones in LateUpdate, parents first.
 * Managers, bones and colliders are linked by raw pointers, which Forget, Bone::OnDestroy and the
 * shared collider epoch clear or renew.
 */
#include "character/SpringBones.h"

#include "engine/anim/Animator.h"
#include "engine/core/Matrix.h"
#include "engine/core/Noise.h"
#include "engine/core/Rotation.h"
#include "engine/core/Scalar.h"
#include "engine/core/Vectors.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"

#include <unordered_map>

namespace KWFramework {

using Engine::Handle;
using Engine::ObjectRef;
using Engine::Quaternion;
using Engine::Transform;
using Engine::Vector3;

namespace {

template <typename C>
ObjectRef RefOf(const Handle<C>& h)
{
    const C* c = h.Get();
    return c ? ObjectRef(&c->GetSceneObject()) : ObjectRef();
}

template <typename C>
Handle<C> ComponentOf(const ObjectRef& o)
{
    return o.Get() ? o.Get()->template GetComponent<C>() : nullptr;
}

template <typename C>
std::vector<ObjectRef> RefsOf(const std::vector<Handle<C>>& list)
{
    std::vector<ObjectRef> out;
    out.reserve(list.size());
    for (const auto& h : list)
        out.push_back(RefOf(h));
    return out;
}

template <typename C>
std::vector<Handle<C>> ComponentsOf(const std::vector<ObjectRef>& list)
{
    std::vector<Handle<C>> out;
    out.reserve(list.size());
    for (const auto& o : list)
        out.push_back(ComponentOf<C>(o));
    return out;
}

const Engine::EnumNames& PartNames()
{
    static const Engine::EnumNames names = {{"NONE", 0}, {"UP", 1}, {"DOWN", 2}};
    return names;
}

// Every enabled T at and below root on active objects, parents before
// children.
template <typename T>
std::vector<T*> Collect(Engine::SceneObject& root)
{
    std::vector<T*> found;
    Engine::WalkSubtree(root, [&](Engine::SceneObject& o) {
        if (!o.ActiveInHierarchy())
            return Engine::WalkStep::Skip;
        for (T* c : o.GetComponents<T>())
            if (c->Enabled())
                found.push_back(c);
        return Engine::WalkStep::Descend;
    });
    return found;
}

} // namespace

void BoneCollider::Declare(Engine::ComponentDeclaration<BoneCollider>& d)
{
    d.Field("radius", &BoneCollider::radius)
        .Field("preRadius", &BoneCollider::preRadius)
        .Enum("part", &BoneCollider::part, PartNames());
}

// Managers keep raw pointers to colliders. The raised count no longer equals the one a manager
// noted in Regather, so it rebuilds its lists in LateUpdate before it reads a collider again.
void BoneCollider::OnDestroy() { ++BoneManager::s_ColliderEpoch; }

void Bone::Declare(Engine::ComponentDeclaration<Bone>& d)
{
    d.Property(
         "child",
         [](const Bone& b) {
             const Transform* t = b.child.Get();
             return t ? ObjectRef(&t->GetSceneObject()) : ObjectRef();
         },
         [](Bone& b, ObjectRef o) { b.child = o.Get() ? &o.Get()->GetTransform() : nullptr; })
        .Field("boneAxis", &Bone::boneAxis)
        .Field("radius", &Bone::radius)
        .Field("preRadius", &Bone::preRadius)
        .Enum("part", &Bone::part, PartNames())
        .Field("isUseEachBoneForceSettings", &Bone::isUseEachBoneForceSettings)
        .Field("stiffnessForce", &Bone::stiffnessForce)
        .Field("dragForce", &Bone::dragForce)
        .Field("boneForce", &Bone::boneForce)
        .Field("boneWindForce", &Bone::boneWindForce)
        .Property(
            "colliders", [](const Bone& b) { return RefsOf(b.colliders); },
            [](Bone& b, std::vector<ObjectRef> list) { b.colliders = ComponentsOf<BoneCollider>(list); })
        .Field("threshold", &Bone::threshold)
        .Field("boneLength", &Bone::boneLength)
        .Field("currTipPos", &Bone::currTipPos)
        .Field("prevTipPos", &Bone::prevTipPos)
        .Property(
            "managerRef", [](const Bone& b) { return RefOf(b.managerRef); },
            [](Bone& b, ObjectRef o) { b.managerRef = ComponentOf<BoneManager>(o); });
}

// The rotation on waking is the rest pose. Step starts from it each time, so the swing does not
// add up from frame to frame.
void Bone::Awake() { localRotation = GetTransform().LocalRotation(); }

void Bone::Start()
{
    preRadius = radius;
    Init();
}

Bone::~Bone() { OnDestroy(); }

// The slot is set to null and not erased, since m_ParentSlot and the other bones' m_Slot are
// indices into the same order. A second call finds m_Manager null and does nothing.
void Bone::OnDestroy()
{
    if (m_Manager && m_Slot < m_Manager->m_Steps.size() && m_Manager->m_Steps[m_Slot] == this)
        m_Manager->m_Steps[m_Slot] = nullptr;
    m_Manager = nullptr;
}

void Bone::SetManager(BoneManager* manager) { managerRef = manager; }

// Measures the length in the current pose and puts both tip positions on the child, so the bone
// starts without speed. Without a child, length and tip keep their values.
void Bone::Init()
{
    const Transform* tip = child.Get();
    if (!tip)
        return;
    boneLength = Engine::Distance(GetTransform().Position(), tip->Position());
    currTipPos = prevTipPos = tip->Position();
}

// Scales from preRadius and not from the current radius, so calls do not add up: with preRadius
// 0.05, SetScale(2) called twice gives 0.1 both times. Init then measures the length again and
// stops the swing.
void Bone::SetScale(float scale)
{
    radius = preRadius * scale;
    Init();
}

BoneManager* Bone::GetParentBoneManager(Transform* t)
{
    for (; t; t = t->Parent())
        if (auto* m = t->GetSceneObject().GetComponent<BoneManager>())
            return m;
    return nullptr;
}

// Moving both positions by the same offset keeps their difference, which is the tip's speed.
void Bone::lockMove(Vector3 off)
{
    currTipPos += off;
    prevTipPos += off;
}

// Turns the handles into raw pointers and leaves out the dead ones. m_Centre runs parallel to
// m_Colliders; -1 makes Step read the collider's position itself, until Regather gives an index.
void Bone::GatherColliders()
{
    m_Colliders.clear();
    m_Centre.clear();
    for (const auto& h : colliders)
        if (BoneCollider* c = h.Get()) {
            m_Colliders.push_back(c);
            m_Centre.push_back(-1);
        }
}

void Bone::UpdateBone(float)
{
    const BoneManager* manager = managerRef.Get();
    GatherColliders();
    Step(manager ? Engine::Clamp01(manager->dynamicRatio) : 1.0f, nullptr);
}

// centres holds the collider positions read for this frame and may be null, as may parentPose;
// Step then reads the transforms. out receives the pose that the bone's children start from.
void Bone::Step(float ratio, const Vector3* centres, const BoneStepPose* parentPose, BoneStepPose* out)
{
    Transform& t = GetTransform();
    // The step starts from the rest pose under the parent as this frame's
    // animation left it: R is what the bone's world rotation would be with
    // its local rotation back at rest. It is worked out here rather than by
    // setting the rest rotation and reading the world one back, so that the
    // bone's own world values are not made (and forgotten again) twice a step.
    // Down a chain of evenly scaled bones the parent's pose comes from its own
    // step, as a hand-written simulation carries it; otherwise from the
    // parent transform.
    Quaternion parentRotation;
    Vector3 at, parentScale;
    if (parentPose && parentPose->valid && parentPose->scale.x == parentPose->scale.y &&
        parentPose->scale.x == parentPose->scale.z) {
        // Under a uniform scale the parent's matrix turns and scales alike.
        parentRotation = parentPose->rotation;
        at = parentPose->position + parentRotation * (t.LocalPosition() * parentPose->scale.x);
        parentScale = parentPose->scale;
    } else if (const Transform* parent = t.Parent()) {
        parentRotation = parent->Rotation();
        at = Engine::MultiplyPoint3x4(parent->LocalToWorldMatrix(), t.LocalPosition());
        parentScale = parent->LossyScale();
    } else {
        parentRotation = Engine::QUATERNION_IDENTITY;
        at = t.LocalPosition();
        parentScale = Vector3(1.0f);
    }
    const Quaternion r = parentRotation * localRotation;
    // The first term pulls the tip along the rest direction. The drag term takes back part of the
    // inertia added below: at dragForce 0.4, a tip that moved by 1 in the last step carries on by
    // 0.6.
    const Vector3 force = r * (boneAxis * stiffnessForce) + (prevTipPos - currTipPos) * dragForce + boneForce +
        boneWindForce;
    const Vector3 before = currTipPos;
    currTipPos = currTipPos + (currTipPos - prevTipPos) + force;
    currTipPos = at + Engine::Normalize(currTipPos - at) * boneLength;
    for (std::size_t k = 0; k < m_Colliders.size(); ++k) {
        const BoneCollider* c = m_Colliders[k];
        const Vector3 centre =
            centres && m_Centre[k] >= 0 ? centres[m_Centre[k]] : c->GetTransform().Position();
        // With radius 0.05 and a collider radius of 0.1 the reach is 0.15, so a tip 0.12 from the
        // centre moves out to 0.15. The length is restored after that and has the last word.
        const float reach = radius + c->radius;
        if (Engine::Distance(currTipPos, centre) <= reach) {
            currTipPos = centre + Engine::Normalize(currTipPos - centre) * reach;
            currTipPos = at + Engine::Normalize(currTipPos - at) * boneLength;
        }
    }
    // Holds the position from before the move, so the next step's inertia includes what the length
    // and the colliders did to the tip.
    prevTipPos = before;
    // Turns the rest direction onto the line from joint to tip and applies that on top of the rest
    // rotation.
    const Quaternion aim = Engine::FromToRotation(r * boneAxis, currTipPos - at) * r;
    // At a ratio of 1 the blend is the aim itself (normalised below).
    const Quaternion world = ratio >= 1.0f ? aim : Engine::Lerp(r, aim, ratio);
    // The parent's rotation is a unit one: its inverse is its conjugate.
    t.SetLocalRotation(glm::conjugate(parentRotation) * world);
    // The world rotation just set (the parent's times the new local one, up
    // to rounding) is the blend itself.
    if (out)
        *out = {world, at, parentScale * t.LocalScale(), true};
}

void BoneManager::Declare(Engine::ComponentDeclaration<BoneManager>& d)
{
    d.Field("dynamicRatio", &BoneManager::dynamicRatio)
        .Field("stiffnessForce", &BoneManager::stiffnessForce)
        .Field("stiffnessCurve", &BoneManager::stiffnessCurve)
        .Field("dragForce", &BoneManager::dragForce)
        .Field("dragCurve", &BoneManager::dragCurve)
        .Property(
            "bones", [](const BoneManager& m) { return RefsOf(m.bones); },
            [](BoneManager& m, std::vector<ObjectRef> list) { m.bones = ComponentsOf<Bone>(list); })
        .Field("isWindActive", &BoneManager::isWindActive)
        .Field("windVec", &BoneManager::windVec)
        .Field("lockMove", &BoneManager::lockMove)
        .Field("isInit", &BoneManager::isInit)
        .Field("isRefersh", &BoneManager::isRefersh)
        .Field("prePos", &BoneManager::prePos);
}

BoneManager::~BoneManager() { Forget(); }

// Clears the back pointers, so that a bone which outlives the manager does not reach into its
// steps. A bone that has gone to another manager keeps its new pointer.
void BoneManager::Forget()
{
    for (Bone* b : m_Steps)
        if (b && b->m_Manager == this)
            b->m_Manager = nullptr;
    m_Steps.clear();
}

void BoneManager::OnDestroy() { Forget(); }

void BoneManager::Start()
{
    for (auto& group : allColliders)
        group.clear();
    // The groups must be filled before CheckBone, which hands them to the bones, and isInit must
    // be set by then or CheckBone returns at once.
    for (BoneCollider* c : Collect<BoneCollider>(GetSceneObject())) {
        const int part = int(c->part);
        if (part >= 0 && part < int(allColliders.size()))
            allColliders[std::size_t(part)].emplace_back(c);
    }
    prePos = GetTransform().Position();
    isInit = true;
    CheckBone();
}

// Lists the bones afresh, dropping the old list first. Regather comes last because it reads both
// m_Steps and the colliders given to the bones here.
void BoneManager::CheckBone()
{
    if (!isInit)
        return;
    Forget();
    const std::vector<Bone*> found = Collect<Bone>(GetSceneObject());
    bones.assign(found.begin(), found.end());
    m_Steps = found;
    for (std::size_t i = 0; i < found.size(); ++i) {
        Bone* b = found[i];
        // A bone listed by another manager leaves that manager's steps.
        if (b->m_Manager && b->m_Manager != this && b->m_Slot < b->m_Manager->m_Steps.size() &&
            b->m_Manager->m_Steps[b->m_Slot] == b)
            b->m_Manager->m_Steps[b->m_Slot] = nullptr;
        b->m_Manager = this;
        b->m_Slot = std::uint32_t(i);
        b->SetManager(this);
        if (b->part == BoneColliderPart::UP || b->part == BoneColliderPart::DOWN)
            b->colliders = allColliders[std::size_t(b->part)];
    }
    // A bone whose parent is a bone listed before it starts from the pose
    // that bone's step left.
    m_ParentSlot.assign(found.size(), -1);
    m_Poses.assign(found.size(), BoneStepPose{});
    std::unordered_map<const Transform*, std::int32_t> slotOf;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Transform& t = found[i]->GetTransform();
        // Collect lists parents first, so a parent's slot is already in the map. Only the direct
        // parent counts: with a plain object between two bones the entry stays -1 and Step reads
        // the parent transform.
        if (const auto it = slotOf.find(t.Parent()); it != slotOf.end())
            m_ParentSlot[i] = it->second;
        slotOf.emplace(&t, std::int32_t(i));
    }
    UpdateStiffness(stiffnessForce, stiffnessCurve);
    UpdateDrag(dragForce, dragCurve);
    Regather();
}

// Gives each collider one entry however many bones share it, so LateUpdate reads its position once
// a frame. Colliders carried by a bone keep -1 and are read during the step.
void BoneManager::Regather()
{
    m_Fixed.clear();
    std::unordered_map<const BoneCollider*, std::int32_t> index;
    for (Bone* b : m_Steps) {
        if (!b)
            continue;
        b->GatherColliders();
        for (std::size_t k = 0; k < b->m_Colliders.size(); ++k) {
            const BoneCollider* c = b->m_Colliders[k];
            auto [at, made] = index.emplace(c, -1);
            if (made) {
                // Carried by a spring bone: it moves while the bones step.
                bool carried = false;
                // The search starts at the parent, as a bone on the collider's own object turns it
                // in place without moving its centre.
                for (const Transform* t = c->GetTransform().Parent(); t && !carried; t = t->Parent())
                    carried = t->GetSceneObject().GetComponent<Bone>() != nullptr;
                if (!carried) {
                    at->second = std::int32_t(m_Fixed.size());
                    m_Fixed.push_back(c);
                }
            }
            b->m_Centre[k] = at->second;
        }
    }
    m_FixedCentres.assign(m_Fixed.size(), Vector3(0.0f));
    m_ColliderEpoch = s_ColliderEpoch;
}

void BoneManager::SetScale(float scale)
{
    for (auto& group : allColliders)
        for (const auto& h : group)
            if (BoneCollider* c = h.Get())
                c->SetScale(scale);
    for (Bone* b : m_Steps)
        if (b)
            b->SetScale(scale);
}

void BoneManager::UpdateParameters()
{
    UpdateStiffness(stiffnessForce, stiffnessCurve);
    UpdateDrag(dragForce, dragCurve);
}

void BoneManager::StartWind(Vector3 wind)
{
    windVec = wind;
    isWindActive = true;
}

void BoneManager::StopWind()
{
    isWindActive = false;
    // Update stops writing the wind once the flag is off, so the last value is cleared here or it
    // would go on pushing.
    for (Bone* b : m_Steps)
        if (b)
            b->boneWindForce = Vector3(0.0f);
}

namespace {

// The curve's value for bone i of n, spread from its first key to its last,
// times base; false for a curve without keys.
bool AlongCurve(const Engine::KeyedCurve& curve, float base, std::size_t i, std::size_t n, float& out)
{
    if (curve.Empty())
        return false;
    const float t0 = curve.StartTime(), t1 = curve.EndTime();
    // For 5 bones and keys from 0 to 1, bone 2 reads the curve at 0.5; a value of 0.8 there with
    // base 0.1 gives 0.08. A single bone uses the first key, which avoids a division by 0.
    const float t = n > 1 ? t0 + (t1 - t0) * float(i) / float(n - 1) : t0;
    out = curve.Evaluate(t) * base;
    return true;
}

} // namespace

void BoneManager::UpdateStiffness(float baseValue, const Engine::KeyedCurve& curve)
{
    // The index also counts bones with settings of their own, so the others keep their place along
    // the curve. A curve without keys changes nothing.
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (Bone* b = bones[i].Get(); b && !b->isUseEachBoneForceSettings)
            if (float v; AlongCurve(curve, baseValue, i, bones.size(), v))
                b->stiffnessForce = v;
}

void BoneManager::UpdateDrag(float baseValue, const Engine::KeyedCurve& curve)
{
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (Bone* b = bones[i].Get(); b && !b->isUseEachBoneForceSettings)
            if (float v; AlongCurve(curve, baseValue, i, bones.size(), v))
                b->dragForce = v;
}

void BoneManager::Update()
{
    if (!isWindActive)
        return;
    const Vector3 w = windVec * Engine::PerlinNoise(float(Engine::Time::TimeSinceStart()), 0.01f);
    for (Bone* b : m_Steps)
        if (b)
            b->boneWindForce = w;
}

void BoneManager::LateUpdate()
{
    // The look-at turns the head before the hair on it swings.
    if (auto* animator = GetComponent<Engine::Animator>())
        animator->RunIKPass();
    if (m_ColliderEpoch != s_ColliderEpoch)
        Regather();
    const Vector3 here = GetTransform().Position();
    const Vector3 off = lockMove ? here - prePos : Vector3(0.0f);
    // Updated even while dynamicRatio is 0, so that turning the swing on again does not shift the
    // tips by the whole distance covered meanwhile.
    prePos = here;
    if (dynamicRatio != 0.0f) {
        const float ratio = Engine::Clamp01(dynamicRatio);
        for (std::size_t i = 0; i < m_Fixed.size(); ++i)
            m_FixedCentres[i] = m_Fixed[i]->GetTransform().Position();
        for (std::size_t i = 0; i < m_Steps.size(); ++i) {
            Bone* b = m_Steps[i];
            BoneStepPose& pose = m_Poses[i];
            // Poses stay in the array between frames. Clearing the flag first makes the children
            // of a skipped bone use its transform and not an old pose.
            pose.valid = false;
            // At a dynamicRatio of 0.5 a bone with threshold 0.3 steps and one with 0.5 does not.
            if (!b || !(b->threshold < dynamicRatio))
                continue;
            if (lockMove)
                b->lockMove(off);
            const std::int32_t parent = m_ParentSlot[i];
            b->Step(ratio, m_FixedCentres.data(), parent >= 0 ? &m_Poses[std::size_t(parent)] : nullptr, &pose);
        }
    }
    // Done after the loop, because CheckBone replaces the arrays the loop walks; the new list is
    // first stepped in the next frame.
    if (isRefersh) {
        isRefersh = false;
        CheckBone();
    }
}

} // namespace KWFramework
