/*
 * Checks the random generator for repeatable sequences and for the bounds and distribution of what
 * it draws. Statistical checks use fixed seeds, so they give the same result on each run, but a
 * change to the algorithm or to the order of draws shifts their samples. The shared generator is
 * compared with a separate one given the same seed, which must make the same calls in the same
 * order to stay in step.
 */
#include "engine/core/Random.h"
#include "engine/core/Vectors.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <stdexcept>
#include <vector>

using namespace Engine;

namespace {

std::vector<std::uint32_t> Draw(RandomGenerator& g, int n)
{
    std::vector<std::uint32_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(g.NextUInt());
    return out;
}

} // namespace

TEST(CoreRandom, SeedsGiveRepeatableSequences)
{
    RandomGenerator a(42), b(42), c(43);
    const auto first = Draw(a, 100);
    EXPECT_EQ(first, Draw(b, 100));
    EXPECT_NE(first, Draw(c, 100));
    a.InitState(42);
    EXPECT_EQ(first, Draw(a, 100)) << "re-seeding restarts the sequence";

    RandomGenerator zero(0);
    // A hundred distinct values rule out a short cycle at the start of the sequence.
    EXPECT_EQ(std::set<std::uint32_t>(first.begin(), first.end()).size(), 100u);
    EXPECT_NE(Draw(zero, 10), std::vector<std::uint32_t>(10, 0u)) << "seed 0 is a working seed";

    const auto state = a.GetState();
    const auto next = Draw(a, 20);
    a.SetState(state);
    EXPECT_EQ(Draw(a, 20), next) << "a saved state replays";
    // A default state is refused, so callers must pass one obtained from GetState.
    EXPECT_THROW(a.SetState({}), std::invalid_argument);
}

TEST(CoreRandom, SharedGeneratorIsSeededByInitState)
{
    Random::InitState(1234);
    float v1 = Random::Value();
    int i1 = Random::Range(0, 1000);
    RandomGenerator same(1234);
    EXPECT_EQ(v1, same.Value());
    EXPECT_EQ(i1, same.Range(0, 1000));
    EXPECT_EQ(Random::GetState(), same.GetState());
}

TEST(CoreRandom, IntegerRangeExcludesMax)
{
    RandomGenerator g(5);
    std::set<int> seen;
    for (int i = 0; i < 20000; ++i) {
        int r = g.Range(-100, 100);
        ASSERT_GE(r, -100);
        ASSERT_LT(r, 100);
        seen.insert(r);
    }
    // With 20000 draws over 200 values, each is expected about 100 times, so a value that is
    // absent points to the range and not to chance.
    EXPECT_EQ(seen.size(), 200u) << "every value in [-100, 100) comes up";

    std::set<int> reversed;
    for (int i = 0; i < 1000; ++i)
        reversed.insert(g.Range(5, 2));
    // Counting goes down from the first bound: 5, 4, 3, stopping before 2.
    EXPECT_EQ(reversed, (std::set<int>{3, 4, 5})) << "reversed bounds still exclude max";

    EXPECT_EQ(g.Range(7, 7), 7);
    bool negative = false, positive = false;
    for (int i = 0; i < 100; ++i) {
        // INT_MAX - INT_MIN is 2^32 - 1, which does not fit in an int, so the span has to be
        // computed in a wider or unsigned type.
        int r = g.Range(INT_MIN, INT_MAX);
        ASSERT_LT(r, INT_MAX);
        negative |= r < 0;
        positive |= r > 0;
    }
    EXPECT_TRUE(negative && positive) << "the full span does not overflow";
}

TEST(CoreRandom, FloatRangesIncludeTheirBounds)
{
    RandomGenerator g(9);
    double sum = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        float v = g.Value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        sum += v;
        float r = g.Range(-2.5f, 4.0f);
        ASSERT_GE(r, -2.5f);
        ASSERT_LE(r, 4.0f);
        // Reversed float bounds cover the same interval as ordered ones.
        float back = g.Range(4.0f, -2.5f);
        ASSERT_GE(back, -2.5f);
        ASSERT_LE(back, 4.0f);
    }
    EXPECT_NEAR(sum / n, 0.5, 0.01);
    EXPECT_EQ(g.Range(3.0f, 3.0f), 3.0f);
}

TEST(CoreRandom, PointsAreUniformOverCircleBallAndSphere)
{
    RandomGenerator g(11);
    const int n = 20000;
    int innerCircle = 0, innerBall = 0;
    Vector3 sphereMean(0);
    for (int i = 0; i < n; ++i) {
        Vector2 c = g.InsideUnitCircle();
        ASSERT_LE(Magnitude(c), 1.0f + 1e-6f);
        // Counts points within half the radius. Picking the radius itself evenly would put half of
        // them here, crowding the centre.
        innerCircle += Magnitude(c) < 0.5f;
        Vector3 b = g.InsideUnitSphere();
        ASSERT_LE(Magnitude(b), 1.0f + 1e-6f);
        innerBall += Magnitude(b) < 0.5f;
        Vector3 s = g.OnUnitSphere();
        ASSERT_NEAR(Magnitude(s), 1.0f, 1e-5f);
        sphereMean += s;
        ASSERT_NEAR(glm::length(g.Rotation()), 1.0f, 1e-5f);
    }
    // The inner half radius holds a quarter of a disc and an eighth of a ball.
    EXPECT_NEAR(double(innerCircle) / n, 0.25, 0.015);
    EXPECT_NEAR(double(innerBall) / n, 0.125, 0.015);
    // On an even sphere opposite directions cancel, so the average of all points lies near the
    // origin.
    EXPECT_LT(Magnitude(sphereMean / float(n)), 0.03f);
}
