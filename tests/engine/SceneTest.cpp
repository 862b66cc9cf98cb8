/*
 * Builds trees of scene objects and compares what transforms, lookups, clones, scene loads and
 * destruction report with values worked out by hand or from local values alone. Child hangs a new
 * object under a parent, and Tuning is the component that gets copied, messaged or searched for.
 * Most changes can be read back at once, but scene loads and Destroy are queued and need Frames(1)
 * first, while DestroyImmediate doesn't wait. Where a call is refused, the tests look at its
 * return value and often also at the log kept by the fixture.
 */
#include "EngineFixture.h"
#include "engine/core/Matrix.h"
#include "engine/core/Rotation.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

using namespace Engine;

namespace {

// Compares component by component with an absolute tolerance. Euler angles are plain numbers here,
// so 300 and -60 don't match although they are the same turn: expected angles have to be written
// in the form the engine returns.
void ExpectNear(Vector3 actual, Vector3 expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// The false keeps the child's local values as they were created instead of recomputing them to
// hold its world place, so the child moves along with its parent from the start.
SceneObject* Child(SceneObject& parent, std::string name)
{
    SceneObject* child = SceneObject::Create(std::move(name));
    child->GetTransform().SetParent(&parent.GetTransform(), false);
    return child;
}

// Declared fields of every kind a clone has to carry, and what Awake saw.
class Tuning : public Component {
public:
    static constexpr const char* TYPE_NAME = "TestSettings";
    static void Declare(ComponentDeclaration<Tuning>& d)
    {
        // A clone copies what is declared here. countInAwake is left out on purpose of the check
        // in the clone test: its value in a copy can only come from the copy's own Awake.
        d.Field("count", &Tuning::count);
        d.Field("label", &Tuning::label);
        d.Field("target", &Tuning::target);
        d.Method("Rename", &Tuning::Rename);
    }
    int count = 3;
    std::string label = "none";
    ObjectRef target;
    // No test sets count to -1, so this value means Awake hasn't run.
    int countInAwake = -1;

    void Rename(const std::string& text) { label = text; }

protected:
    // Keeps the count as it was at this moment. If a clone woke before its fields were filled,
    // this would hold the default 3 rather than the copied 7.
    void Awake() override { countInAwake = count; }
};

using SceneTest = EngineTest;

TEST_F(SceneTest, ParentChangeKeepsWorldOrLocalValues)
{
    for (bool keepWorld : {true, false}) {
        SCOPED_TRACE(keepWorld);
        SceneObject* parent = SceneObject::Create("Parent");
        parent->GetTransform().SetPosition({10, 0, 0});
        parent->GetTransform().SetEulerAngles({0, 90, 0});
        parent->GetTransform().SetLocalScale({2, 2, 2});
        SceneObject* object = SceneObject::Create("Object");
        object->GetTransform().SetPosition({1, 2, 3});
        object->GetTransform().SetEulerAngles({0, 30, 0});

        ASSERT_TRUE(object->GetTransform().SetParent(&parent->GetTransform(), keepWorld));
        Transform& t = object->GetTransform();
        // The parent is turned by 90 and scaled by 2, so holding the world values needs a local
        // scale of 1 / 2 = 0.5 and a local turn of 30 - 90 = -60, which reads back as 300.
        if (keepWorld) {
            ExpectNear(t.Position(), {1, 2, 3});
            ExpectNear(t.EulerAngles(), {0, 30, 0});
            ExpectNear(t.LossyScale(), {1, 1, 1});
            ExpectNear(t.LocalScale(), {0.5f, 0.5f, 0.5f});
            ExpectNear(t.LocalEulerAngles(), {0, 300, 0});
        } else {
            ExpectNear(t.LocalPosition(), {1, 2, 3});
            // A quarter turn about up takes forward (z) to right (x): local
            // (1, 2, 3) scaled by 2 and turned lands at (6, 4, -2) from the
            // parent.
            ExpectNear(t.Position(), {16, 4, -2});
            // With local values kept the turns add up: 90 from the parent and 30 of its own.
            ExpectNear(t.EulerAngles(), {0, 120, 0});
        }
        EXPECT_EQ(t.Parent(), &parent->GetTransform());
        // The object has left the list of roots, so the parent is the only one. Destroying the
        // parent takes the object with it, which lets the second pass count from the same start.
        EXPECT_EQ(SceneManager::ActiveScene().RootCount(), 1u);
        DestroyImmediate(parent);
    }
}

// World values are kept between reads: every change above a transform must
// reach it, however it is made and however deep it lies.
TEST_F(SceneTest, WorldValuesFollowEveryChangeAboveThem)
{
    SceneObject* root = SceneObject::Create("Root");
    SceneObject* middle = Child(*root, "Middle");
    SceneObject* leaf = Child(*middle, "Leaf");
    SceneObject* other = SceneObject::Create("Other");
    other->GetTransform().SetPosition({0, 100, 0});
    // The offset lets a turn or scale of the middle object move the leaf as well. At the middle's
    // own origin only its translations would show in the leaf's position.
    leaf->GetTransform().SetLocalPosition({1, 0, 0});
    Transform& m = middle->GetTransform();
    // Each change, then the leaf's world position as the product of the chain.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"local position", [&] { m.SetLocalPosition({0, 5, 0}); }},
        {"local rotation", [&] { m.SetLocalRotation(Euler({0, 90, 0})); }},
        {"local euler angles", [&] { m.SetLocalEulerAngles({0, 180, 0}); }},
        {"local scale", [&] { m.SetLocalScale({3, 3, 3}); }},
        {"translate", [&] { m.Translate({0, 0, 2}); }},
        {"world position", [&] { m.SetPosition({7, 7, 7}); }},
        {"world rotation", [&] { m.SetRotation(Euler({90, 0, 0})); }},
        {"root moved", [&] { root->GetTransform().SetLocalPosition({-4, 0, 0}); }},
        {"new parent, local kept", [&] { m.SetParent(&other->GetTransform(), false); }},
        {"new parent's parent moved", [&] { other->GetTransform().Translate({0, -50, 0}); }},
        {"back, world kept", [&] { m.SetParent(&root->GetTransform(), true); }},
        {"made a root", [&] { m.SetParent(nullptr, false); }},
    };
    // The changes build on one another, so their order matters: the move of the new parent only
    // reaches the leaf because the step before it hung the middle object there, and the last step
    // leaves a chain of just middle and leaf.
    for (const auto& [what, change] : changes) {
        (void)leaf->GetTransform().Position(); // read, and so kept, before the change
        change();
        Matrix4x4 world(1.0f);
        std::vector<const Transform*> chain;
        // Walks up from the leaf and inserts at the front, so the chain runs from the root down,
        // the order in which the matrices have to be multiplied.
        for (const Transform* t = &leaf->GetTransform(); t; t = t->Parent())
            chain.insert(chain.begin(), t);
        Quaternion rotation(1, 0, 0, 0);
        // Uses local values only, so a stale world value can't slip into the expected result. The
        // rotation is multiplied up apart from the matrix because the matrix also carries scale.
        for (const Transform* t : chain) {
            world = world * TRS(t->LocalPosition(), t->LocalRotation(), t->LocalScale());
            rotation = rotation * t->LocalRotation();
        }
        SCOPED_TRACE(what);
        // Column 3 of the matrix holds the translation, which is the leaf's world position.
        ExpectNear(leaf->GetTransform().Position(), Vector3(world[3]));
        ExpectNear(leaf->GetTransform().EulerAngles(), EulerAngles(rotation));
    }
}

TEST_F(SceneTest, ParentInsideOwnSubtreeIsRefused)
{
    SceneObject* a = SceneObject::Create("A");
    SceneObject* b = Child(*a, "B");
    // B already lies under A, so this would close a loop in which a walk up the parents finds no
    // root. An object as its own parent is the shortest such loop. Both calls must leave the
    // existing links as they were.
    EXPECT_FALSE(a->GetTransform().SetParent(&b->GetTransform()));
    EXPECT_FALSE(a->GetTransform().SetParent(&a->GetTransform()));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "its own ancestor"));
    EXPECT_EQ(a->GetTransform().Parent(), nullptr);
    EXPECT_EQ(b->GetTransform().Parent(), &a->GetTransform());
}

TEST_F(SceneTest, ChildOrderAndPathLookup)
{
    SceneObject* root = SceneObject::Create("Root");
    SceneObject* a = Child(*root, "A");
    SceneObject* b = Child(*root, "B");
    SceneObject* c = Child(*root, "C");
    SceneObject* deep = Child(*Child(*b, "Inner"), "Leaf");
    Transform& t = root->GetTransform();

    EXPECT_EQ(t.ChildCount(), 3u);
    // Traced through: A, B, C becomes C, A, B, so B is at 2. Index 99 is past the end and is cut
    // to the last place, giving C, B, A with A at 2.
    c->GetTransform().SetAsFirstSibling();
    EXPECT_EQ(t.GetChild(0), &c->GetTransform());
    EXPECT_EQ(t.GetChild(1), &a->GetTransform());
    EXPECT_EQ(b->GetTransform().SiblingIndex(), 2);
    a->GetTransform().SetSiblingIndex(99);
    EXPECT_EQ(a->GetTransform().SiblingIndex(), 2);
    // Three children have the indices 0 to 2; one past the end gives null rather than failing.
    EXPECT_EQ(t.GetChild(3), nullptr);

    // B stays in the tree but takes Inner and Leaf out of the active hierarchy. That separates the
    // two lookups: a transform's Find still passes through it, SceneObject::Find doesn't.
    b->SetActive(false);
    struct Case {
        const char* path;
        Transform* expected;
    };
    const Case cases[] = {
        {"B/Inner/Leaf", &deep->GetTransform()}, // inactive objects count for a transform path
        {"B/Inner", deep->GetTransform().Parent()},
        {"", &t},
        {"B/Missing", nullptr},
        {"Leaf", nullptr}, // only direct children at each step
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        EXPECT_EQ(t.Find(k.path), k.expected);
    }
    // The global lookups skip inactive objects.
    EXPECT_EQ(SceneObject::Find("Root/A"), a);
    // Leaf itself was never switched off; the inactive B above it is enough to hide it.
    EXPECT_EQ(SceneObject::Find("Root/B/Inner/Leaf"), nullptr);
    EXPECT_EQ(SceneObject::Find("Leaf"), nullptr);
    b->SetActive(true);
    // A bare name finds an object at any depth, unlike the transform path above. A name with
    // slashes starts at a root, with or without a leading slash.
    EXPECT_EQ(SceneObject::Find("Leaf"), deep);
    EXPECT_EQ(SceneObject::Find("/Root/B/Inner/Leaf"), deep);
}

TEST_F(SceneTest, FindWithTagAndMessages)
{
    SceneObject* canvas = SceneObject::Create("UIRoot");
    canvas->SetTag("Canvas");
    SceneObject* receiver = Child(*canvas, "Receiver");
    auto* settings = receiver->AddComponent<Tuning>();
    // The second component of the same type checks that a message goes on after its first
    // receiver: both labels have to change.
    receiver->AddComponent<Tuning>();

    EXPECT_EQ(SceneObject::FindWithTag("Canvas"), canvas);
    EXPECT_EQ(SceneObject::FindWithTag("Player"), nullptr);

    EXPECT_TRUE(SceneObject::SendMessageTo("Receiver", "Rename", "hello"));
    EXPECT_EQ(settings->label, "hello");
    EXPECT_EQ(receiver->GetComponents<Tuning>()[1]->label, "hello");

    // False has two causes, told apart in the log: the object exists but no component on it
    // declares the method, or no active object has that name.
    EXPECT_FALSE(SceneObject::SendMessageTo("Receiver", "NoSuchMethod", "x"));
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "has no receiver"));
    EXPECT_FALSE(SceneObject::SendMessageTo("Nobody", "Rename", "x"));
    EXPECT_TRUE(log->Contains(LogLevel::Warning, "no active scene object named 'Nobody'"));
}

TEST_F(SceneTest, CloneCopiesTheTreeWithDeclaredFieldsAndInnerReferences)
{
    SceneObject* outside = SceneObject::Create("Outside");
    SceneObject* original = SceneObject::Create("Panel");
    original->SetTag("Menu");
    original->SetLayer(5);
    original->GetTransform().SetLocalPosition({1, 2, 3});
    SceneObject* label = Child(*original, "Label");
    label->SetActive(false);
    auto* s = original->AddComponent<Tuning>();
    s->count = 7;
    s->label = "copied";
    // One reference points into the cloned tree and one, on the label, points out of it. The clone
    // has to redirect the first to its own label and leave the second alone.
    s->target = label;
    auto* onLabel = label->AddComponent<Tuning>();
    onLabel->target = outside;
    onLabel->SetEnabled(false);

    SceneObject* copy = SceneObject::Clone(*original);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Name(), "Panel(Clone)");
    EXPECT_EQ(copy->Tag(), "Menu");
    EXPECT_EQ(copy->Layer(), 5);
    ExpectNear(copy->GetTransform().LocalPosition(), {1, 2, 3});
    ASSERT_EQ(copy->GetTransform().ChildCount(), 1u);
    // The child keeps its plain name; the suffix goes to the root of the copy alone.
    SceneObject& copiedLabel = copy->GetTransform().GetChild(0)->GetSceneObject();
    EXPECT_EQ(copiedLabel.Name(), "Label");
    EXPECT_FALSE(copiedLabel.ActiveSelf());

    auto* cs = copy->GetComponent<Tuning>();
    ASSERT_NE(cs, nullptr);
    EXPECT_NE(cs, s);
    EXPECT_EQ(cs->count, 7);
    EXPECT_EQ(cs->label, "copied");
    EXPECT_EQ(cs->countInAwake, 7); // Awake ran after the fields were set
    EXPECT_EQ(cs->target.Get(), &copiedLabel); // into the tree: the copy
    auto* cl = copiedLabel.GetComponent<Tuning>();
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl->target.Get(), outside); // out of the tree: unchanged
    EXPECT_FALSE(cl->Enabled());

    // The copy is independent of the original.
    DestroyImmediate(original);
    EXPECT_EQ(cs->target.Get(), &copiedLabel);
    EXPECT_EQ(SceneObject::Find("Panel(Clone)"), copy);
}

TEST_F(SceneTest, SceneLoadsAddOrReplaceAndSurvivorsStay)
{
    Scene& main = SceneManager::CreateScene("main");
    SceneObject* boot = SceneObject::Create("Boot");
    SceneObject::SurviveSceneChanges(*Child(*boot, "Inner")); // the root goes, with its tree
    SceneObject::Create("MainOnly");
    // The loader creates one object without naming a scene and one with it. Both must land in the
    // scene being loaded, even when an additive load leaves another scene active, hence the root
    // count of 2 below.
    SceneManager::RegisterScene("Level", [](Scene& s) {
        SceneObject::Create("LevelRoot");
        SceneObject::Create("Second", s);
    });

    auto additive = SceneManager::LoadSceneAsync("Level", LoadSceneMode::Additive);
    // Asking for the load only queues it; the frame that follows does the work.
    EXPECT_FALSE(additive->IsDone());
    Frames(1);
    ASSERT_TRUE(additive->IsDone());
    EXPECT_EQ(additive->Error(), "");
    ASSERT_NE(additive->LoadedScene(), nullptr);
    EXPECT_EQ(additive->LoadedScene()->RootCount(), 2u);
    EXPECT_EQ(SceneManager::SceneCount(), 2u);
    EXPECT_EQ(&SceneManager::ActiveScene(), &main);
    EXPECT_NE(SceneObject::Find("MainOnly"), nullptr);

    auto replace = SceneManager::LoadSceneAsync("Level", LoadSceneMode::Replace);
    Frames(1);
    ASSERT_TRUE(replace->IsDone());
    // Main is closed and the new scene takes its place as the active one. The survivor scene,
    // which now holds Boot and Inner, isn't part of this count.
    EXPECT_EQ(SceneManager::SceneCount(), 1u);
    EXPECT_EQ(&SceneManager::ActiveScene(), replace->LoadedScene());
    EXPECT_EQ(SceneObject::Find("MainOnly"), nullptr);
    EXPECT_EQ(SceneObject::Find("Boot/Inner")->GetScene(), &SceneManager::SurvivorScene());
    EXPECT_EQ(SceneObject::Find("Boot"), boot);

    // An unknown name still completes, with an error and no scene, so code that waits for IsDone
    // doesn't wait forever.
    auto missing = SceneManager::LoadSceneAsync("NoSuchScene");
    Frames(1);
    EXPECT_TRUE(missing->IsDone());
    EXPECT_THAT(missing->Error(), ::testing::HasSubstr("'NoSuchScene'"));
    EXPECT_EQ(missing->LoadedScene(), nullptr);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "NoSuchScene"));
    EXPECT_EQ(SceneManager::SceneCount(), 1u); // a failed replace leaves the open scenes alone
}

} // namespace

// Scripts may build hierarchies of any depth; the world values, clones,
// activation and destruction walk them without recursing per level (which
// overflowed the stack at this depth).
TEST_F(EngineTest, AHierarchyOneHundredThousandDeepIsReadClonedDeactivatedAndDestroyed)
{
    constexpr int DEPTH = 100000;
    SceneObject* root = SceneObject::Create("deep");
    SceneObject* leaf = root;
    for (int i = 1; i < DEPTH; ++i) {
        leaf = Child(*leaf, "n");
        // Small steps add up to 99,999 * 0.001, about 100 units at the leaf. The wide tolerance of
        // 0.5 below allows for the float rounding gathered over that many additions.
        leaf->GetTransform().SetLocalPosition({0.0f, 0.001f, 0.0f});
    }
    Tuning* tuning = leaf->AddComponent<Tuning>();
    ASSERT_NE(tuning, nullptr);
    EXPECT_NEAR(leaf->GetTransform().Position().y, (DEPTH - 1) * 0.001f, 0.5f);
    EXPECT_EQ(leaf->GetTransform().LossyScale(), Vector3(1.0f));
    EXPECT_EQ(root->GetComponentInChildren<Tuning>(), tuning);

    SceneObject* copy = SceneObject::Clone(*root);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetComponentInChildren<Tuning>(), nullptr);
    EXPECT_NE(copy->GetComponentInChildren<Tuning>(), tuning);

    root->SetActive(false);
    EXPECT_FALSE(leaf->ActiveInHierarchy());
    root->SetActive(true);
    EXPECT_TRUE(leaf->ActiveInHierarchy());

    // The raw pointer can't be asked whether its object still exists; the handle reads null once
    // the object is gone.
    Handle<SceneObject> leafHandle(leaf);
    // One deep tree goes through the queue and the other at once, so both ways of destroying are
    // run at this depth.
    Destroy(root);
    DestroyImmediate(copy);
    Frames(1);
    EXPECT_EQ(leafHandle.Get(), nullptr);
    EXPECT_EQ(SceneObject::Find("deep"), nullptr);
}

namespace {

// Writes down, when its object ends, the names its parent's children have
// at that moment.
class SiblingWitness : public Component {
public:
    static constexpr const char* TYPE_NAME = "TestSiblingWitness";
    static void Declare(ComponentDeclaration<SiblingWitness>&) {}
    // Has to be set before the object ends, because OnDestroy uses it without a null check. The
    // vector belongs to the test and must outlive the component.
    std::vector<std::string>* seen = nullptr;

protected:
    void OnDestroy() override
    {
        Transform* parent = GetSceneObject().GetTransform().Parent();
        std::string names;
        // Without a parent the loop doesn't run and an empty string is recorded, so each ending
        // leaves exactly one entry.
        for (std::size_t i = 0; parent && i < parent->ChildCount(); ++i)
            names += parent->GetChild(i)->GetSceneObject().Name();
        seen->push_back(names);
    }
};

std::vector<std::string> ChildNames(const Transform& t)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < t.ChildCount(); ++i)
        names.push_back(t.GetChild(i)->GetSceneObject().Name());
    return names;
}

std::vector<std::string> RootNames(const Scene& scene)
{
    std::vector<std::string> names;
    for (SceneObject* root : scene.Roots())
        names.push_back(root->Name());
    return names;
}

} // namespace

TEST_F(SceneTest, DestroyedSiblingsAndRootsLeaveTheRestInOrder)
{
    SceneObject* root = SceneObject::Create("Root");
    Transform& t = root->GetTransform();
    // Keeps the order of creation and isn't updated as objects go: kids[5] is still "f" after "b"
    // and "e" are destroyed, while kids[1] and kids[4] may no longer be used.
    std::vector<SceneObject*> kids;
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        kids.push_back(Child(*root, name));
    std::vector<std::string> seen;
    kids[3]->AddComponent<SiblingWitness>()->seen = &seen;

    DestroyImmediate(kids[1]);
    EXPECT_EQ(ChildNames(t), (std::vector<std::string>{"a", "c", "d", "e", "f"}));
    DestroyImmediate(kids[4]);
    // With "b" and "e" gone the order is a, c, d, f, so "f" moves from index 5 to 3.
    EXPECT_EQ(kids[5]->GetTransform().SiblingIndex(), 3);
    SceneObject* g = Child(*root, "g"); // appended behind the holes
    EXPECT_EQ(ChildNames(t), (std::vector<std::string>{"a", "c", "d", "f", "g"}));

    // Queued: OnDestroy of "d" runs at the end of the frame, after "a" went
    // and before "g" goes.
    Destroy(kids[0]);
    Destroy(kids[3]);
    Destroy(g);
    Frames(1);
    // "d" still finds itself and "g" among its siblings but no longer "a": queued objects end one
    // after another in the order they were queued.
    EXPECT_EQ(seen, (std::vector<std::string>{"cdfg"}));
    EXPECT_EQ(ChildNames(t), (std::vector<std::string>{"c", "f"}));
    EXPECT_EQ(t.Find("f"), &kids[5]->GetTransform());

    Scene& scene = SceneManager::ActiveScene();
    // Roots that are already there, such as "Root", come first in the expected list, so only the
    // four added below are judged.
    const std::vector<std::string> before = RootNames(scene);
    std::vector<SceneObject*> roots;
    for (const char* name : {"r1", "r2", "r3", "r4"})
        roots.push_back(SceneObject::Create(name));
    DestroyImmediate(roots[0]);
    Destroy(roots[2]);
    Frames(1);
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), {"r2", "r4"});
    EXPECT_EQ(RootNames(scene), expected);
    // "r4" is the last root left, so its index is one less than the number of roots; the places of
    // "r1" and "r3" must not be counted.
    EXPECT_EQ(roots[3]->GetTransform().SiblingIndex(), int(expected.size()) - 1);
}
