/*
 * Composes world position, rotation and scale from the local values along the parent chain, and
 * edits the tree that chain runs through. Setters write a local value and then call Moved, which
 * drops the kept world values of the whole subtree; readers go through KeepWorld, which rebuilds
 * what is lacking from the nearest ancestor that still has it. Both rely on kept values never
 * sitting below a transform without them. Reparenting and sibling order work on the child and root
 * lists, and a parent change has to drop the kept values too.
 */
#include "engine/scene/Transform.h"

#include "engine/core/Log.h"
#include "engine/core/Matrix.h"
#include "engine/core/Rotation.h"
#include "engine/scene/detail/Squeeze.h"
#include "engine/scene/detail/World.h"

#include <algorithm>
#include <vector>

namespace Engine {

void Transform::SetLocalRotation(Quaternion rotation)
{
    // World rotations are products of local ones, so a length other than 1 would carry into every
    // transform below.
    m_LocalRotation = Normalize(rotation);
    Moved();
}

Vector3 Transform::LocalEulerAngles() const { return Engine::EulerAngles(m_LocalRotation); }

void Transform::SetLocalEulerAngles(Vector3 degrees)
{
    m_LocalRotation = Euler(degrees);
    Moved();
}

void Transform::ForgetWorld()
{
    // Hierarchies may be as deep as scripts make them: a list, not recursion.
    m_WorldKept = false;
    if (m_Children.empty())
        return;
    std::vector<const Transform*> open{this};
    while (!open.empty()) {
        const Transform* t = open.back();
        open.pop_back();
        for (Transform* child : t->ChildList())
            if (child->m_WorldKept) {
                // Cleared before the push; a child already without kept values is passed over with
                // its whole subtree, and a leaf needs no visit of its own.
                child->m_WorldKept = false;
                if (!child->m_Children.empty())
                    open.push_back(child);
            }
    }
}

namespace {

// a * b for matrices whose last row is (0, 0, 0, 1), as every world and
// local matrix here is: the same sums as the full product less the terms
// that multiply by that row's zeros, so the same values for a quarter of
// the work, and the walk up a chain of bones is mostly this.
Matrix4x4 AffineProduct(const Matrix4x4& a, const Matrix4x4& b)
{
    Matrix4x4 m;
    for (int c = 0; c < 3; ++c)
        m[c] = Vector4(Vector3(a[0]) * b[c][0] + Vector3(a[1]) * b[c][1] + Vector3(a[2]) * b[c][2], 0.0f);
    // Column 3 is the translation: b's offset turned and scaled by a, plus a's own offset because
    // b's last element there is 1. With no rotation or scale, offsets (5, 0, 0) and (1, 0, 0) give
    // (6, 0, 0).
    m[3] = Vector4(Vector3(a[0]) * b[3][0] + Vector3(a[1]) * b[3][1] + Vector3(a[2]) * b[3][2] + Vector3(a[3]), 1.0f);
    return m;
}

} // namespace

void Transform::KeepWorld() const
{
    if (m_WorldKept)
        return;
    // The chain up to the nearest ancestor with kept values (or the root),
    // then down again, each from its parent's: the same products, in the
    // same order, as folding the whole chain from the root.
    constexpr std::size_t INLINE = 32;
    // The first 32 transforms of the walk fit on the stack, so far allocates only for a longer
    // stretch without kept values.
    const Transform* near[INLINE];
    std::size_t count = 0;
    std::vector<const Transform*> far;
    for (const Transform* p = this; p && !p->m_WorldKept; p = p->m_Parent) {
        if (count < INLINE)
            near[count++] = p;
        else
            far.push_back(p);
    }
    const auto keep = [](const Transform& t) {
        const Matrix4x4 local = TRS(t.m_LocalPosition, t.m_LocalRotation, t.m_LocalScale);
        if (const Transform* p = t.m_Parent) {
            t.m_WorldMatrix = AffineProduct(p->m_WorldMatrix, local);
            t.m_WorldRotation = p->m_WorldRotation * t.m_LocalRotation;
            t.m_WorldScale = p->m_WorldScale * t.m_LocalScale;
        } else {
            t.m_WorldMatrix = local;
            t.m_WorldRotation = t.m_LocalRotation;
            t.m_WorldScale = t.m_LocalScale;
        }
        t.m_WorldKept = true;
    };
    // Parents must come before children, since keep reads the parent's kept values. For 34
    // transforms the order is far[1], far[0], then near[31] down to near[0], which is this one.
    for (auto it = far.rbegin(); it != far.rend(); ++it)
        keep(**it);
    while (count > 0)
        keep(*near[--count]);
}

Matrix4x4 Transform::LocalToWorldMatrix() const
{
    KeepWorld();
    return m_WorldMatrix;
}

// Only the forward matrix is kept; the inverse is worked out on each call, so a caller with many
// points does better to fetch it once.
Matrix4x4 Transform::WorldToLocalMatrix() const { return Inverse(LocalToWorldMatrix()); }

Vector3 Transform::Position() const
{
    // Needs the parent's matrix alone, so reading a position does not build this transform's own
    // world values.
    return m_Parent ? MultiplyPoint3x4(m_Parent->LocalToWorldMatrix(), m_LocalPosition) : m_LocalPosition;
}

void Transform::SetPosition(Vector3 position)
{
    m_LocalPosition = m_Parent ? MultiplyPoint3x4(m_Parent->WorldToLocalMatrix(), position) : position;
    Moved();
}

Quaternion Transform::Rotation() const
{
    KeepWorld();
    return m_WorldRotation;
}

void Transform::SetRotation(Quaternion rotation)
{
    rotation = Normalize(rotation);
    // World is parent * local, so local is the parent's inverse * world: under a parent turned 90
    // degrees about Y, a world turn of 120 about Y is stored as 30.
    m_LocalRotation = m_Parent ? Normalize(Inverse(m_Parent->Rotation()) * rotation) : rotation;
    Moved();
}

Vector3 Transform::EulerAngles() const { return Engine::EulerAngles(Rotation()); }

void Transform::SetEulerAngles(Vector3 degrees) { SetRotation(Euler(degrees)); }

Vector3 Transform::LossyScale() const
{
    KeepWorld();
    return m_WorldScale;
}

Vector3 Transform::TransformPoint(Vector3 point) const { return MultiplyPoint3x4(LocalToWorldMatrix(), point); }

Vector3 Transform::InverseTransformPoint(Vector3 point) const { return MultiplyPoint3x4(WorldToLocalMatrix(), point); }

// Rotation only: position and scale play no part, so the direction keeps its length.
Vector3 Transform::TransformDirection(Vector3 direction) const { return Rotation() * direction; }

Vector3 Transform::InverseTransformDirection(Vector3 direction) const { return Inverse(Rotation()) * direction; }

Transform& Transform::Root()
{
    Transform* t = this;
    while (t->m_Parent)
        t = t->m_Parent;
    return *t;
}

bool Transform::IsChildOf(const Transform& ancestor) const
{
    // The walk starts at this transform, so one counts as a child of itself.
    for (const Transform* t = this; t; t = t->m_Parent)
        if (t == &ancestor)
            return true;
    return false;
}

void Transform::Squeeze() const
{
    detail::SqueezeGone(m_Children, m_Unlinked, &Transform::m_Parent, this);
}

void Transform::ChildUnlinked()
{
    // Only the step from 0 to 1 enters the parent in the queue. A read in between squeezes the
    // list and resets the count, so one parent can be entered more than once in a frame.
    if (m_Unlinked++ == 0)
        detail::TheWorld().unlinkedParents.emplace_back(this);
}

bool Transform::SetParent(Transform* parent, bool keepWorld)
{
    SceneObject& object = *m_Object;
    if (object.m_Dying || object.IsDestroyed())
        return false;
    // Asking for the current parent succeeds without moving this to the last place or notifying
    // anyone.
    if (parent == m_Parent)
        return true;
    if (parent) {
        // Only an object with children can have the new parent below it; the
        // walk up from the parent would make building a deep chain quadratic.
        if (parent == this || (!ChildList().empty() && parent->IsChildOf(*this))) {
            Log::Errorf("Cannot make '{}' a child of '{}': it would become its own ancestor", object.Name(),
                        parent->m_Object->Name());
            return false;
        }
        if (parent->m_Object->m_Dying || parent->IsDestroyed()) {
            Log::Errorf("Cannot make '{}' a child of '{}': that object is being destroyed", object.Name(),
                        parent->m_Object->Name());
            return false;
        }
    }

    // Read while the old parent is still linked; after the change these calls would answer for the
    // new one.
    const Vector3 worldPosition = Position();
    const Quaternion worldRotation = Rotation();
    const Vector3 worldScale = LossyScale();
    Scene* scene = object.GetScene();

    if (m_Parent) {
        auto& siblings = m_Parent->ChildList();
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    } else if (object.m_Scene) {
        auto& roots = object.m_Scene->RootList();
        roots.erase(std::remove(roots.begin(), roots.end(), &object), roots.end());
        // The object's scene pointer is set while it is a root: cleared here on leaving the roots,
        // set again below when it becomes one.
        object.m_Scene = nullptr;
    }

    m_Parent = parent;
    // Needed even without keepWorld, as the kept values were composed from the old parent.
    Moved();
    if (parent) {
        parent->ChildList().push_back(this);
    } else {
        object.m_Scene = scene ? scene : &SceneManager::CreationScene();
        object.m_Scene->RootList().push_back(&object);
    }

    if (keepWorld) {
        SetPosition(worldPosition);
        SetRotation(worldRotation);
        // World scale 6 under a parent scale of 2 gives a local scale of 3 on that axis.
        const Vector3 parentScale = parent ? parent->LossyScale() : Vector3(1.0f);
        // A zero parent scale leaves nothing to divide by; that axis keeps its
        // local value.
        for (int i = 0; i < 3; ++i)
            if (parentScale[i] != 0.0f)
                m_LocalScale[i] = worldScale[i] / parentScale[i];
        // The loop writes m_LocalScale directly, without the setter that would call this.
        Moved();
    }
    // Last, when links and local values are settled, because Propagate can run component callbacks
    // that read them. A root counts as having an active parent.
    detail::Lifecycle::NotifyParentChanged(object);
    detail::Lifecycle::Propagate(object, parent ? parent->m_Object->ActiveInHierarchy() : true);
    return true;
}

Transform* Transform::GetChild(std::size_t index) const
{
    const auto& children = ChildList();
    return index < children.size() ? children[index] : nullptr;
}

int Transform::SiblingIndex() const
{
    if (m_Parent) {
        auto& siblings = m_Parent->ChildList();
        return int(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
    }
    if (Scene* scene = m_Object->m_Scene) {
        auto& roots = scene->RootList();
        return int(std::find(roots.begin(), roots.end(), m_Object) - roots.begin());
    }
    return 0;
}

namespace {
template <typename T>
void MoveTo(std::vector<T*>& list, T* item, int index)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return;
    // The index counts places after removal: moving A to 2 in A, B, C, D leaves B, C, D and then
    // gives B, C, A, D.
    list.erase(it);
    // Clamped as a signed value, so -1 becomes 0 instead of a huge index.
    const std::size_t at = std::clamp<std::ptrdiff_t>(index, 0, std::ptrdiff_t(list.size()));
    list.insert(list.begin() + std::ptrdiff_t(at), item);
}
} // namespace

void Transform::SetSiblingIndex(int index)
{
    if (m_Parent)
        MoveTo(m_Parent->ChildList(), this, index);
    else if (Scene* scene = m_Object->m_Scene)
        MoveTo(scene->RootList(), m_Object, index);
}

void Transform::SetAsLastSibling()
{
    // The count is one past the last place once the item is taken out; MoveTo clamps it, 4
    // children giving index 3.
    SetSiblingIndex(m_Parent ? int(m_Parent->ChildCount()) : m_Object->m_Scene ? int(m_Object->m_Scene->RootCount()) : 0);
}

Transform* Transform::Find(std::string_view path) const
{
    const Transform* current = this;
    while (!path.empty()) {
        // Without a slash, substr takes all that is left and the path becomes empty, ending the
        // loop. Empty names are skipped, so "/Bottom//Tips/" finds the same as "Bottom/Tips".
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (name.empty())
            continue;
        const Transform* next = nullptr;
        for (Transform* child : current->ChildList())
            if (child->m_Object->Name() == name) {
                // The first child of that name wins and the search never backs up: with two
                // children called "Bottom", only the first is looked into for "Tips".
                next = child;
                break;
            }
        if (!next)
            return nullptr;
        current = next;
    }
    return const_cast<Transform*>(current);
}

} // namespace Engine
