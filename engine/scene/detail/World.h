#pragma once
// The engine's scene state and the lifecycle machinery behind components.
// Only the scene and runtime folders include this.
#include "engine/scene/Component.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Engine::detail {

enum StepKind : int { STEP_FIXED = 0, STEP_UPDATE = 1, STEP_LATE = 2, STEP_KINDS = 3 };

// Components that receive one kind of step, in the order they were enabled.
// Removal leaves a hole (null) so a walk in progress is never disturbed;
// holes are squeezed out at the end of the frame. Components enabled while
// the list is walked wait in joining and follow items once the walk is
// over: items never moves under a walk, which therefore reads its entries
// straight from memory it holds on to instead of asking the vector again
// after every call.
struct StepList {
    std::vector<Component*> items;
    std::vector<Component*> joining;
    std::size_t holes = 0;
    int walks = 0; // walks in progress
};

// What the engine keeps of a component beside the component itself: read
// when it is added, enabled, disabled or destroyed, never by the frame's
// walk, so it stays out of the memory that walk goes through.
struct ComponentRecord {
    std::uint32_t type = 0; // ComponentRegistry::At; the next free record while free
    // Index in each step list, -1 when absent; past the end of items it
    // counts on into joining.
    std::int32_t slot[STEP_KINDS] = {-1, -1, -1};
};

// Records in pages of fixed size: growing never moves a record and never
// holds twice the memory needed, as a doubling vector would. Released
// records are reused first.
class ComponentRecords {
public:
    std::uint32_t Add(const ComponentType& type);
    void Release(std::uint32_t index) noexcept;
    ComponentRecord& operator[](std::uint32_t index) { return m_Pages[index >> PAGE_BITS][index & PAGE_MASK]; }

private:
    static constexpr unsigned PAGE_BITS = 10;
    static constexpr std::uint32_t PAGE_MASK = (1u << PAGE_BITS) - 1;
    static constexpr std::uint32_t NONE = ~std::uint32_t(0);
    std::vector<std::unique_ptr<ComponentRecord[]>> m_Pages;
    std::uint32_t m_Used = 0; // records ever handed out
    std::uint32_t m_FirstFree = NONE;
};

struct SceneSource {
    SceneManager::SceneBuilder builder;
    std::string file; // used when builder is empty
};

struct World {
    StepList steps[STEP_KINDS];
    ComponentRecords componentRecords; // by Component::m_Record
    std::vector<Component*> pendingStart;
    // What Destroy was given during the frame. Pointers, not ids: memory of
    // an engine object is released only at the end of the frame, after this
    // queue is worked off, so every entry is still readable then (and the
    // object's own flags tell whether something destroyed it meanwhile).
    struct Doomed {
        Object* object;
        bool sceneObject; // else a component
    };
    std::vector<Doomed> destroyQueue;
    // Objects whose components were destroyed; their lists are squeezed at
    // the end of the frame.
    std::vector<ObjectId> componentHoles;
    // Destroyed scene objects and scenes, freed at the end of the frame.
    std::vector<std::unique_ptr<Object>> graveyard;
    // Child and root lists with entries of destroyed objects still in them;
    // squeezed before the graveyard is emptied.
    std::vector<Handle<Transform>> unlinkedParents;
    std::vector<Handle<Scene>> unlinkedScenes;

    std::vector<std::unique_ptr<Scene>> scenes; // the open scenes, in load order
    Scene* activeScene = nullptr;
    std::unique_ptr<Scene> survivors;
    Scene* buildingScene = nullptr;
    std::map<std::string, SceneSource, std::less<>> sources;
    // Counts resets, so work begun before one (a pending scene load) can
    // tell that its world is gone.
    std::uint64_t generation = 0;
};

World& TheWorld();

struct Lifecycle {
    // A record for a component being added to an object, and its release
    // with the component's memory.
    static void AddRecord(Component& c, const ComponentType& type);
    static void ReleaseRecord(Component& c) noexcept;
    static ComponentRecord& RecordOf(const Component& c) { return TheWorld().componentRecords[c.m_Record]; }

    static void Awake(Component& c);
    static void Enable(Component& c);
    static void Disable(Component& c);
    // Brings the object's subtree in line with its own and its parent's
    // active flags, running Awake, OnEnable and OnDisable as needed.
    static void Propagate(SceneObject& object, bool parentActive);
    static void NotifyParentChanged(SceneObject& object);

    // Start for every component waiting for it; those enabled meanwhile too.
    static void RunStarts();
    static void RunStep(int step);
    static void CallFixedUpdate(Component& c) { c.FixedUpdate(); }
    static void CallUpdate(Component& c) { c.Update(); }
    static void CallLateUpdate(Component& c) { c.LateUpdate(); }
    static void StepUnused(Component& c, int step);

    static void DestroyObjectNow(SceneObject& object);
    static void DestroyComponentNow(Component& c);
    // End-of-frame work: queued destruction, then release of what was
    // destroyed during the frame.
    static void EndOfFrame();
    // Destroys every object of every scene, closes the scenes and forgets the
    // scene sources: a fresh world.
    static void Reset();

    static void Retire(Object& o) { o.Retire(); }
    static void Report(const Component& c, const char* what, const char* error);
};

} // namespace Engine::detail
