/*
 * Drives scene objects and their components through single frames and checks which lifecycle calls
 * they get, in what order, and when they cease to exist. Recorder appends its calls to the shared
 * g_Calls, and most sequences are compared with an exact expected list after Frames or a
 * destruction; UpdateOnly just counts. Since g_Calls keeps growing, a test clears it before the
 * part it wants to judge. Where the engine must report an error, the fixture's log is searched
 * instead.
 */
#include "EngineFixture.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

using namespace Engine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Shared by the recorders of a test, so the order of entries shows the order across components and
// objects, not just within one.
std::vector<std::string> g_Calls;

// Records every lifecycle call as "<tag>.<call>".
class Recorder : public Component {
public:
    // Read at the moment of each call, so a new id changes later entries and leaves those already
    // recorded as they were.
    std::string id = "r";
    // Runs after the Update entry is recorded, so calls it causes stand behind that entry, and an
    // exception it throws does not lose it.
    std::function<void(Recorder&)> onUpdate;

protected:
    void Awake() override { g_Calls.push_back(id + ".Awake"); }
    void OnEnable() override { g_Calls.push_back(id + ".OnEnable"); }
    void Start() override { g_Calls.push_back(id + ".Start"); }
    void FixedUpdate() override { g_Calls.push_back(id + ".FixedUpdate"); }
    void Update() override
    {
        g_Calls.push_back(id + ".Update");
        if (onUpdate)
            onUpdate(*this);
    }
    void LateUpdate() override { g_Calls.push_back(id + ".LateUpdate"); }
    void OnDisable() override { g_Calls.push_back(id + ".OnDisable"); }
    void OnDestroy() override { g_Calls.push_back(id + ".OnDestroy"); }
};

// Uses only the per-frame step.
class UpdateOnly : public Component {
public:
    int updates = 0;

protected:
    void Update() override { ++updates; }
};

Recorder* AddRecorder(SceneObject& o, std::string id)
{
    // The id is set after Awake ran, so Awake of a component added to an
    // active object is recorded under the default id "r".
    auto* r = o.AddComponent<Recorder>();
    r->id = std::move(id);
    return r;
}

class LifecycleTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // g_Calls outlives a test; without this the exact comparisons would also see the entries
        // of the test before.
        g_Calls.clear();
    }
};

TEST_F(LifecycleTest, CreationRunsAtOnceAndStartPrecedesTheFirstFrameStep)
{
    SceneObject* o = SceneObject::Create("A");
    o->AddComponent<Recorder>();
    EXPECT_THAT(g_Calls, ElementsAre("r.Awake", "r.OnEnable"));

    g_Calls.clear();
    // Start comes once, in the first frame. Each default frame here brings one FixedUpdate, one
    // Update and one LateUpdate, so two frames give 1 + 3 + 3 = 7 entries.
    Frames(2);
    EXPECT_THAT(g_Calls, ElementsAre("r.Start", "r.FixedUpdate", "r.Update", "r.LateUpdate", "r.FixedUpdate",
                                     "r.Update", "r.LateUpdate"));

    g_Calls.clear();
    o->GetComponent<Recorder>()->SetEnabled(false);
    // The frame runs while the recorder is disabled and must add nothing. After it is enabled
    // again no frame follows, so the destruction adds just OnDisable and OnDestroy.
    Frames(1);
    o->GetComponent<Recorder>()->SetEnabled(true);
    DestroyImmediate(o);
    EXPECT_THAT(g_Calls, ElementsAre("r.OnDisable", "r.OnEnable", "r.OnDisable", "r.OnDestroy"));
}

TEST_F(LifecycleTest, ComponentAddedDuringAFrameStartsBeforeItsFirstUpdate)
{
    SceneObject* o = SceneObject::Create("A");
    Recorder* first = AddRecorder(*o, "a");
    first->onUpdate = [](Recorder& self) {
        // Cleared at the first call, or the second frame would add another component and spoil its
        // expected list.
        self.onUpdate = nullptr;
        Recorder* added = self.GetSceneObject().AddComponent<Recorder>();
        added->id = "b";
    };
    // Drops a's own Awake and OnEnable, recorded as "r", so that the "r" entries below can only be
    // those of the added component.
    g_Calls.clear();
    Frames(1);
    // b's Awake and OnEnable ran inside AddComponent, during a's Update; its
    // Start comes before the late step, its first Update in the next frame.
    EXPECT_THAT(g_Calls, ElementsAre("a.Start", "a.FixedUpdate", "a.Update", "r.Awake", "r.OnEnable", "b.Start",
                                     "a.LateUpdate", "b.LateUpdate"));
    g_Calls.clear();
    // b now takes part in all three steps, behind a, and Start is repeated for neither.
    Frames(1);
    EXPECT_THAT(g_Calls, ElementsAre("a.FixedUpdate", "b.FixedUpdate", "a.Update", "b.Update", "a.LateUpdate",
                                     "b.LateUpdate"));
}

TEST_F(LifecycleTest, EnablingAndDisablingDuringTheWalkTakesEffectInTheNextFrame)
{
    // "early" is walked before "a" and "late" after it; a's first Update
    // does the case's work. Components enabled during a walk go to the end
    // of the next one.
    struct Case {
        const char* name;
        std::function<void(Recorder& a, Recorder& early, Recorder& late)> act;
        std::vector<std::string> first;  // the Updates of that frame
        std::vector<std::string> second; // and of the next one
    };
    const Case cases[] = {
        {"a later one disabled and enabled again",
         [](Recorder&, Recorder&, Recorder& late) {
             // The walk has not reached "late" yet. Disabling takes it out of this frame, and
             // enabling it again does not bring it back before the next one.
             late.SetEnabled(false);
             late.SetEnabled(true);
         },
         {"early", "a"},
         {"early", "a", "late"}},
        {"an earlier one disabled and enabled again",
         [](Recorder&, Recorder& early, Recorder&) {
             // "early" has already had its Update in this frame, so the change shows in the next
             // one, where it has moved from the first place to the last.
             early.SetEnabled(false);
             early.SetEnabled(true);
         },
         {"early", "a", "late"},
         {"a", "late", "early"}},
        {"one added, then disabled",
         [](Recorder& a, Recorder&, Recorder&) {
             Recorder* added = a.GetSceneObject().AddComponent<Recorder>();
             added->id = "added";
             // Disabled before any walk reached it, so it must appear in neither frame.
             added->SetEnabled(false);
         },
         {"early", "a", "late"},
         {"early", "a", "late"}},
        {"three added, the middle one disabled",
         [](Recorder& a, Recorder&, Recorder&) {
             const char* ids[] = {"x", "y", "z"};
             Recorder* added[3];
             for (int i = 0; i < 3; ++i) {
                 added[i] = a.GetSceneObject().AddComponent<Recorder>();
                 added[i]->id = ids[i];
             }
             // Leaves a hole between two components that are both waiting to join; x and z must
             // still come in, in the order they were added.
             added[1]->SetEnabled(false);
         },
         {"early", "a", "late"},
         {"early", "a", "late", "x", "z"}},
        {"itself disabled and enabled again",
         [](Recorder& a, Recorder&, Recorder&) {
             // Its Update is running already and stays in this frame's list; in the next frame it
             // comes behind "late".
             a.SetEnabled(false);
             a.SetEnabled(true);
         },
         {"early", "a", "late"},
         {"early", "late", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The objects of the case before are not destroyed by hand. Without a fresh loop their
        // recorders would step along and add entries to the lists.
        FrameLoop::Reset();
        SceneObject* o = SceneObject::Create("O");
        Recorder* early = AddRecorder(*o, "early");
        Recorder* a = AddRecorder(*o, "a");
        Recorder* late = AddRecorder(*o, "late");
        // The captured flag lives in the stored callback and keeps the act to the first frame; a
        // second act would change the order the next frame is checked for. The references into
        // this iteration stay valid because both frames run before it ends.
        a->onUpdate = [&, done = false](Recorder& self) mutable {
            if (!done) {
                done = true;
                c.act(self, *early, *late);
            }
        };
        // The dot in the suffix keeps FixedUpdate and LateUpdate out. ".Update" has 7 characters,
        // so "early.Update" becomes "early". The log is emptied as well, so each call returns the
        // updates of one frame.
        const auto updates = [] {
            std::vector<std::string> ids;
            for (const std::string& call : g_Calls)
                if (call.ends_with(".Update"))
                    ids.push_back(call.substr(0, call.size() - 7));
            g_Calls.clear();
            return ids;
        };
        g_Calls.clear();
        Frames(1);
        EXPECT_EQ(updates(), c.first);
        Frames(1);
        EXPECT_EQ(updates(), c.second);
    }
}

TEST_F(LifecycleTest, ComponentDestroyedBeforeItsStartNeverStarts)
{
    struct AddInLateStep : Component {
        void LateUpdate() override
        {
            // Awake and OnEnable run inside this call and are recorded as "r"; the calls after the
            // new id are recorded as "late".
            Recorder* r = GetSceneObject().AddComponent<Recorder>();
            r->id = "late";
            // Takes effect at the end of this same frame, before a Start could come.
            Destroy(r);
            // Without this the second frame would add a further recorder. As it is, that frame
            // shows that no Start arrives late.
            SetEnabled(false);
        }
    };
    SceneObject::Create("A")->AddComponent<AddInLateStep>();
    Frames(2);
    EXPECT_THAT(g_Calls, ElementsAre("r.Awake", "r.OnEnable", "late.OnDisable", "late.OnDestroy"));
}

TEST_F(LifecycleTest, InactiveObjectsAndDisabledComponentsGetNoSteps)
{
    struct Case {
        const char* name;
        // Builds the objects for one case and returns the component that must stay without steps.
        std::function<UpdateOnly*()> make;
    };
    const Case cases[] = {
        {"inactive object",
         [] {
             SceneObject* o = SceneObject::Create("o");
             // Set before the component is added, so the component never sees its object active.
             // In the third case it is the other way round: the component is switched off after it
             // was added.
             o->SetActive(false);
             return o->AddComponent<UpdateOnly>();
         }},
        {"inactive parent",
         [] {
             SceneObject* parent = SceneObject::Create("p");
             SceneObject* child = SceneObject::Create("c");
             child->GetTransform().SetParent(&parent->GetTransform());
             // The child's own flag stays on; the inactive parent alone must hold back the steps.
             parent->SetActive(false);
             return child->AddComponent<UpdateOnly>();
         }},
        {"disabled component",
         [] {
             auto* c = SceneObject::Create("o")->AddComponent<UpdateOnly>();
             c->SetEnabled(false);
             return c;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateOnly* component = c.make();
        Frames(3);
        EXPECT_EQ(component->updates, 0);
        // False in each case, whether the object, its parent or the component itself is switched
        // off.
        EXPECT_FALSE(component->IsActiveAndEnabled());
    }
}

TEST_F(LifecycleTest, AwakeWaitsForTheFirstActivation)
{
    SceneObject* parent = SceneObject::Create("P");
    SceneObject* child = SceneObject::Create("C");
    child->GetTransform().SetParent(&parent->GetTransform());
    parent->SetActive(false);
    // Nothing runs while the parent is inactive, so the id is set before Awake and the entry later
    // reads "c.Awake", not "r.Awake".
    AddRecorder(*child, "c");
    EXPECT_THAT(g_Calls, IsEmpty());
    // ActiveSelf is the child's own flag, which nobody touched; ActiveInHierarchy takes the parent
    // into account.
    EXPECT_TRUE(child->ActiveSelf());
    EXPECT_FALSE(child->ActiveInHierarchy());

    parent->SetActive(true);
    EXPECT_TRUE(child->ActiveInHierarchy());
    EXPECT_THAT(g_Calls, ElementsAre("c.Awake", "c.OnEnable"));
    g_Calls.clear();
    // No frame ran in between, so there is no Start in the list, and going inactive brings
    // OnDisable without OnDestroy.
    parent->SetActive(false);
    EXPECT_THAT(g_Calls, ElementsAre("c.OnDisable"));
}

TEST_F(LifecycleTest, ExceptionInAStepIsLoggedAndOthersStillRun)
{
    SceneObject* o = SceneObject::Create("Thrower");
    Recorder* bad = AddRecorder(*o, "bad");
    // Stays set, so it throws in both frames.
    bad->onUpdate = [](Recorder&) { throw std::runtime_error("boom"); };
    AddRecorder(*o, "good");
    Frames(2);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Exception in Update of"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "on 'Thrower': boom"));
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "good.Update"), 2);
    // The entry is made before the throw, so two of them show that a component that threw is still
    // stepped in the next frame and not switched off.
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "bad.Update"), 2);
}

TEST_F(LifecycleTest, DeferredDestructionWaitsForTheEndOfTheFrame)
{
    SceneObject* parent = SceneObject::Create("Parent");
    SceneObject* child = SceneObject::Create("Child");
    child->GetTransform().SetParent(&parent->GetTransform());
    AddRecorder(*parent, "p");
    AddRecorder(*child, "c");
    Handle<SceneObject> parentHandle(parent), childHandle(child);
    // Gets the Start calls out of the way, so that the list after the destruction holds nothing
    // but that frame's steps and the end of the tree.
    Frames(1);
    g_Calls.clear();

    Destroy(parent);
    // Destroy only marks the tree: until the end of the frame handles resolve, Find works and no
    // callback has run.
    EXPECT_EQ(parentHandle.Get(), parent);
    EXPECT_EQ(SceneObject::Find("Child"), child);
    EXPECT_THAT(g_Calls, IsEmpty());

    Frames(1);
    // Still stepped in the frame it was destroyed in, then disabled and
    // destroyed, parent first, all of the tree going inactive before any
    // component learns of its end.
    EXPECT_THAT(g_Calls, ElementsAre("p.FixedUpdate", "c.FixedUpdate", "p.Update", "c.Update", "p.LateUpdate",
                                     "c.LateUpdate", "p.OnDisable", "c.OnDisable", "p.OnDestroy", "c.OnDestroy"));
    EXPECT_FALSE(parentHandle);
    EXPECT_FALSE(childHandle);
    EXPECT_EQ(SceneObject::Find("Child"), nullptr);
    // The parent was the only root, and the child went with it instead of moving up to become a
    // root itself.
    EXPECT_EQ(SceneManager::ActiveScene().RootCount(), 0u);
}

TEST_F(LifecycleTest, ImmediateDestructionEndsEverythingAtOnce)
{
    SceneObject* parent = SceneObject::Create("Parent");
    SceneObject* child = SceneObject::Create("Child");
    child->GetTransform().SetParent(&parent->GetTransform());
    Recorder* c = AddRecorder(*child, "c");
    Handle<SceneObject> childHandle(child);
    Handle<Recorder> componentHandle(c);
    g_Calls.clear();

    DestroyImmediate(parent);
    // The recorder sits on the child, so the destruction reached down the tree. It had no frame
    // and no Start, yet it gets both closing calls.
    EXPECT_THAT(g_Calls, ElementsAre("c.OnDisable", "c.OnDestroy"));
    EXPECT_FALSE(childHandle);
    EXPECT_FALSE(componentHandle);
    EXPECT_EQ(SceneObject::Find("Parent"), nullptr);
    // A second destruction of the same object is nothing.
    Destroy(parent);
    DestroyImmediate(parent);
    // Passes the point where memory is released, to show that the repeated calls left nothing to
    // be done later. The raw pointers must not be used after this frame.
    Frames(1);
    EXPECT_THAT(g_Calls, ElementsAre("c.OnDisable", "c.OnDestroy"));
}

TEST_F(LifecycleTest, ComponentMayDestroyItsOwnObjectFromItsStep)
{
    SceneObject* o = SceneObject::Create("Self");
    Recorder* r = AddRecorder(*o, "s");
    r->onUpdate = [](Recorder& self) {
        DestroyImmediate(&self.GetSceneObject());
        // Still safe to touch: memory is released at the end of the frame.
        g_Calls.push_back(self.IsDestroyed() ? "destroyed" : "alive");
    };
    Handle<SceneObject> handle(o);
    g_Calls.clear();
    // OnDisable and OnDestroy run inside the component's own Update, before "destroyed" is
    // recorded. The rest of the first frame, LateUpdate included, and the whole second frame must
    // add nothing.
    Frames(2);
    EXPECT_FALSE(handle);
    EXPECT_THAT(g_Calls, ElementsAre("s.Start", "s.FixedUpdate", "s.Update", "s.OnDisable", "s.OnDestroy", "destroyed"));
}

TEST_F(LifecycleTest, DestroyingOneComponentKeepsTheObject)
{
    SceneObject* o = SceneObject::Create("O");
    Recorder* r = AddRecorder(*o, "r1");
    auto* u = o->AddComponent<UpdateOnly>();
    Destroy(r);
    // Destruction of a single component is deferred too: it can still be found until the frame has
    // run.
    EXPECT_EQ(o->GetComponent<Recorder>(), r);
    Frames(1);
    EXPECT_EQ(o->GetComponent<Recorder>(), nullptr);
    EXPECT_EQ(o->ComponentCount(), 1u);
    EXPECT_EQ(o->GetComponent<UpdateOnly>(), u);
    // The other component gets its full step in the very frame in which its neighbour goes.
    EXPECT_EQ(u->updates, 1);
    EXPECT_EQ(SceneObject::Find("O"), o);
}

TEST_F(LifecycleTest, ComponentsMadeAfterOthersWereFreedGetTheirOwnStepsAndType)
{
    // The new components take the places the engine kept for the released
    // ones, and are of other types: nothing of the old ones may carry over.
    SceneObject* o = SceneObject::Create("O");
    std::vector<Recorder*> old;
    for (int i = 0; i < 3; ++i)
        old.push_back(AddRecorder(*o, "old"));
    Frames(1);
    for (Recorder* r : old)
        Destroy(r);
    // The end of this frame releases the three recorders; the pointers in old are invalid from
    // here on.
    Frames(1);
    ASSERT_EQ(o->ComponentCount(), 0u);

    auto* u = o->AddComponent<UpdateOnly>();
    struct LateOnly : Component {
        int lates = 0;
        void LateUpdate() override { ++lates; }
    };
    auto* late = o->AddComponent<LateOnly>();
    Recorder* r = AddRecorder(*o, "new");
    g_Calls.clear();
    // A leftover registration from an old recorder would show as a wrong count: each component
    // must get its own step once a frame, two in all.
    Frames(2);
    EXPECT_EQ(u->updates, 2);
    EXPECT_EQ(late->lates, 2);
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "new.Update"), 2);
    EXPECT_EQ(std::count(g_Calls.begin(), g_Calls.end(), "new.FixedUpdate"), 2);
    // Compared by address: a type is described by one shared object, so equal addresses mean the
    // same type.
    EXPECT_EQ(&u->Type(), &ComponentTypeOf<UpdateOnly>());
    EXPECT_EQ(&late->Type(), &ComponentTypeOf<LateOnly>());
    EXPECT_EQ(&r->Type(), &ComponentTypeOf<Recorder>());
}

TEST_F(LifecycleTest, HandlesResolveToNullOnceTheirObjectIsGone)
{
    SceneObject* o = SceneObject::Create("O");
    auto* u = o->AddComponent<UpdateOnly>();
    Handle<SceneObject> object(o);
    Handle<UpdateOnly> component(u);
    // The transform is not added by the test but comes with the object, and its handle must end
    // with it as well.
    Handle<Transform> transform(&o->GetTransform());
    // A handle made from an id of another type resolves to nothing.
    Handle<Recorder> wrongType(u->InstanceId());
    EXPECT_EQ(object.Get(), o);
    EXPECT_EQ(component.Get(), u);
    EXPECT_EQ(transform.Get(), &o->GetTransform());
    EXPECT_EQ(wrongType.Get(), nullptr);

    // The handles turn null at once, with no frame in between.
    DestroyImmediate(o);
    EXPECT_EQ(object.Get(), nullptr);
    EXPECT_EQ(component.Get(), nullptr);
    EXPECT_EQ(transform.Get(), nullptr);
    // Ids are not reused by later objects.
    SceneObject* again = SceneObject::Create("O");
    EXPECT_NE(again->InstanceId(), object.Id());
    EXPECT_EQ(object.Get(), nullptr);
}

TEST_F(LifecycleTest, AddingToADyingObjectIsRefused)
{
    SceneObject* o = SceneObject::Create("Dying");
    Component* added = nullptr;
    struct AddOnDestroy : Component {
        Component** out = nullptr;
        // Runs while the object is being torn down and passes the result out through a pointer to
        // the test's local variable.
        void OnDestroy() override { *out = GetSceneObject().AddComponent<UpdateOnly>(); }
    };
    o->AddComponent<AddOnDestroy>()->out = &added;
    DestroyImmediate(o);
    EXPECT_EQ(added, nullptr);
    // added was null from the start, so the null alone would prove little; the logged error shows
    // that the attempt was made and refused.
    EXPECT_TRUE(log->Contains(LogLevel::Error, "is being destroyed"));
}

} // namespace
