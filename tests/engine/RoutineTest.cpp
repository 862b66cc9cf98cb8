/*
 * Checks when engine routines, which are coroutines started on a component, take their steps and
 * what ends them. Each small routine writes to a local of the test through a pointer or reference,
 * while the test moves the clock with Frames and then compares what was written. A routine keeps
 * such an address for its whole life, so the local has to outlive any step or destructor that
 * writes to it. Expected frame numbers count from the start of the test or the last reset.
 */
#include "EngineFixture.h"
#include "engine/runtime/Routine.h"
#include "engine/runtime/Time.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using namespace Engine;
using ::testing::ElementsAre;

namespace {

struct Host : Component {};

// Notes the frame in which each step of a routine ran.
struct Trace {
    std::vector<std::string> steps;
    void Mark(const std::string& what) { steps.push_back(what + "@" + std::to_string(Time::FrameCount())); }
};

// Sets a flag when the routine's frame is destroyed, finished or not.
struct FrameGuard {
    bool* destroyed;
    ~FrameGuard() { *destroyed = true; }
};

class RoutineTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        host = SceneObject::Create("Host")->AddComponent<Host>();
    }
    Host* host = nullptr;
};

Routine WaitFrames(Trace& t, int frames)
{
    t.Mark("begin");
    for (int i = 0; i < frames; ++i)
        co_await NextFrame{};
    t.Mark("end");
}

TEST_F(RoutineTest, FirstStepRunsAtOnceAndEachNextFrameWaitsOneFrame)
{
    Trace t;
    Frames(2);
    // Starting runs the routine up to its first wait at once, in frame 2; three NextFrame waits
    // then end in frame 2 + 3 = 5.
    host->StartRoutine(WaitFrames(t, 3));
    EXPECT_THAT(t.steps, ElementsAre("begin@2"));
    Frames(3);
    EXPECT_THAT(t.steps, ElementsAre("begin@2", "end@5"));
}

Routine WaitScaled(Trace& t, double seconds)
{
    co_await WaitSeconds{seconds};
    t.Mark("scaled");
}

Routine WaitReal(Trace& t, double seconds)
{
    co_await WaitRealSeconds{seconds};
    t.Mark("real");
}

TEST_F(RoutineTest, SecondsFollowTheTimeScaleAndRealSecondsDoNot)
{
    struct Case {
        float timeScale;
        const char* scaledDone;
    };
    // Frames of 1/30 s: 0.5 scaled seconds take 15 frames at scale 1 and 30
    // at scale 0.5; 0.5 real seconds take 15 frames either way.
    const Case cases[] = {{1.0f, "scaled@15"}, {0.5f, "scaled@30"}, {2.0f, "scaled@8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeScale);
        // Every case counts from frame 0, so the clock is reset and a new host made before the
        // scale is set.
        FrameLoop::Reset();
        host = SceneObject::Create("Host")->AddComponent<Host>();
        Time::SetTimeScale(c.timeScale);
        Trace t;
        host->StartRoutine(WaitScaled(t, 0.5));
        host->StartRoutine(WaitReal(t, 0.5));
        // At scale 2 a frame adds 1/15 s, so 0.5 s takes 7.5 frames and ends in the 8th. Forty
        // frames leave room for the slowest case.
        Frames(40, 1.0 / 30.0);
        ASSERT_EQ(t.steps.size(), 2u);
        // The order varies: the real wait ends first at scale 0.5 and last at scale 2.
        EXPECT_THAT(t.steps, ::testing::UnorderedElementsAre(c.scaledDone, "real@15"));
    }
}

// Takes the pointer by value, so the coroutine's own copy keeps the operation alive through the
// wait and for the Error call after it.
Routine WaitOperation(Trace& t, std::shared_ptr<SceneLoadOperation> op)
{
    co_await op;
    t.Mark(op->Error().empty() ? "loaded" : "failed");
}

TEST_F(RoutineTest, WaitingForAnOperationResumesInTheFrameItCompletes)
{
    SceneManager::RegisterScene("Level", [](Scene&) { SceneObject::Create("LevelRoot"); });
    Trace t;
    Frames(1);
    host->StartRoutine(WaitOperation(t, SceneManager::LoadSceneAsync("Level", LoadSceneMode::Additive)));
    // A failed load completes too, so its waiter resumes and tells the failure by the error text.
    host->StartRoutine(WaitOperation(t, SceneManager::LoadSceneAsync("Missing", LoadSceneMode::Additive)));
    EXPECT_TRUE(t.steps.empty());
    Frames(1);
    EXPECT_THAT(t.steps, ElementsAre("loaded@2", "failed@2"));
    EXPECT_NE(SceneObject::Find("LevelRoot"), nullptr);
}

Routine Child(Trace& t)
{
    t.Mark("child begin");
    co_await NextFrame{};
    // NextFrame resumed in frame 2; the condition then holds until frame 4.
    co_await WaitUntil{[] { return Time::FrameCount() >= 4; }};
    t.Mark("child end");
}

Routine Parent(Trace& t)
{
    t.Mark("parent begin");
    co_await Child(t);
    t.Mark("parent end");
    co_await WaitEndOfFrame{};
    t.Mark("end of frame");
}

TEST_F(RoutineTest, AwaitingARoutineWaitsForItsEnd)
{
    Trace t;
    Frames(1);
    host->StartRoutine(Parent(t));
    Frames(4);
    // The child runs before its parent in frame 4, and the parent resumes in
    // the same pass once the child has ended.
    EXPECT_THAT(t.steps, ElementsAre("parent begin@1", "child begin@1", "child end@4", "parent end@4",
                                     "end of frame@4"));
}

Routine Forever(bool* destroyed, int* steps)
{
    FrameGuard guard{destroyed};
    for (;;) {
        ++*steps;
        co_await NextFrame{};
    }
}

TEST_F(RoutineTest, RoutinesEndWithTheirComponentOrWhenStopped)
{
    bool destroyedA = false, destroyedB = false, destroyedC = false;
    int stepsA = 0, stepsB = 0, stepsC = 0;
    SceneObject* other = SceneObject::Create("Other");
    Host* second = other->AddComponent<Host>();
    RoutineId a = host->StartRoutine(Forever(&destroyedA, &stepsA));
    host->StartRoutine(Forever(&destroyedB, &stepsB));
    second->StartRoutine(Forever(&destroyedC, &stepsC));
    Frames(2);
    EXPECT_EQ(stepsA, 3);

    host->StopRoutine(a);
    EXPECT_TRUE(destroyedA);
    Destroy(other); // end of frame
    Frames(1);
    EXPECT_TRUE(destroyedC);
    // Destroy waits for the end of the frame, so this routine still took its step in the third
    // one: 1 at the start + 3.
    EXPECT_EQ(stepsC, 4);
    EXPECT_FALSE(destroyedB);

    // Deactivating ends the routine within the call, and a later start on the inactive object is
    // refused with id 0.
    host->GetSceneObject().SetActive(false);
    EXPECT_TRUE(destroyedB);
    EXPECT_EQ(stepsB, 4);
    EXPECT_EQ(host->StartRoutine(Forever(&destroyedA, &stepsA)), 0u);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "not on an active scene object"));
}

Routine Throws(Trace& t)
{
    t.Mark("before");
    co_await NextFrame{};
    throw std::runtime_error("routine broke");
}

TEST_F(RoutineTest, AnExceptionEndsOnlyThatRoutine)
{
    Trace t;
    bool destroyed = false;
    int steps = 0;
    host->StartRoutine(Throws(t));
    host->StartRoutine(Forever(&destroyed, &steps));
    Frames(3);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "Exception in routine of"));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "routine broke"));
    // The throw comes in the first of three frames, yet this routine steps in all of them: 1 + 3.
    EXPECT_EQ(steps, 4);
    EXPECT_FALSE(destroyed);
    host->StopAllRoutines();
    EXPECT_TRUE(destroyed);
}

Routine CountFixed(int* steps)
{
    for (;;) {
        co_await WaitFixedStep{};
        ++*steps;
    }
}

TEST_F(RoutineTest, PhysicsStepsAccumulateScaledTimeAndAreCapped)
{
    int steps = 0;
    host->StartRoutine(CountFixed(&steps));
    Frames(3, 0.05); // 0.15 s of 0.02 s steps
    // 0.15 / 0.02 = 7.5, so seven steps run and 0.01 s is carried over.
    EXPECT_EQ(steps, 7);
    steps = 0;
    Time::SetTimeScale(0.5f);
    Frames(4, 0.02); // 0.04 scaled seconds, on top of the 0.01 left over
    EXPECT_EQ(steps, 2);
    steps = 0;
    Time::SetTimeScale(1.0f);
    Frames(1, 10.0); // a stall: capped at a third of a second
    // The carried 0.01 s counts: 0.3433 / 0.02 gives 17 steps, where a third of a second alone
    // would give 16.
    EXPECT_EQ(steps, 17);
    EXPECT_FLOAT_EQ(Time::DeltaTime(), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(Time::UnscaledDeltaTime(), 10.0f);
}

} // namespace
