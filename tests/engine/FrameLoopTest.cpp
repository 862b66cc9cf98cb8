/*
 * Drives the frame loop in simulated and real time and checks the frames run, the clocks and the
 * handling of bad settings. A component in the scene records each frame's delta and can ask the
 * loop to quit. Frame count and clocks carry on from one Run to the next, so expected values add
 * up within a test.
 */
#include "EngineFixture.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"

using namespace Engine;

namespace {

// Asks the loop to stop once it has seen enough frames.
struct Stopper : Component {
    // Compared for equality, so it has to lie ahead of the current frame count to take effect.
    std::uint64_t stopAt = 0;
    std::vector<float> deltas;

protected:
    void Update() override
    {
        deltas.push_back(Time::DeltaTime());
        if (Time::FrameCount() == stopAt)
            FrameLoop::RequestQuit();
    }
};

using FrameLoopTest = EngineTest;

TEST_F(FrameLoopTest, SimulatedRunsUseTheTargetFrameRateOrTheGivenFrameTime)
{
    auto* s = SceneObject::Create("Clock")->AddComponent<Stopper>();
    Time::SetTargetFrameRate(30);
    EXPECT_EQ(FrameLoop::Run({.frames = 3}), 3u);
    EXPECT_EQ(Time::FrameCount(), 3u);
    EXPECT_NEAR(Time::TimeSinceStart(), 0.1, 1e-9);

    Time::SetTimeScale(0.5f);
    // The given frame time wins over the rate of 30. Two frames add 0.4 s unscaled and, at half
    // speed, 0.2 s scaled to the 0.1 s so far.
    EXPECT_EQ(FrameLoop::Run({.frames = 2, .frameTime = 0.2}), 2u);
    EXPECT_NEAR(Time::TimeSinceStart(), 0.3, 1e-6);
    EXPECT_NEAR(Time::UnscaledTimeSinceStart(), 0.5, 1e-6);
    EXPECT_FLOAT_EQ(s->deltas.back(), 0.1f);

    // Without a budget the loop runs until something asks it to stop.
    s->stopAt = 9;
    // Five frames have run already, so stopping at number 9 takes four more.
    EXPECT_EQ(FrameLoop::Run({}), 4u);
    EXPECT_TRUE(FrameLoop::QuitRequested());
}

TEST_F(FrameLoopTest, RealTimeRunsMeasureTheirFrames)
{
    SceneObject::Create("Clock")->AddComponent<Stopper>();
    Time::SetTargetFrameRate(1000);
    EXPECT_EQ(FrameLoop::Run({.frames = 3, .realTime = true}), 3u);
    EXPECT_GT(Time::UnscaledTimeSinceStart(), 0.0);
    EXPECT_GT(Time::RealtimeSinceStartup(), 0.0);
}

TEST_F(FrameLoopTest, BadSettingsAreRefusedWithAnError)
{
    Time::SetTimeScale(-1.0f);
    Time::SetFixedDeltaTime(0.0f);
    // A negative step does not move the clock, and each of the three bad values logs one error.
    FrameLoop::Step(-5.0);
    EXPECT_FLOAT_EQ(Time::TimeScale(), 1.0f);
    EXPECT_FLOAT_EQ(Time::FixedDeltaTime(), 0.02f);
    EXPECT_DOUBLE_EQ(Time::UnscaledTimeSinceStart(), 0.0);
    EXPECT_EQ(log->Count(LogLevel::Error), 3);
}

} // namespace
