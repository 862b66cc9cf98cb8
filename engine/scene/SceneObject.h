#pragma once
// A scene object: a named node of a scene with a tag, a layer, an active flag,
// one transform and any number of components. The engine owns every scene
// object; code creates them with Create (or by cloning, or from a template)
// and ends them with Destroy or DestroyImmediate, never with delete.
#include "engine/scene/Component.h"
#include "engine/scene/Transform.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

class Scene;
class SceneObject;

inline constexpr const char* UNTAGGED = "Untagged";

// What a walk over a subtree does after visiting an object.
enum class WalkStep { Descend, Skip, Stop };

// Visits root and everything below it, parents before children and children
// in order, calling fn(SceneObject&) -> WalkStep; true when fn said Stop. A
// work list rather than recursion: scripts may build hierarchies deeper than
// any stack.
template <typename Fn>
bool WalkSubtree(SceneObject& root, Fn&& fn);

class SceneObject : public Object {
public:
    // A new active root object in the scene being built (while a scene
    // source runs) or else the active scene.
    static SceneObject* Create(std::string name = "SceneObject");
    static SceneObject* Create(std::string name, Scene& scene);
    ~SceneObject() override;

    const std::string& Name() const { return m_Name; }
    void SetName(std::string name) { m_Name = std::move(name); }
    const std::string& Tag() const { return m_Tag; }
    void SetTag(std::string tag) { m_Tag = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return m_Tag == tag; }
    int Layer() const { return m_Layer; }
    void SetLayer(int layer) { m_Layer = layer; }

    bool ActiveSelf() const { return m_ActiveSelf; }
    // Active itself and every ancestor active: the state in which its
    // components run.
    bool ActiveInHierarchy() const { return m_ActiveInHierarchy; }
    void SetActive(bool active);

    Transform& GetTransform() { return m_Transform; }
    const Transform& GetTransform() const { return m_Transform; }
    // The scene of the object's root.
    Scene* GetScene() const;

    // Adds a component; its Awake runs before this returns if the object is
    // active in the hierarchy.
    template <typename T, typename... Args>
    T* AddComponent(Args&&... args);
    // By type (templates, clones); null with an error if the type cannot be
    // made without arguments.
    Component* AddComponent(const ComponentType& type);
    // By registered name; null with an error naming the type if unknown.
    Component* AddComponent(std::string_view typeName);

    template <typename T>
    T* GetComponent() const;
    template <typename T>
    std::vector<T*> GetComponents() const;
    // This object first, then its descendants depth first; inactive
    // descendants only with includeInactive.
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <typename T>
    T* GetComponentInParent() const;
    Component* GetComponent(std::string_view typeName) const;
    std::size_t ComponentCount() const { return m_Components.size(); }
    Component* GetComponentAt(std::size_t index) const;

    // Calls the method on every component of this object that answers it, in
    // component order. Returns how many did.
    int SendMessage(std::string_view method, const std::string& argument);

    // Lookups over every open scene. Only active objects are found. A name
    // with '/' is a path from a root object ("Canvas/PanelLoading/Bottom").
    static SceneObject* Find(std::string_view nameOrPath);
    static SceneObject* FindWithTag(std::string_view tag);
    static std::vector<SceneObject*> FindObjectsWithTag(std::string_view tag);

    // Copies the whole tree under original with every component and its
    // declared fields; references between objects of the tree point at the
    // copies. The copy is named like the original plus "(Clone)", placed
    // under parent (null: a root of the original's scene) keeping the
    // original's local transform values, and active as the original is.
    static SceneObject* Clone(const SceneObject& original, Transform* parent = nullptr);

    // The root of the object's tree moves to the scene that survives scene
    // changes: replacing the open scenes does not destroy it.
    static void SurviveSceneChanges(SceneObject& object);

    // The message the native side sends: finds the active object by name and
    // calls the method with the text on its components. Logs a warning and
    // returns false if there is no such object or no component answers.
    static bool SendMessageTo(std::string_view objectName, std::string_view method, const std::string& argument);

    // From the slab pools components use: the frame's destruction and the
    // squeeze of root and child lists read every dying object, and objects
    // made together should still lie together when they go.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

private:
    friend class Component;
    friend class Transform;
    friend class Scene;
    friend class SceneManager;
    friend struct detail::Lifecycle;

    explicit SceneObject(std::string name);
    Component* Attach(std::unique_ptr<Component> component, const ComponentType& type);

    // What destruction and the hierarchy walks read comes first (the flags
    // fill the tail of Object), the names last: a frame that destroys many
    // objects reads fewer cache lines of each.
    bool m_ActiveSelf = true;
    bool m_ActiveInHierarchy = true;
    bool m_Dying = false; // its destruction has begun
    int m_Layer = 0;
    Scene* m_Scene = nullptr; // kept on roots only; children ask their root
    std::vector<std::unique_ptr<Component>> m_Components;
    Transform m_Transform;
    std::string m_Name;
    std::string m_Tag = UNTAGGED;
};

// Ends a scene object (with its children and components) or a single
// component at the end of the current frame. Handles stay valid until then.
void Destroy(Object* object);
// Ends it now: OnDisable and OnDestroy run before this returns and handles
// resolve to null at once. The memory is released at the end of the frame, so
// a component may destroy its own object from inside one of its steps.
void DestroyImmediate(Object* object);

template <typename T, typename... Args>
T* SceneObject::AddComponent(Args&&... args)
{
    static_assert(std::is_base_of_v<Component, T>, "AddComponent needs a component type");
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    return static_cast<T*>(Attach(std::move(component), ComponentTypeOf<T>()));
}

template <typename T>
T* SceneObject::GetComponent() const
{
    for (auto& c : m_Components)
        if (!c->IsDestroyed())
            if (auto* t = dynamic_cast<T*>(c.get()))
                return t;
    return nullptr;
}

template <typename T>
std::vector<T*> SceneObject::GetComponents() const
{
    std::vector<T*> found;
    for (auto& c : m_Components)
        if (!c->IsDestroyed())
            if (auto* t = dynamic_cast<T*>(c.get()))
                found.push_back(t);
    return found;
}

template <typename T>
T* SceneObject::GetComponentInChildren(bool includeInactive) const
{
    T* found = nullptr;
    WalkSubtree(const_cast<SceneObject&>(*this), [&](SceneObject& o) {
        if (!includeInactive && !o.m_ActiveInHierarchy)
            return WalkStep::Skip;
        found = o.GetComponent<T>();
        return found ? WalkStep::Stop : WalkStep::Descend;
    });
    return found;
}

template <typename Fn>
bool WalkSubtree(SceneObject& root, Fn&& fn)
{
    std::vector<SceneObject*> todo{&root};
    while (!todo.empty()) {
        SceneObject* o = todo.back();
        todo.pop_back();
        const WalkStep step = fn(*o);
        if (step == WalkStep::Stop)
            return true;
        if (step == WalkStep::Skip)
            continue;
        const Transform& t = o->GetTransform();
        for (std::size_t i = t.ChildCount(); i-- > 0;)
            todo.push_back(&t.GetChild(i)->GetSceneObject());
    }
    return false;
}

template <typename T>
T* SceneObject::GetComponentInParent() const
{
    for (const Transform* t = &m_Transform; t; t = t->Parent())
        if (auto* c = t->GetSceneObject().GetComponent<T>())
            return c;
    return nullptr;
}

template <typename T>
T* Component::GetComponent() const
{
    return m_Object->GetComponent<T>();
}

template <typename T>
T* Component::GetComponentInChildren(bool includeInactive) const
{
    return m_Object->GetComponentInChildren<T>(includeInactive);
}

} // namespace Engine
