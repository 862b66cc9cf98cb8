// Trigger events from the physics step: shapes, the trigger flag, moving
// bodies, and colliders that are disabled or destroyed while they overlap.
#include "EngineFixture.h"

#include "engine/physics/Collider.h"
#include "engine/scene/SceneObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Engine;

namespace {

// Filled by the recorders of both sides of a pair, so it also shows which side was told first.
std::vector<std::string> g_Events;

// Entries read "own name, enter or exit, other name". Names are looked up at the time of the
// event, so an object must be renamed before the step that reports it.
class Recorder : public Component, public TriggerListener {
public:
    void OnTriggerEnter(Component* other) override { g_Events.push_back(Name() + " enter " + other->Name()); }
    void OnTriggerExit(Component* other) override { g_Events.push_back(Name() + " exit " + other->Name()); }
};

class PhysicsTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        g_Events.clear();
    }
    // A moving sphere of radius 0.5 and a box trigger of size 2 at the origin.
    SceneObject* MakeZone()
    {
        auto* zone = SceneObject::Create("zone");
        // Size 2 about the origin puts the faces at -1 and 1 on each axis. The zone has no body,
        // so a pair needs one from the other side.
        zone->AddComponent<BoxCollider>()->size = {2, 2, 2};
        zone->GetComponent<BoxCollider>()->isTrigger = true;
        zone->AddComponent<Recorder>();
        return zone;
    }
    SceneObject* MakeBall(Vector3 at)
    {
        auto* ball = SceneObject::Create("ball");
        ball->GetTransform().SetPosition(at);
        ball->AddComponent<SphereCollider>();
        // Marks the ball as moving, which lets it report against a zone that has no body.
        ball->AddComponent<KinematicBody>();
        ball->AddComponent<Recorder>();
        return ball;
    }
    using Strings = std::vector<std::string>;
};

TEST_F(PhysicsTest, MovingBodyEntersAndLeavesATrigger)
{
    MakeZone();
    auto* ball = MakeBall({5, 0, 0});
    Frames(1);
    EXPECT_TRUE(g_Events.empty());
    ball->GetTransform().SetPosition({1.4f, 0, 0}); // 0.1 into the box
    Frames(1);
    EXPECT_EQ(g_Events, (Strings{"zone enter ball", "ball enter zone"}));
    Frames(3); // staying inside reports nothing more
    EXPECT_EQ(g_Events.size(), 2u);
    // One pair counts once, although both of its objects were told.
    EXPECT_EQ(Physics::OverlapCount(), 1u);
    ball->GetTransform().SetPosition({1.6f, 0, 0}); // 0.1 outside
    Frames(1);
    EXPECT_EQ(g_Events, (Strings{"zone enter ball", "ball enter zone", "zone exit ball", "ball exit zone"}));
}

TEST_F(PhysicsTest, EventsComeOnlyFromPhysicsSteps)
{
    MakeZone();
    MakeBall({0, 0, 0});
    // A physics step is 0.02 seconds. The 0.01 left over is kept, so the second frame completes a
    // step, which reports the enter to both sides.
    Frames(1, 0.01); // half a physics step: none ran
    EXPECT_TRUE(g_Events.empty());
    Frames(1, 0.01);
    EXPECT_EQ(g_Events.size(), 2u);
}

TEST_F(PhysicsTest, ShapesOverlapByTheirOwnGeometry)
{
    struct Case {
        const char* what;
        Vector3 ballAt;
        Vector3 zoneScale;
        bool overlaps;
    };
    // The box corner lies at (1, 1), about 0.57 from the ball's centre and so beyond its radius of
    // 0.5, though their bounding boxes overlap. At 1.45 the ball reaches in to 0.95, past the face
    // at 1. Scaled by 2, the face lies at 2: a ball at 2.4 reaches 1.9 and touches, one at 2.6
    // reaches 2.1 and misses.
    const Case cases[] = {
        {"box corner gap", {1.4f, 1.4f, 0}, {1, 1, 1}, false}, // sphere clears the corner
        {"box face", {1.45f, 0, 0}, {1, 1, 1}, true},
        {"scaled box", {2.4f, 0, 0}, {2, 1, 1}, true},
        {"scaled box miss", {2.6f, 0, 0}, {2, 1, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case without the zone and ball of the one before, which would otherwise
        // overlap with the new ones.
        FrameLoop::Reset();
        g_Events.clear();
        auto* zone = MakeZone();
        zone->GetTransform().SetLocalScale(c.zoneScale);
        MakeBall(c.ballAt);
        Frames(1);
        EXPECT_EQ(!g_Events.empty(), c.overlaps);
    }
    // A capsule lying along x reaches 1.5 from its centre; along y only 0.5.
    for (int direction : {0, 1}) {
        FrameLoop::Reset();
        g_Events.clear();
        // The near side of the ball is at 1.3: within the 1.5 of the lying capsule, outside the
        // 0.5 of the upright one.
        MakeBall({1.8f, 0, 0});
        auto* cap = SceneObject::Create("capsule");
        auto* cc = cap->AddComponent<CapsuleCollider>();
        cc->height = 3.0f;
        cc->direction = direction;
        cc->isTrigger = true;
        cap->AddComponent<Recorder>();
        Frames(1);
        EXPECT_EQ(!g_Events.empty(), direction == 0) << direction;
    }
}

TEST_F(PhysicsTest, PairsThatCannotReport)
{
    // Two triggers that never move; a moving body against a solid collider.
    auto* a = MakeZone();
    auto* b = SceneObject::Create("other zone");
    // Left at the origin, so it overlaps the zone from the start; what is missing is a body on
    // either side.
    b->AddComponent<SphereCollider>()->isTrigger = true;
    b->AddComponent<Recorder>();
    auto* solid = SceneObject::Create("solid");
    solid->GetTransform().SetPosition({10, 0, 0});
    solid->AddComponent<BoxCollider>();
    // Sits right inside the solid box, with a body, but neither of the two colliders is a trigger.
    MakeBall({10, 0, 0});
    Frames(2);
    EXPECT_TRUE(g_Events.empty());
    // A body on the parent moves the child's trigger too.
    b->GetTransform().SetParent(&a->GetTransform());
    // The two overlapped before without a report; the body makes the same pair count, and both
    // sides hear of it.
    a->AddComponent<KinematicBody>();
    Frames(1);
    EXPECT_EQ(g_Events, (Strings{"zone enter other zone", "other zone enter zone"}));
}

TEST_F(PhysicsTest, DisabledColliderEndsItsOverlapsDestroyedOneIsGone)
{
    auto* zone = MakeZone();
    auto* ball = MakeBall({0, 0, 0});
    auto* ball2 = MakeBall({0.5f, 0, 0});
    ball2->SetName("ball2");
    Frames(1);
    // Two pairs with the zone, each told to both sides, make four. The balls overlap each other as
    // well, but neither is a trigger.
    ASSERT_EQ(g_Events.size(), 4u);
    g_Events.clear();
    ball->GetComponent<SphereCollider>()->SetEnabled(false);
    // Gone before the next physics step, so its overlap is dropped without an exit, even for the
    // zone that is still there. The disabled ball does get its exit.
    DestroyImmediate(ball2);
    Frames(1);
    EXPECT_EQ(g_Events, (Strings{"zone exit ball", "ball exit zone"}));
    EXPECT_EQ(Physics::OverlapCount(), 0u);
    g_Events.clear();
    ball->GetComponent<SphereCollider>()->SetEnabled(true);
    // The ball is back, but now the zone is inactive, so there is no pair to report until it is
    // switched on again.
    zone->SetActive(false);
    Frames(1);
    EXPECT_TRUE(g_Events.empty());
    zone->SetActive(true);
    Frames(1);
    EXPECT_EQ(g_Events, (Strings{"zone enter ball", "ball enter zone"}));
}

// Removes whatever enters. No exit may follow for an object that is gone, so the exit callback
// throws to make one noticed.
class Destroyer : public Component, public TriggerListener {
public:
    void OnTriggerEnter(Component* other) override { DestroyImmediate(&other->GetSceneObject()); }
    void OnTriggerExit(Component*) override { throw std::runtime_error("unexpected"); }
};

TEST_F(PhysicsTest, ListenerDestroyingTheOtherObject)
{
    auto* zone = MakeZone();
    // Added behind the zone's Recorder, which therefore hears the enter before the ball is
    // destroyed.
    zone->AddComponent<Destroyer>();
    MakeBall({0, 0, 0});
    // More than one frame, so that an exit reported in a later step would be caught too.
    Frames(3);
    // The zone's recorder heard the enter; the ball went before it could.
    EXPECT_EQ(g_Events, (Strings{"zone enter ball"}));
    EXPECT_EQ(SceneObject::Find("ball"), nullptr);
    EXPECT_EQ(log->Count(LogLevel::Error), 0);
}

} // namespace
