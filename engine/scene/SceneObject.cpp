/*
 * Creates scene objects, attaches components, searches the scenes, copies whole trees and starts
 * destruction. A new object goes straight into its scene's root list, while component callbacks,
 * activation and immediate destruction are left to Lifecycle. Plain name and tag lookups share one
 * walk over the scenes held by TheWorld; path lookups start at the root lists instead. Cloning
 * depends on its order: the copy is built inactive, its references are redirected, it is parented,
 * and only then is it activated.
 */
#include "engine/scene/SceneObject.h"

#include "engine/core/Log.h"
#include "engine/scene/detail/World.h"

#include <functional>
#include <unordered_map>

namespace Engine {

using detail::Lifecycle;
using detail::TheWorld;

// Members are built in declaration order, so m_Transform receives a reference to an object whose
// name and tag do not exist yet.
SceneObject::SceneObject(std::string name) : m_Transform(*this), m_Name(std::move(name)) {}

SceneObject::~SceneObject() = default;

SceneObject* SceneObject::Create(std::string name) { return Create(std::move(name), SceneManager::CreationScene()); }

// The object starts as a root: m_Scene and the entry in RootList go together, since an entry
// counts as current only while its object's m_Scene is that scene.
SceneObject* SceneObject::Create(std::string name, Scene& scene)
{
    auto* object = new SceneObject(std::move(name));
    object->m_Scene = &scene;
    scene.RootList().push_back(object);
    return object;
}

// Only the root's m_Scene is meaningful, so this climbs first; the cost grows with depth, and
// loops should ask once and keep the answer.
Scene* SceneObject::GetScene() const
{
    const Transform* t = &m_Transform;
    while (t->Parent())
        t = t->Parent();
    return t->GetSceneObject().m_Scene;
}

// Changes only this object's own flag and lets Propagate work out the effective state from the
// parent's. Switching a child on under an inactive parent passes false, so it stays inactive in
// the hierarchy; a root has no parent and passes true.
void SceneObject::SetActive(bool active)
{
    if (m_Dying || IsDestroyed() || m_ActiveSelf == active)
        return;
    m_ActiveSelf = active;
    const Transform* parent = m_Transform.Parent();
    Lifecycle::Propagate(*this, parent ? parent->GetSceneObject().ActiveInHierarchy() : true);
}

// Takes ownership of the component and starts it if the object is active. Owner, record and list
// entry are all in place before Awake, so Awake can already find the component through its object.
// On refusal the unique_ptr frees the component and the caller gets null.
Component* SceneObject::Attach(std::unique_ptr<Component> component, const ComponentType& type)
{
    if (m_Dying || IsDestroyed()) {
        Log::Errorf("Cannot add {} to '{}': the object is being destroyed", type.Name(), m_Name);
        return nullptr;
    }
    // The raw pointer stays good even if Awake adds more components and m_Components reallocates,
    // because only the unique_ptrs move.
    Component* c = component.get();
    c->m_Object = this;
    Lifecycle::AddRecord(*c, type);
    m_Components.push_back(std::move(component));
    if (m_ActiveInHierarchy) {
        Lifecycle::Awake(*c);
        // Awake runs user code, so the state is read again: it may have deactivated the object,
        // disabled or destroyed this component, or already brought it live. Enable runs only if
        // none of these happened.
        if (m_ActiveInHierarchy && c->m_Enabled && !c->m_Live && !c->m_Dying)
            Lifecycle::Enable(*c);
    }
    return c;
}

Component* SceneObject::AddComponent(const ComponentType& type)
{
    auto component = type.Create();
    if (!component) {
        Log::Errorf("Cannot add {} to '{}': the type cannot be made without arguments", type.Name(), m_Name);
        return nullptr;
    }
    return Attach(std::move(component), type);
}

Component* SceneObject::AddComponent(std::string_view typeName)
{
    const ComponentType* type = ComponentRegistry::Find(typeName);
    if (!type) {
        Log::Errorf("Cannot add component to '{}': unknown component type '{}'", m_Name, typeName);
        return nullptr;
    }
    return AddComponent(*type);
}

// Compares the exact type name, so asking for a base type's name does not find a derived
// component, unlike the template version, which uses dynamic_cast.
Component* SceneObject::GetComponent(std::string_view typeName) const
{
    for (auto& c : m_Components)
        if (!c->IsDestroyed() && c->Type().Name() == typeName)
            return c.get();
    return nullptr;
}

// Destroyed components still in the list are returned too, so callers check IsDestroyed
// themselves, as CopyObject does. An index past the end gives null.
Component* SceneObject::GetComponentAt(std::size_t index) const
{
    return index < m_Components.size() ? m_Components[index].get() : nullptr;
}

int SceneObject::SendMessage(std::string_view method, const std::string& argument)
{
    int answered = 0;
    // Indexed with the size read again on each pass, because a receiver may add components and
    // reallocate the list. Components added this way get the message as well.
    for (std::size_t i = 0; i < m_Components.size(); ++i) {
        Component& c = *m_Components[i];
        if (!c.IsDestroyed() && c.ReceiveMessage(method, argument))
            ++answered;
    }
    return answered;
}

namespace {

// Pre-order over every open scene, then the surviving scene; stops when fn
// returns true.
bool VisitTree(SceneObject& object, const std::function<bool(SceneObject&)>& fn)
{
    // A destroyed object can still be linked until its memory is released; Skip passes over it
    // together with everything below it.
    return WalkSubtree(object, [&](SceneObject& o) {
        if (o.IsDestroyed())
            return WalkStep::Skip;
        return fn(o) ? WalkStep::Stop : WalkStep::Descend;
    });
}

bool VisitAll(const std::function<bool(SceneObject&)>& fn)
{
    auto& world = TheWorld();
    std::vector<Scene*> scenes;
    for (auto& s : world.scenes)
        scenes.push_back(s.get());
    if (world.survivors)
        scenes.push_back(world.survivors.get());
    for (Scene* scene : scenes)
        for (SceneObject* root : scene->Roots())
            if (VisitTree(*root, fn))
                return true;
    return false;
}

} // namespace

// A plain name gives the first active match in walk order. A path is split at its first slash:
// "Canvas/PanelLoading/Bottom" looks for a root "Canvas" and hands "PanelLoading/Bottom" to its
// transform. Leading slashes are dropped, so "/Canvas" searches roots only.
SceneObject* SceneObject::Find(std::string_view nameOrPath)
{
    SceneObject* found = nullptr;
    if (nameOrPath.find('/') == std::string_view::npos) {
        VisitAll([&](SceneObject& o) {
            if (o.ActiveInHierarchy() && o.Name() == nameOrPath)
                found = &o;
            return found != nullptr;
        });
        return found;
    }
    std::string_view path = nameOrPath;
    while (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    const std::size_t slash = path.find('/');
    const std::string_view rootName = path.substr(0, slash);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    auto& world = TheWorld();
    // Several roots may share a name: if the rest of the path is missing or inactive under one,
    // the next is tried. The cast on the final null gives both returns the same type, which the
    // lambda's deduction needs.
    auto tryScene = [&](Scene& scene) {
        for (SceneObject* root : scene.Roots())
            if (root->Name() == rootName)
                if (Transform* t = root->GetTransform().Find(rest); t && t->GetSceneObject().ActiveInHierarchy())
                    return &t->GetSceneObject();
        return static_cast<SceneObject*>(nullptr);
    };
    for (auto& s : world.scenes)
        if ((found = tryScene(*s)))
            return found;
    if (world.survivors)
        found = tryScene(*world.survivors);
    return found;
}

SceneObject* SceneObject::FindWithTag(std::string_view tag)
{
    SceneObject* found = nullptr;
    VisitAll([&](SceneObject& o) {
        if (o.ActiveInHierarchy() && o.CompareTag(tag))
            found = &o;
        return found != nullptr;
    });
    return found;
}

std::vector<SceneObject*> SceneObject::FindObjectsWithTag(std::string_view tag)
{
    std::vector<SceneObject*> found;
    VisitAll([&](SceneObject& o) {
        if (o.ActiveInHierarchy() && o.CompareTag(tag))
            found.push_back(&o);
        // Returning false keeps the walk going through every scene, so the result is in walk
        // order.
        return false;
    });
    return found;
}

namespace {

// A reference to redirect once all copies exist, since it may point at an object copied later. It
// takes one of three forms: event set, nested set, or a plain field whose original id is in
// target.
struct PendingRef {
    Component* component;
    const FieldInfo* field;
    ObjectId target;
    // Instead of a field: an event whose persistent calls were copied, their
    // references still pointing at the originals.
    const EventInfo* event = nullptr;
    // A list or record holding object references, set again once they
    // point at the copies.
    bool nested = false;
};

// Copies one object's own state and components into copy (already made).
void CopyObject(const SceneObject& original, SceneObject& copy, std::unordered_map<ObjectId, SceneObject*>& copies,
                std::vector<PendingRef>& refs)
{
    copies[original.InstanceId()] = &copy;
    copy.SetTag(original.Tag());
    copy.SetLayer(original.Layer());
    const Transform& from = original.GetTransform();
    Transform& to = copy.GetTransform();
    to.SetLocalPosition(from.LocalPosition());
    to.SetLocalRotation(from.LocalRotation());
    to.SetLocalScale(from.LocalScale());

    for (std::size_t i = 0; i < original.ComponentCount(); ++i) {
        const Component* source = original.GetComponentAt(i);
        if (source->IsDestroyed())
            continue;
        const ComponentType& type = source->Type();
        if (!type.CanCreate()) {
            Log::Errorf("Clone of '{}' skips its {}: the type cannot be made without arguments", original.Name(),
                        type.Name());
            continue;
        }
        Component* target = copy.AddComponent(type);
        if (!target)
            continue;
        for (const FieldInfo& field : type.Fields()) {
            FieldValue value = field.get(*source);
            // The original's id is noted, yet the value is still set below, so a reference to
            // something outside the cloned tree keeps its target.
            if (auto* ref = std::get_if<ObjectRef>(&value.Variant()))
                refs.push_back({target, &field, ref->Id()});
            else if (field.type != FieldType::ObjectRef && field.CanHold(FieldType::ObjectRef))
                refs.push_back({target, &field, 0, nullptr, true});
            field.set(*target, value);
        }
        for (const EventInfo& event : type.Events()) {
            // Reading through the accessor changes nothing of the source.
            event.calls(*target) = event.calls(const_cast<Component&>(*source));
            refs.push_back({target, nullptr, 0, &event});
        }
        target->SetEnabled(source->Enabled());
    }
}

// Copies original's subtree below copy (already made), inactive parents first
// so that no component wakes before the whole tree and its fields are set.
// Depth first in child order through a work list: the hierarchy may be deeper
// than the stack.
void CopyTree(const SceneObject& original, SceneObject& copy, std::unordered_map<ObjectId, SceneObject*>& copies,
              std::vector<PendingRef>& refs)
{
    // Each entry: an original and the copy of its parent; copies are made as
    // their turn comes, so objects are made in the same order as a recursive
    // walk would make them.
    CopyObject(original, copy, copies, refs);
    std::vector<std::pair<const SceneObject*, SceneObject*>> todo;
    const auto queueChildren = [&](const SceneObject& from, SceneObject& to) {
        const Transform& t = from.GetTransform();
        // Pushed last to first because the list is taken from the back: for children A, B, C, A
        // comes off first, and its own children then go on top of B.
        for (std::size_t i = t.ChildCount(); i-- > 0;)
            todo.emplace_back(&t.GetChild(i)->GetSceneObject(), &to);
    };
    queueChildren(original, copy);
    // Every copy lives in the copy root's scene; asked once, since asking
    // walks up to the root.
    Scene& scene = *copy.GetScene();
    while (!todo.empty()) {
        // Copied out by value, since pop_back ends the entry and queueChildren may reallocate the
        // list.
        auto [child, parentCopy] = todo.back();
        todo.pop_back();
        if (child->IsDestroyed())
            continue;
        SceneObject* childCopy = SceneObject::Create(child->Name(), scene);
        // Set while the new object has no components, so there is nothing to wake. Parenting it
        // under the inactive copy comes before its components are added.
        childCopy->SetActive(child->ActiveSelf());
        childCopy->GetTransform().SetParent(&parentCopy->GetTransform(), false);
        CopyObject(*child, *childCopy, copies, refs);
        queueChildren(*child, *childCopy);
    }
}

} // namespace

// Copies in two passes: CopyTree makes the objects and collects references, then those whose id is
// in copies are pointed at the new objects.
SceneObject* SceneObject::Clone(const SceneObject& original, Transform* parent)
{
    if (original.IsDestroyed()) {
        Log::Error("Cannot clone a destroyed scene object");
        return nullptr;
    }
    Scene* scene = parent ? parent->GetSceneObject().GetScene() : original.GetScene();
    SceneObject* copy = Create(original.Name() + "(Clone)", scene ? *scene : SceneManager::CreationScene());
    // Keeps AddComponent from running Awake while fields are still being filled and references
    // still point at the originals.
    copy->SetActive(false);
    std::unordered_map<ObjectId, SceneObject*> copies;
    std::vector<PendingRef> refs;
    CopyTree(original, *copy, copies, refs);
    const auto copied = [&](ObjectRef& ref) {
        if (auto it = copies.find(ref.Id()); it != copies.end())
            ref = ObjectRef(it->second);
    };
    for (auto& r : refs) {
        if (r.event) {
            for (PersistentCall& call : r.event->calls(*r.component)) {
                copied(call.target);
                copied(call.object);
            }
        } else if (r.nested) {
            // The value is read out, changed and set back; event calls above are reached by
            // reference and edited in place.
            FieldValue value = r.field->get(*r.component);
            ForEachNestedValue(value, [&](FieldValue& v) {
                if (auto* ref = std::get_if<ObjectRef>(&v.Variant()))
                    copied(*ref);
            });
            r.field->set(*r.component, value);
        } else if (auto it = copies.find(r.target); it != copies.end()) {
            r.field->set(*r.component, FieldValue(ObjectRef(it->second)));
        }
    }
    // Parented only after copying: if parent lies inside the original's tree, an earlier link
    // would let the walk reach the copy and copy it again.
    if (parent)
        copy->GetTransform().SetParent(parent, false);
    // Components may wake from here on, with fields and references complete. If the original is
    // itself inactive, the flag already matches and nothing runs.
    copy->SetActive(original.ActiveSelf());
    return copy;
}

// Moving the root is enough for the whole tree, since descendants find their scene through it. A
// child passed here therefore takes its parents and siblings along.
void SceneObject::SurviveSceneChanges(SceneObject& object)
{
    if (object.IsDestroyed() || object.m_Dying)
        return;
    SceneObject& root = object.GetTransform().Root().GetSceneObject();
    Scene& survivors = SceneManager::SurvivorScene();
    // Without this return, a second call would go through removing and adding the same root again.
    if (root.m_Scene == &survivors)
        return;
    if (root.m_Scene) {
        auto& roots = root.m_Scene->RootList();
        roots.erase(std::remove(roots.begin(), roots.end(), &root), roots.end());
    }
    root.m_Scene = &survivors;
    survivors.RootList().push_back(&root);
}

bool SceneObject::SendMessageTo(std::string_view objectName, std::string_view method, const std::string& argument)
{
    SceneObject* target = Find(objectName);
    if (!target) {
        Log::Warningf("Message {} not delivered: no active scene object named '{}'", method, objectName);
        return false;
    }
    if (target->SendMessage(method, argument) == 0) {
        Log::Warningf("Message {} to '{}' has no receiver", method, objectName);
        return false;
    }
    return true;
}

// Only queues the object, so IsDestroyed stays false for now. Null and already destroyed objects
// are ignored; other kinds of Object, such as a Scene, are refused with an error.
void Destroy(Object* object)
{
    if (!object || object->IsDestroyed())
        return;
    const bool sceneObject = dynamic_cast<SceneObject*>(object) != nullptr;
    if (!sceneObject && !dynamic_cast<Component*>(object)) {
        Log::Error("Destroy takes a scene object or a component");
        return;
    }
    TheWorld().destroyQueue.push_back({object, sceneObject});
}

void DestroyImmediate(Object* object)
{
    if (!object || object->IsDestroyed())
        return;
    if (auto* so = dynamic_cast<SceneObject*>(object))
        Lifecycle::DestroyObjectNow(*so);
    else if (auto* c = dynamic_cast<Component*>(object))
        Lifecycle::DestroyComponentNow(*c);
    else
        Log::Error("DestroyImmediate takes a scene object or a component");
}

} // namespace Engine
