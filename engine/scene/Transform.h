#pragma once
// Where a scene object is: a position, rotation and scale relative to its
// parent, and the ordered list of its children. Every scene object has exactly
// one transform, made and destroyed with it; the parent-child tree of
// transforms is the scene's object hierarchy. World values are composed from
// the chain of parents and kept until a local value above or at the
// transform changes, so a deep hierarchy is not walked again on each read.
#include "engine/core/Math.h"
#include "engine/scene/Object.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace Engine {

class SceneObject;

class Transform : public Object {
public:
    explicit Transform(SceneObject& owner) : m_Object(&owner) {}

    SceneObject& GetSceneObject() const { return *m_Object; }

    Vector3 LocalPosition() const { return m_LocalPosition; }
    void SetLocalPosition(Vector3 position)
    {
        m_LocalPosition = position;
        Moved();
    }
    Quaternion LocalRotation() const { return m_LocalRotation; }
    void SetLocalRotation(Quaternion rotation);
    Vector3 LocalScale() const { return m_LocalScale; }
    void SetLocalScale(Vector3 scale)
    {
        m_LocalScale = scale;
        Moved();
    }
    // Degrees, in the engine's Euler convention (core/Rotation.h).
    Vector3 LocalEulerAngles() const;
    void SetLocalEulerAngles(Vector3 degrees);

    // World space.
    Vector3 Position() const;
    void SetPosition(Vector3 position);
    Quaternion Rotation() const;
    void SetRotation(Quaternion rotation);
    Vector3 EulerAngles() const;
    void SetEulerAngles(Vector3 degrees);
    // The world scale as far as a scale vector can say it: exact unless a
    // rotated parent is scaled unevenly.
    Vector3 LossyScale() const;

    Matrix4x4 LocalToWorldMatrix() const;
    Matrix4x4 WorldToLocalMatrix() const;
    Vector3 TransformPoint(Vector3 point) const;
    Vector3 InverseTransformPoint(Vector3 point) const;
    Vector3 TransformDirection(Vector3 direction) const;
    Vector3 InverseTransformDirection(Vector3 direction) const;
    void Translate(Vector3 offset)
    {
        m_LocalPosition += offset;
        Moved();
    }

    Transform* Parent() const { return m_Parent; }
    Transform& Root();
    // Makes this the last child of parent (null: a root of its scene). With
    // keepWorld the world position, rotation and scale stay as they were;
    // without it the local values do. A parent inside this object's own
    // subtree is refused with an error. Returns whether the parent changed or
    // already was the one asked for.
    bool SetParent(Transform* parent, bool keepWorld = true);
    bool IsChildOf(const Transform& ancestor) const;

    std::size_t ChildCount() const { return ChildList().size(); }
    // Null (and no error) past the end, so scripts may probe.
    Transform* GetChild(std::size_t index) const;
    // Position among the parent's children, or among the scene's roots.
    int SiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    // A descendant by names separated by '/', "Bottom/Tips"; inactive objects
    // count. An empty path gives this transform.
    Transform* Find(std::string_view path) const;

private:
    friend class SceneObject;
    friend struct detail::Lifecycle;

    // The children, in order. Destruction only counts a child as gone
    // (m_Unlinked) and the list is squeezed on its next read or at the end of
    // the frame, so destroying many siblings costs each one once instead of a
    // search of the list each. An entry is current while its m_Parent is this.
    std::vector<Transform*>& ChildList() const
    {
        if (m_Unlinked)
            Squeeze();
        return m_Children;
    }
    void Squeeze() const;
    // A child left through destruction; its entry goes later.
    void ChildUnlinked();
    // A local value or the parent changed: the kept world values of this
    // transform and its subtree are gone. A transform without kept values
    // has none below it either, so the walk stops there.
    void Moved()
    {
        if (m_WorldKept)
            ForgetWorld();
    }
    void ForgetWorld();
    // Makes the kept world values current, from the nearest ancestor that
    // has them.
    void KeepWorld() const;

    SceneObject* m_Object;
    Transform* m_Parent = nullptr;
    mutable std::vector<Transform*> m_Children;
    mutable std::uint32_t m_Unlinked = 0;
    Vector3 m_LocalPosition{0.0f};
    Quaternion m_LocalRotation{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 m_LocalScale{1.0f};
    mutable bool m_WorldKept = false;
    mutable Quaternion m_WorldRotation{1.0f, 0.0f, 0.0f, 0.0f};
    mutable Vector3 m_WorldScale{1.0f};
    mutable Matrix4x4 m_WorldMatrix{1.0f};
};

} // namespace Engine
