#pragma once
// A component: behaviour attached to a scene object. Its lifecycle, in order:
//
//   Awake       once, at once inside AddComponent when the object is active in
//               the hierarchy, otherwise when the object first becomes so
//   OnEnable    each time it becomes enabled on an active object
//   Start       once, before its first per-frame step
//   FixedUpdate each physics step   } only while enabled and
//   Update      each frame          } the object is active
//   LateUpdate  each frame, after routines
//   OnDisable   each time it stops being enabled on an active object
//   OnDestroy   once, when destroyed, if Awake ran
//
// and, outside that sequence, OnParentChanged after the object was moved to
// another parent.
//
// The frame loop walks one flat list per step kind. A component that does not
// override a step is dropped from that list the first time the step reaches
// the base implementation, so overriding a step and never calling the base
// version is all it takes to use it.
#include "engine/scene/ComponentType.h"
#include "engine/scene/Object.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

namespace Engine {

class SceneObject;
class Transform;
class Routine;

using RoutineId = std::uint64_t;

namespace detail {
struct Lifecycle;
struct RoutineScheduler;
}

class Component : public Object {
public:
    ~Component() override;

    SceneObject& GetSceneObject() const { return *m_Object; }
    // False only for a component not (yet) added to an object, such as the
    // prototype its type reads field defaults from.
    bool IsAttached() const { return m_Object != nullptr; }
    Transform& GetTransform() const;
    // The scene object's name.
    const std::string& Name() const;
    const ComponentType& Type() const;

    bool Enabled() const { return m_Enabled; }
    void SetEnabled(bool enabled);
    // Enabled and on an object that is active in the hierarchy: the state in
    // which the component receives its steps.
    bool IsActiveAndEnabled() const;

    template <typename T>
    T* GetComponent() const;
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const;

    // Runs the routine's first step at once; later steps run in the frame
    // loop. The routine ends early when the component is destroyed or its
    // object becomes inactive. Returns 0 (and logs an error) if the object is
    // inactive or the routine is empty.
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();

    // A message sent to the scene object by name. The default calls a method
    // declared under that name in the component's type; a component that
    // answers messages by other means (a script behaviour) overrides it.
    // Returns whether the component had such a method.
    virtual bool ReceiveMessage(std::string_view method, const std::string& argument);

    // Components live in pools of equal-sized slots rather than scattered
    // over the heap: the frame loop touches every enabled component each
    // frame, and packed memory keeps that walk in cache.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, std::align_val_t alignment);
    static void operator delete(void* p, std::size_t size) noexcept;
    static void operator delete(void* p, std::size_t size, std::align_val_t alignment) noexcept;

protected:
    Component() = default;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void FixedUpdate();
    virtual void Update();
    virtual void LateUpdate();
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    // The object was moved to another parent (its world placement may have
    // changed with it).
    virtual void OnParentChanged() {}

private:
    friend class SceneObject;
    friend struct detail::Lifecycle;
    friend struct detail::RoutineScheduler;

    static constexpr std::uint32_t NO_RECORD = ~std::uint32_t(0);

    // Kept to 32 bytes (flags first, so they fill the tail of Object): the
    // frame loop's walk reads the first bytes of every enabled component, and
    // the size decides how many of them fit in cache. What only adding,
    // enabling and destroying need (the type, the places in the step lists)
    // lives in a record of the scene's, found by m_Record.
    bool m_Enabled : 1 = true;
    bool m_Awoken : 1 = false;
    bool m_Started : 1 = false;
    bool m_Live : 1 = false;         // OnEnable ran and OnDisable has not
    bool m_Dying : 1 = false;        // its destruction has begun
    bool m_PendingStart : 1 = false; // on the list of components waiting for Start
    bool m_HasRoutines : 1 = false;  // may own running routines
    std::uint8_t m_UnusedSteps = 0;  // bit per step kind the component does not override
    std::uint32_t m_Record = NO_RECORD; // set when added to an object
    SceneObject* m_Object = nullptr;
};

} // namespace Engine

// GetComponent and its kin need the whole scene object.
#include "engine/scene/SceneObject.h"
