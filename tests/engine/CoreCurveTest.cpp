/*
 * Checks curves that interpolate between timed keys using the tangents stored in them, and the
 * editing of those keys. Evaluation is compared with hand-computed values, including times outside
 * the keys, where the end values hold. The editing tests rely on keys staying sorted with distinct
 * times, so an index is valid only until the next edit. A time already taken is refused with -1
 * when adding or moving, but throws when a curve is built.
 */
#include "engine/core/KeyedCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Engine;

TEST(CoreCurve, EvaluatesAtBetweenAndOutsideKeys)
{
    const float INF = std::numeric_limits<float>::infinity();
    const KeyedCurve linear = KeyedCurve::Linear(0, 0, 1, 1);
    const KeyedCurve wide = KeyedCurve::Linear(0, 0, 4, 2);
    const KeyedCurve ease = KeyedCurve::EaseInOut(0, 0, 2, 4);
    // A key is written as time, value, in tangent, out tangent.
    const KeyedCurve kicked{{0, 0, 0, 2}, {2, 0, 0, 0}}; // leaves the first key with slope 2
    const KeyedCurve peak{{0, 0, 0, 0}, {0.5f, 1, 0, 0}, {1, 0, 0, 0}};
    const KeyedCurve step{{0, 1, 0, INF}, {1, 3, 0, 0}};
    const KeyedCurve single{{2, 7, 0, 0}};

    // For `kicked` at time 1, halfway through a segment of length 2, the out tangent has weight
    // 0.125, giving 0.125 * 2 * 2 = 0.5. At time 0.2 the weight is 0.081, giving 0.324.
    struct Case {
        const KeyedCurve* curve;
        float time, expected;
        const char* what;
    } cases[] = {
        {&linear, 0.0f, 0.0f, "linear at first key"},
        {&linear, 0.3f, 0.3f, "linear between keys"},
        {&linear, 1.0f, 1.0f, "linear at last key"},
        {&linear, -5.0f, 0.0f, "clamped before the first key"},
        {&linear, 9.0f, 1.0f, "clamped after the last key"},
        {&ease, 1.0f, 2.0f, "ease midpoint"},
        {&ease, 0.5f, 0.625f, "ease quarter: smoothstep of 1/4 is 0.15625"},
        {&ease, 1.5f, 3.375f, "ease three quarters"},
        {&kicked, 1.0f, 0.5f, "out tangent scaled by the segment length"},
        {&kicked, 0.2f, 0.324f, "out tangent near the key"},
        {&wide, 1.0f, 0.5f, "linear over a long segment"},
        {&peak, 0.5f, 1.0f, "middle key"},
        {&peak, 0.25f, 0.5f, "rising half"},
        {&peak, 0.75f, 0.5f, "falling half"},
        {&step, 0.99f, 1.0f, "infinite tangent holds the value"},
        {&step, 1.0f, 3.0f, "until the next key"},
        {&single, -1.0f, 7.0f, "one key is a constant"},
        {&single, 10.0f, 7.0f, "one key is a constant after it too"},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.curve->Evaluate(c.time), c.expected, 1e-5f) << c.what;
}

TEST(CoreCurve, IsContinuousAcrossInteriorKeys)
{
    // The key at time 1 arrives with slope -1 and leaves with 0.5, so the curve has a corner
    // there, but its value must not jump.
    const KeyedCurve curve{{0, 0, 0, 3}, {1, 2, -1, 0.5f}, {3, -1, 2, 2}, {4, 1, 0, 0}};
    for (float t : {1.0f, 3.0f}) {
        float at = curve.Evaluate(t);
        EXPECT_NEAR(curve.Evaluate(t - 1e-4f), at, 1e-3f) << "from the left of " << t;
        EXPECT_NEAR(curve.Evaluate(t + 1e-4f), at, 1e-3f) << "from the right of " << t;
    }
}

TEST(CoreCurve, EmptyCurveHasNoValue)
{
    KeyedCurve curve;
    EXPECT_TRUE(curve.Empty());
    EXPECT_EQ(curve.Evaluate(0.5f), 0.0f);
    EXPECT_EQ(curve.StartTime(), 0.0f);
    EXPECT_THROW(curve.RemoveKey(0), std::out_of_range);
}

TEST(CoreCurve, KeysStaySortedByTime)
{
    KeyedCurve curve{{2, 20, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(curve[0].time, 0.0f) << "constructor sorts";

    EXPECT_EQ(curve.AddKey(1, 10), 1);
    EXPECT_EQ(curve.AddKey(3, 30), 3);
    EXPECT_EQ(curve.AddKey(-1, -10), 0);
    EXPECT_EQ(curve.AddKey(1, 99), -1) << "a key at the same time is refused";
    ASSERT_EQ(curve.Length(), 5u);
    // Each value is ten times its time, so this also shows that the refused key did not overwrite
    // 10 with 99.
    for (std::size_t i = 0; i < curve.Length(); ++i)
        EXPECT_EQ(curve[i].value, 10.0f * curve[i].time);

    // Times -1, 0, 1, 2, 3 become 0, 1, 2, 2.5, 3, so the moved key ends up at index 3.
    EXPECT_EQ(curve.MoveKey(0, {2.5f, 25, 0, 0}), 3) << "moved key is re-sorted";
    EXPECT_EQ(curve.MoveKey(0, {3, 0, 0, 0}), -1) << "onto another key's time is refused";
    EXPECT_EQ(curve.MoveKey(0, {0.5f, 5, 0, 0}), 0) << "a key may keep its place";
    // Removes the key at time 1; index 0 now holds 0.5.
    curve.RemoveKey(1);
    float times[] = {0.5f, 2, 2.5f, 3};
    ASSERT_EQ(curve.Length(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(curve[i].time, times[i]);
    EXPECT_EQ(curve.StartTime(), 0.5f);
    EXPECT_EQ(curve.EndTime(), 3.0f);
    EXPECT_THROW(curve[4], std::out_of_range);
    EXPECT_THROW(curve.MoveKey(9, {}), std::out_of_range);
}

TEST(CoreCurve, InvalidKeysAreErrors)
{
    EXPECT_THROW((KeyedCurve{{1, 0, 0, 0}, {1, 2, 0, 0}}), std::invalid_argument);
    EXPECT_THROW(KeyedCurve::Linear(1, 0, 1, 5), std::invalid_argument);
    EXPECT_THROW(KeyedCurve::EaseInOut(0, 0, 0, 1), std::invalid_argument);
    KeyedCurve curve;
    // NaN compares false with any number, so such a key could not be kept in order.
    EXPECT_THROW(curve.AddKey(std::nanf(""), 1), std::invalid_argument);
}
