/*
 * Checks the scalar helpers against worked results and the SmoothDamp family by stepping springs
 * through many frames. SmoothDamp returns the new position and keeps the spring's velocity in a
 * variable passed by reference, which it both reads and rewrites, so each spring needs its own
 * variable, carried from call to call. Limits on the motion are asserted after each step, since an
 * overshoot in the middle could be gone by the end.
 */
#include "engine/core/Scalar.h"
#include "engine/core/Vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace Engine;

TEST(CoreScalar, FunctionsGiveScriptSemantics)
{
    // Rows worth tracing: Repeat(-1, 3) wraps upwards to 2, while -1e-9 + 360 would round to 360,
    // outside the range, so 0 is wanted. PingPong(4, 3) has turned back by 1, giving 2. LerpAngle
    // does not wrap its result: 350 + 20 * 0.5 = 360. SmoothStep at 0.25 is 0.25 * 0.25 * (3 - 2 *
    // 0.25) = 0.15625 of the range. Halves round to the even neighbour, so 2.5 gives 2 and 3.5
    // gives 4.
    struct Case {
        const char* what;
        // Integer results are cast to float to share this column; the values are small enough to
        // be exact.
        float actual;
        float expected;
    } cases[] = {
        {"Clamp above", Clamp(5.0f, 0.0f, 3.0f), 3.0f},
        {"Clamp below", Clamp(-1.0f, 0.0f, 3.0f), 0.0f},
        {"Clamp01", Clamp01(1.5f), 1.0f},
        {"Lerp clamps", Lerp(0.0f, 10.0f, 1.5f), 10.0f},
        {"LerpUnclamped", LerpUnclamped(0.0f, 10.0f, 1.5f), 15.0f},
        {"InverseLerp", InverseLerp(10.0f, 20.0f, 15.0f), 0.5f},
        {"InverseLerp reversed", InverseLerp(20.0f, 10.0f, 12.5f), 0.75f},
        {"InverseLerp empty range", InverseLerp(5.0f, 5.0f, 7.0f), 0.0f},
        {"MoveTowards step", MoveTowards(0.0f, 10.0f, 3.0f), 3.0f},
        {"MoveTowards arrives", MoveTowards(9.0f, 10.0f, 3.0f), 10.0f},
        {"MoveTowards down", MoveTowards(0.0f, -10.0f, 3.0f), -3.0f},
        {"MoveTowards pushed away", MoveTowards(1.0f, 10.0f, -2.0f), -1.0f},
        {"Repeat", Repeat(7.0f, 3.0f), 1.0f},
        {"Repeat negative", Repeat(-1.0f, 3.0f), 2.0f},
        {"Repeat tiny negative", Repeat(-1e-9f, 360.0f), 0.0f},
        {"PingPong up", PingPong(2.0f, 3.0f), 2.0f},
        {"PingPong back", PingPong(4.0f, 3.0f), 2.0f},
        {"PingPong again", PingPong(7.0f, 3.0f), 1.0f},
        {"DeltaAngle across zero", DeltaAngle(350.0f, 10.0f), 20.0f},
        {"DeltaAngle back", DeltaAngle(10.0f, 350.0f), -20.0f},
        {"DeltaAngle half turn", DeltaAngle(0.0f, 540.0f), 180.0f},
        {"LerpAngle short way", LerpAngle(350.0f, 10.0f, 0.5f), 360.0f},
        {"MoveTowardsAngle", MoveTowardsAngle(350.0f, 10.0f, 5.0f), 355.0f},
        {"SmoothStep middle", SmoothStep(0.0f, 10.0f, 0.5f), 5.0f},
        {"SmoothStep quarter", SmoothStep(0.0f, 10.0f, 0.25f), 1.5625f},
        {"SmoothStep clamps", SmoothStep(0.0f, 10.0f, 2.0f), 10.0f},
        {"Sign zero", Sign(0.0f), 1.0f},
        {"Sign negative", Sign(-2.0f), -1.0f},
        {"RoundToInt half to even", float(RoundToInt(2.5f)), 2.0f},
        {"RoundToInt half up to even", float(RoundToInt(3.5f)), 4.0f},
        {"RoundToInt negative half", float(RoundToInt(-2.5f)), -2.0f},
        {"RoundToInt plain", float(RoundToInt(2.6f)), 3.0f},
        {"FloorToInt negative", float(FloorToInt(-0.5f)), -1.0f},
        {"NextPowerOfTwo", float(NextPowerOfTwo(5)), 8.0f},
        {"NextPowerOfTwo exact", float(NextPowerOfTwo(8)), 8.0f},
        {"NextPowerOfTwo zero", float(NextPowerOfTwo(0)), 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.actual, c.expected, 1e-5f) << c.what;
}

// The engine's numbers on the phone are the ones the tests saw here: every
// operation rounds on its own, whatever the processor. A multiply fused with
// the add after it (one rounding, as compilers for Arm do when allowed) gives
// 1.49e-8 for these, where 10 * 0.1f rounds to 1 before the add.
TEST(CoreScalar, EveryOperationRoundsOnItsOwnOnEveryProcessor)
{
    volatile float tenth = 0.1f; // read at run time, so the compiler cannot fold it
    // The comparison is exact because a usual tolerance would hide an error of 1.49e-8. Both calls
    // are needed, as the test and the engine library can be compiled with different settings.
    EXPECT_EQ(LerpUnclamped(-1.0f, 9.0f, tenth), 0.0f) << "inline, compiled here";
    EXPECT_EQ(LerpAngle(-1.0f, 9.0f, tenth), 0.0f) << "compiled into the engine library";
}

TEST(CoreScalar, ApproximatelyIsRelativeWithAFloorAtZero)
{
    // The allowed gap grows with the values: 0.5 passes at a million, while 0.001 fails at 1. Near
    // zero a purely relative gap would shrink to nothing, so a small fixed floor lets 1e-7 pass
    // and still refuses 1e-4.
    EXPECT_TRUE(Approximately(1.0f, 1.0f + 1e-7f));
    EXPECT_TRUE(Approximately(0.0f, 1e-7f));
    EXPECT_TRUE(Approximately(1e6f, 1e6f + 0.5f));
    EXPECT_FALSE(Approximately(1.0f, 1.001f));
    EXPECT_FALSE(Approximately(0.0f, 1e-4f));
    EXPECT_FALSE(Approximately(1e6f, 1e6f + 4.0f));
}

TEST(CoreScalar, BadArgumentsAreErrors)
{
    EXPECT_THROW(Repeat(1.0f, 0.0f), std::invalid_argument);
    EXPECT_THROW(PingPong(1.0f, -2.0f), std::invalid_argument);
    // The next power of two would be 2^31, which a 32-bit int cannot hold.
    EXPECT_THROW(NextPowerOfTwo((1 << 30) + 1), std::out_of_range);
    float v = 0;
    // With six arguments the fifth is the speed limit and the last the time step; it is the
    // negative limit that is refused.
    EXPECT_THROW(SmoothDamp(0.0f, 1.0f, v, 0.3f, -1.0f, 0.02f), std::invalid_argument);
}

// A critically damped spring released at rest a distance d from its target
// follows x(t) = d (1 + wt) e^(-wt) with w = 2 / smoothTime.
TEST(CoreSmoothDamp, FollowsTheCriticallyDampedSpring)
{
    const float smoothTime = 0.5f, dt = 0.002f, d = 10.0f;
    // Here w = 4, so at t = 0.5 the exact distance is 10 * (1 + 2) * e^-2, about 4.06. The
    // tolerance below is one percent of the starting distance, 0.1 at each step.
    const float omega = 2.0f / smoothTime;
    float x = d, v = 0;
    for (int step = 1; step <= 1000; ++step) {
        // The step comes before the comparison, so after call number n the position belongs to
        // time n * dt; that is why the count starts at 1.
        x = SmoothDamp(x, 0.0f, v, smoothTime, dt);
        float t = step * dt;
        float exact = d * (1.0f + omega * t) * std::exp(-omega * t);
        ASSERT_NEAR(x, exact, 0.01f * d) << "at t=" << t;
    }
}

TEST(CoreSmoothDamp, ConvergesWithoutPassingTheTarget)
{
    struct Case {
        float start, target, velocity, smoothTime, dt;
    } cases[] = {
        {0, 1, 0, 0.3f, 1.0f / 60},
        {5, -3, 0, 0.1f, 1.0f / 30},
        {0, 1, 0, 0.05f, 0.5f},   // steps much longer than the smooth time
        {0, 1, 100, 0.3f, 0.02f}, // flung at the target
        {2, 0, 0, 0.0f, 0.02f},   // zero smooth time is taken as the smallest
    };
    for (const auto& c : cases) {
        float x = c.start, v = c.velocity;
        // The sign of the way to go lets one inequality serve both directions. From 5 to -3 it is
        // -1, so x = -3.5 gives (-0.5) * (-1) = 0.5 and fails, while x = -2 gives -1 and passes.
        float side = c.target > c.start ? 1.0f : -1.0f;
        bool arrived = false;
        // The limit of 2000 steps ends the loop for a spring that stalls, and the check after it
        // then reports the case.
        for (int i = 0; i < 2000 && !arrived; ++i) {
            x = SmoothDamp(x, c.target, v, c.smoothTime, c.dt);
            ASSERT_LE((x - c.target) * side, 0.0f) << "passed the target from " << c.start;
            arrived = std::fabs(x - c.target) < 1e-4f;
        }
        EXPECT_TRUE(arrived) << "from " << c.start << " to " << c.target;
    }

    // At 100 units a second, 0.02 s covers 2 units before damping, twice the distance to the
    // target. The result has to be the target exactly, with the velocity cleared.
    float v = 100;
    EXPECT_EQ(SmoothDamp(0.0f, 1.0f, v, 0.3f, 0.02f), 1.0f);
    EXPECT_EQ(v, 0.0f) << "landing on the target stops the spring";
}

TEST(CoreSmoothDamp, MaxSpeedCapsTheMotion)
{
    const float maxSpeed = 2.0f, dt = 0.01f;
    float x = 0, v = 0;
    for (int i = 0; i < 500; ++i) {
        float before = x;
        x = SmoothDamp(x, 100.0f, v, 0.5f, maxSpeed, dt);
        ASSERT_LE(v, maxSpeed);
        // The extra 0.1 percent allows for rounding: the step is the small difference of two much
        // larger positions.
        ASSERT_LE(x - before, maxSpeed * dt * 1.001f);
    }
    // A spring stuck at 0 would satisfy both limits above. At full speed 500 steps cover 10 units,
    // and at least half of that is demanded.
    EXPECT_GT(x, 0.5f * maxSpeed * 500 * dt) << "the capped spring still moves";
}

TEST(CoreSmoothDamp, NoTimeMeansNoChange)
{
    float v = 3;
    // A zero time step has to be handled apart, since a velocity worked out as distance over time
    // would divide by zero.
    EXPECT_EQ(SmoothDamp(1.0f, 5.0f, v, 0.3f, 0.0f), 1.0f);
    EXPECT_EQ(v, 3.0f);
}

TEST(CoreSmoothDamp, AngleTurnsTheShortWayRound)
{
    float a = 350, v = 0;
    for (int i = 0; i < 300; ++i) {
        // The angle is not wrapped on the way: from 350 it climbs through 360 towards 370, the
        // same direction as 10. Repeat brings it back into one turn for the last check.
        a = SmoothDampAngle(a, 10.0f, v, 0.2f, INFINITY_F, 0.02f);
        ASSERT_GE(a, 350.0f);
        ASSERT_LE(a, 370.0f);
    }
    EXPECT_NEAR(Repeat(a, 360.0f), 10.0f, 1e-3f);
}

TEST(CoreSmoothDamp, VectorsMatchTheScalarSpringAndNeverPass)
{
    // Along one axis the vector spring is the scalar spring.
    Vector3 p(0), pv(0);
    float x = 0, xv = 0;
    for (int i = 0; i < 100; ++i) {
        p = SmoothDamp(p, Vector3(4, 0, 0), pv, 0.3f, 1.0f / 60);
        x = SmoothDamp(x, 4.0f, xv, 0.3f, 1.0f / 60);
        ASSERT_NEAR(p.x, x, 1e-5f);
        ASSERT_EQ(p.y, 0.0f);
    }

    // Flung sideways past a 2D target, it curves in but never ends beyond it.
    Vector2 q(0), qv(0, 50);
    const Vector2 target(3, 4);
    for (int i = 0; i < 600; ++i) {
        Vector2 before = q;
        q = SmoothDamp(q, target, qv, 0.2f, 1.0f / 30);
        // The product is positive when the new point lies beyond the target as seen from the
        // previous one. From (0, 0), landing on (3, 5) gives 3 * 0 + 4 * 1 = 4 and fails; landing
        // on (0, 5) gives 3 * -3 + 4 * 1 = -5, which is only sideways and passes.
        ASSERT_LE(glm::dot(target - before, q - target), 0.0f);
    }
    EXPECT_LT(Distance(q, target), 1e-3f);
}
