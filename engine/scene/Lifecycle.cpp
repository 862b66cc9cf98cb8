#include "engine/core/Log.h"
#include "engine/scene/detail/World.h"

#include <algorithm>
#include <exception>

namespace Engine::detail {

World& TheWorld()
{
    // Never destroyed: tearing down components at process exit would run
    // their callbacks after the statics they use are gone.
    static World* world = new World;
    return *world;
}

namespace {

void AddToStep(Component& c, int step, std::uint8_t unused)
{
    std::int32_t& slot = Lifecycle::RecordOf(c).slot[step];
    if ((unused & (1u << step)) || slot >= 0)
        return;
    auto& list = TheWorld().steps[step];
    auto& to = list.walks > 0 ? list.joining : list.items;
    slot = std::int32_t(list.items.size() + list.joining.size());
    to.push_back(&c);
}

void RemoveFromStep(int step, std::int32_t& slot)
{
    if (slot < 0)
        return;
    auto& list = TheWorld().steps[step];
    const std::size_t at = std::size_t(slot);
    if (at < list.items.size())
        list.items[at] = nullptr;
    else
        list.joining[at - list.items.size()] = nullptr;
    ++list.holes;
    slot = -1;
}

const char* STEP_NAMES[STEP_KINDS] = {"FixedUpdate", "Update", "LateUpdate"};

// Runs one callback of c; an exception is logged with the callback's name and
// ends only that call.
template <typename Fn>
void Guarded(Component& c, const char* what, Fn&& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        Lifecycle::Report(c, what, e.what());
    } catch (...) {
        Lifecycle::Report(c, what, "unknown exception");
    }
}

template <int STEP>
void Walk()
{
    auto& list = TheWorld().steps[STEP];
    // Components enabled during the walk join after it: their first step of
    // this kind comes in the next walk, after their Start.
    Component* const* items = list.items.data();
    const std::size_t n = list.items.size();
    ++list.walks;
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = items[i];
        if (!c)
            continue;
        Guarded(*c, STEP_NAMES[STEP], [&] {
            if constexpr (STEP == STEP_FIXED)
                Lifecycle::CallFixedUpdate(*c);
            else if constexpr (STEP == STEP_UPDATE)
                Lifecycle::CallUpdate(*c);
            else
                Lifecycle::CallLateUpdate(*c);
        });
    }
    if (--list.walks == 0 && !list.joining.empty()) {
        // Their slots already count on from the end of items.
        list.items.insert(list.items.end(), list.joining.begin(), list.joining.end());
        list.joining.clear();
    }
}

// A work list borrowed for one walk and given back after it: destroying
// many objects in one frame must not allocate (and free) a few small lists
// for each, which leaves the allocator ever more scattered pieces to sort
// through as the count grows. Callbacks during a walk may start another
// walk (OnDisable destroying or activating other objects), which borrows
// a list of its own.
template <typename T>
class Scratch {
public:
    Scratch()
    {
        auto& free = Free();
        if (!free.empty()) {
            m_List = std::move(free.back());
            free.pop_back();
        }
    }
    ~Scratch()
    {
        m_List.clear();
        // A list grown by one huge walk is not kept for ever.
        if (m_List.capacity() <= KEPT_CAPACITY)
            Free().push_back(std::move(m_List));
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::vector<T>& operator*() { return m_List; }
    std::vector<T>* operator->() { return &m_List; }

private:
    static constexpr std::size_t KEPT_CAPACITY = 1u << 16;
    static std::vector<std::vector<T>>& Free()
    {
        static std::vector<std::vector<T>> free;
        return free;
    }
    std::vector<T> m_List;
};

// Parents before children, children in order. A work list, not recursion:
// scripts may build hierarchies deeper than any stack.
void CollectTree(SceneObject& object, std::vector<SceneObject*>& out)
{
    Scratch<SceneObject*> scratch;
    std::vector<SceneObject*>& todo = *scratch;
    todo.push_back(&object);
    while (!todo.empty()) {
        SceneObject* o = todo.back();
        todo.pop_back();
        out.push_back(o);
        const Transform& t = o->GetTransform();
        for (std::size_t i = t.ChildCount(); i-- > 0;)
            todo.push_back(&t.GetChild(i)->GetSceneObject());
    }
}

} // namespace

void Lifecycle::Report(const Component& c, const char* what, const char* error)
{
    Log::Errorf("Exception in {} of {} on '{}': {}", what, c.Type().Name(), c.Name(), error);
}

std::uint32_t ComponentRecords::Add(const ComponentType& type)
{
    std::uint32_t index = m_FirstFree;
    if (index != NONE) {
        m_FirstFree = (*this)[index].type;
    } else {
        if ((m_Used >> PAGE_BITS) == m_Pages.size())
            m_Pages.emplace_back(new ComponentRecord[PAGE_MASK + 1]);
        index = m_Used++;
    }
    (*this)[index] = ComponentRecord{ComponentRegistry::IndexOf(type)};
    return index;
}

void ComponentRecords::Release(std::uint32_t index) noexcept
{
    (*this)[index].type = m_FirstFree;
    m_FirstFree = index;
}

void Lifecycle::AddRecord(Component& c, const ComponentType& type)
{
    c.m_Record = TheWorld().componentRecords.Add(type);
}

void Lifecycle::ReleaseRecord(Component& c) noexcept
{
    if (c.m_Record == Component::NO_RECORD)
        return;
    // Destruction takes a component out of its step lists long before its
    // memory goes; should one still be listed, the walk must not reach it.
    ComponentRecord& record = RecordOf(c);
    for (int s = 0; s < STEP_KINDS; ++s)
        RemoveFromStep(s, record.slot[s]);
    TheWorld().componentRecords.Release(c.m_Record);
    c.m_Record = Component::NO_RECORD;
}

void Lifecycle::Awake(Component& c)
{
    c.m_Awoken = true;
    Guarded(c, "Awake", [&] { c.Awake(); });
}

void Lifecycle::Enable(Component& c)
{
    c.m_Live = true;
    Guarded(c, "OnEnable", [&] { c.OnEnable(); });
    // OnEnable may have disabled or destroyed the component again.
    if (!c.m_Live || c.m_Dying)
        return;
    if (!c.m_Started && !c.m_PendingStart) {
        c.m_PendingStart = true;
        TheWorld().pendingStart.push_back(&c);
    }
    for (int s = 0; s < STEP_KINDS; ++s)
        AddToStep(c, s, c.m_UnusedSteps);
}

void Lifecycle::Disable(Component& c)
{
    c.m_Live = false;
    ComponentRecord& record = RecordOf(c);
    for (int s = 0; s < STEP_KINDS; ++s)
        RemoveFromStep(s, record.slot[s]);
    Guarded(c, "OnDisable", [&] { c.OnDisable(); });
}

void Lifecycle::Propagate(SceneObject& top, bool topParentActive)
{
    // Depth first, parents before children, as a work list: hierarchies may
    // be deeper than the stack. Each child is looked at only when its turn
    // comes, so callbacks of earlier objects may still move it away or
    // change its parent's state, as they could with a recursive walk.
    struct Visit {
        SceneObject* object;
        SceneObject* parent; // null for the top, which uses topParentActive
    };
    Scratch<Visit> scratch;
    std::vector<Visit>& todo = *scratch;
    todo.push_back({&top, nullptr});
    while (!todo.empty()) {
        const Visit visit = todo.back();
        todo.pop_back();
        SceneObject& object = *visit.object;
        bool parentActive = topParentActive;
        if (visit.parent) {
            // Callbacks may move children away; only those still here follow.
            if (object.m_Transform.m_Parent != &visit.parent->m_Transform)
                continue;
            parentActive = visit.parent->m_ActiveInHierarchy;
        }
        const bool now = parentActive && object.m_ActiveSelf && !object.m_Dying;
        // A subtree is always consistent with its root's state, so an
        // unchanged root means nothing below changes either.
        if (now == object.m_ActiveInHierarchy)
            continue;
        object.m_ActiveInHierarchy = now;
        auto& components = object.m_Components;
        if (now) {
            // Indexes, not iterators: callbacks may add components.
            for (std::size_t i = 0; i < components.size() && object.m_ActiveInHierarchy; ++i) {
                Component& c = *components[i];
                if (c.m_Dying || c.IsDestroyed())
                    continue;
                if (!c.m_Awoken)
                    Awake(c);
                if (object.m_ActiveInHierarchy && c.m_Enabled && !c.m_Live && !c.m_Dying)
                    Enable(c);
            }
        } else {
            for (std::size_t i = 0; i < components.size(); ++i) {
                Component& c = *components[i];
                if (c.m_Live)
                    Disable(c);
                c.StopAllRoutines();
            }
        }
        const auto& children = object.m_Transform.ChildList();
        for (std::size_t i = children.size(); i-- > 0;)
            todo.push_back({&children[i]->GetSceneObject(), &object});
    }
}

void Lifecycle::NotifyParentChanged(SceneObject& object)
{
    auto& components = object.m_Components;
    for (std::size_t i = 0; i < components.size(); ++i) {
        Component& c = *components[i];
        if (c.m_Dying || c.IsDestroyed())
            continue;
        Guarded(c, "OnParentChanged", [&] { c.OnParentChanged(); });
    }
}

void Lifecycle::RunStarts()
{
    auto& pending = TheWorld().pendingStart;
    // Start may enable further components; they join the end of the list and
    // are started in the same pass.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        Component* c = pending[i];
        if (!c)
            continue;
        pending[i] = nullptr;
        c->m_PendingStart = false;
        if (c->m_Dying || c->IsDestroyed() || !c->m_Live || c->m_Started)
            continue;
        c->m_Started = true;
        Guarded(*c, "Start", [&] { c->Start(); });
    }
    pending.clear();
}

void Lifecycle::RunStep(int step)
{
    RunStarts();
    switch (step) {
    case STEP_FIXED: Walk<STEP_FIXED>(); break;
    case STEP_UPDATE: Walk<STEP_UPDATE>(); break;
    case STEP_LATE: Walk<STEP_LATE>(); break;
    default: break;
    }
}

void Lifecycle::StepUnused(Component& c, int step)
{
    c.m_UnusedSteps |= std::uint8_t(1u << step);
    RemoveFromStep(step, RecordOf(c).slot[step]);
}

void Lifecycle::DestroyComponentNow(Component& c)
{
    if (c.m_Dying || c.IsDestroyed())
        return;
    c.m_Dying = true;
    if (c.m_Live)
        Disable(c);
    c.StopAllRoutines();
    if (c.m_Awoken) {
        Guarded(c, "OnDestroy", [&] { c.OnDestroy(); });
    }
    c.Retire();
    TheWorld().componentHoles.push_back(c.m_Object->InstanceId());
}

void Lifecycle::DestroyObjectNow(SceneObject& root)
{
    if (root.m_Dying || root.IsDestroyed())
        return;
    Scratch<SceneObject*> scratch;
    std::vector<SceneObject*>& tree = *scratch;
    CollectTree(root, tree);
    for (SceneObject* o : tree)
        o->m_Dying = true;

    // The whole tree goes inactive first (OnDisable everywhere), then every
    // component learns of its end; during both the tree is still intact.
    Propagate(root, false);
    for (SceneObject* o : tree) {
        for (std::size_t i = 0; i < o->m_Components.size(); ++i) {
            Component& c = *o->m_Components[i];
            if (c.m_Dying || c.IsDestroyed())
                continue;
            c.m_Dying = true;
            c.StopAllRoutines();
            if (c.m_Awoken) {
                Guarded(c, "OnDestroy", [&] { c.OnDestroy(); });
            }
            c.Retire();
        }
    }

    auto& world = TheWorld();
    for (SceneObject* o : tree) {
        // Unlink from anything outside the dying tree; callbacks may have
        // moved members of the tree elsewhere.
        Transform& t = o->m_Transform;
        if (t.m_Parent && !t.m_Parent->m_Object->m_Dying) {
            Transform* parent = t.m_Parent;
            t.m_Parent = nullptr;
            t.Moved();
            parent->ChildUnlinked();
        } else if (!t.m_Parent && o->m_Scene) {
            Scene* scene = o->m_Scene;
            o->m_Scene = nullptr;
            scene->RootUnlinked();
        }
        t.Retire();
        o->Retire();
        world.graveyard.emplace_back(o);
    }
}

namespace {
constexpr std::size_t KEPT_GRAVEYARD = 1u << 20;
constexpr std::size_t PREFETCH_AHEAD = 8;
} // namespace

void Lifecycle::EndOfFrame()
{
    auto& world = TheWorld();
    // Room for the graveyard at once rather than by doubling: growing a
    // large list while many small pieces are being freed makes the
    // allocator sort through all of them at every step.
    world.graveyard.reserve(world.graveyard.size() + world.destroyQueue.size());
    // Destruction may queue more (OnDestroy destroying other objects); the
    // index loop takes those in this frame too.
    for (std::size_t i = 0; i < world.destroyQueue.size(); ++i) {
        const World::Doomed doomed = world.destroyQueue[i];
        if (doomed.sceneObject)
            DestroyObjectNow(*static_cast<SceneObject*>(doomed.object));
        else
            DestroyComponentNow(*static_cast<Component*>(doomed.object));
    }
    world.destroyQueue.clear();

    // Lists that point at components are cleaned before any component's
    // memory goes.
    std::erase_if(world.pendingStart, [](Component* c) { return c == nullptr || c->IsDestroyed(); });

    for (int s = 0; s < STEP_KINDS; ++s) {
        auto& list = world.steps[s];
        if (list.holes == 0)
            continue;
        std::size_t out = 0;
        for (Component* c : list.items)
            if (c) {
                RecordOf(*c).slot[s] = std::int32_t(out);
                list.items[out++] = c;
            }
        list.items.resize(out);
        list.holes = 0;
    }

    for (ObjectId id : world.componentHoles)
        if (auto* so = dynamic_cast<SceneObject*>(Object::Find(id)))
            std::erase_if(so->m_Components, [](const std::unique_ptr<Component>& c) { return c->IsDestroyed(); });
    world.componentHoles.clear();

    // Destructors of engine objects do not call back into the engine, so
    // the graveyard can be emptied in one go.
    // Entries of destroyed objects leave their lists before their memory goes.
    for (auto& parent : world.unlinkedParents)
        if (Transform* t = parent.Get())
            t->ChildList();
    world.unlinkedParents.clear();
    for (auto& scene : world.unlinkedScenes)
        if (Scene* s = scene.Get())
            s->RootList();
    world.unlinkedScenes.clear();

    // The list itself is kept for the next frame (freeing and allocating it
    // again costs as above), unless one huge frame grew it.
    auto& dead = world.graveyard;
    for (std::size_t i = 0; i < dead.size(); ++i) {
        if (i + PREFETCH_AHEAD < dead.size())
            __builtin_prefetch(dead[i + PREFETCH_AHEAD].get());
        dead[i].reset();
    }
    world.graveyard.clear();
    if (world.graveyard.capacity() > KEPT_GRAVEYARD)
        decltype(world.graveyard)().swap(world.graveyard);
}

void Lifecycle::Reset()
{
    auto& world = TheWorld();
    // OnDestroy may create objects; destroy until nothing is left.
    for (int round = 0; round < 16; ++round) {
        std::vector<SceneObject*> roots;
        for (auto& s : world.scenes)
            roots.insert(roots.end(), s->RootList().begin(), s->RootList().end());
        if (world.survivors)
            roots.insert(roots.end(), world.survivors->RootList().begin(), world.survivors->RootList().end());
        if (roots.empty())
            break;
        for (SceneObject* root : roots)
            DestroyObjectNow(*root);
    }
    // Whatever a callback still managed to create is cut loose rather than
    // left pointing at a closed scene.
    for (auto& s : world.scenes)
        for (SceneObject* root : s->RootList())
            root->m_Scene = nullptr;
    if (world.survivors)
        for (SceneObject* root : world.survivors->RootList())
            root->m_Scene = nullptr;
    world.destroyQueue.clear();
    world.buildingScene = nullptr;
    world.activeScene = nullptr;
    for (auto& s : world.scenes) {
        s->m_Loaded = false;
        s->Retire();
        world.graveyard.push_back(std::move(s));
    }
    world.scenes.clear();
    if (world.survivors) {
        world.survivors->Retire();
        world.graveyard.push_back(std::move(world.survivors));
    }
    world.sources.clear();
    ++world.generation;
    EndOfFrame();
}

} // namespace Engine::detail
