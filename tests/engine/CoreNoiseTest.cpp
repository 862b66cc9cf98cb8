/*
 * Checks 2D gradient noise by its properties, not by stored values: range, average and spread, the
 * value at whole coordinates, smoothness, repeatability and period. Sampling is deterministic, so
 * a failure repeats on each run.
 */
#include "engine/core/Noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Engine;

TEST(CoreNoise, StaysInZeroToOneAroundAHalf)
{
    double sum = 0, sumSq = 0;
    float lo = 1, hi = 0;
    const int side = 300;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            // The fractional steps spread samples over many positions within the cells, and x runs
            // from -20 to about 21, so negative coordinates are covered too.
            float v = PerlinNoise(i * 0.137f - 20.0f, j * 0.113f + 3.0f);
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
            sum += v;
            sumSq += double(v) * v;
        }
    const double n = double(side) * side, mean = sum / n;
    EXPECT_GE(lo, 0.0f);
    EXPECT_LE(hi, 1.0f);
    EXPECT_NEAR(mean, 0.5, 0.03);
    // The standard deviation, as the root of the mean square minus the squared mean. A constant
    // 0.5 would pass the range and mean checks but fail here.
    EXPECT_GT(std::sqrt(sumSq / n - mean * mean), 0.05) << "the noise varies";
    EXPECT_LT(lo, 0.2f);
    EXPECT_GT(hi, 0.8f);
}

TEST(CoreNoise, IsAHalfOnTheLattice)
{
    for (float x : {0.0f, 1.0f, 7.0f, -3.0f, 255.0f, 1000.0f})
        for (float y : {0.0f, 2.0f, -11.0f})
            EXPECT_FLOAT_EQ(PerlinNoise(x, y), 0.5f) << x << ", " << y;
}

TEST(CoreNoise, IsContinuousAndRepeatable)
{
    // Bounded slope: a small step moves the value by a proportionally small amount,
    // including across the lattice lines at whole numbers.
    const float h = 1e-3f;
    for (int i = 0; i < 4000; ++i) {
        float x = -7.0f + i * 0.00731f, y = 0.01f + i * 0.00377f;
        float v = PerlinNoise(x, y);
        // Allows a slope of at most 3: a step of 0.001 may change the value by less than 0.003.
        ASSERT_LT(std::fabs(PerlinNoise(x + h, y) - v), 3.0f * h) << x << ", " << y;
        ASSERT_LT(std::fabs(PerlinNoise(x, y + h) - v), 3.0f * h) << x << ", " << y;
        ASSERT_EQ(PerlinNoise(x, y), v);
    }
    // The slope has no kink at the lattice lines either: one-sided slopes agree.
    for (float x : {2.0f, -5.0f, 13.0f})
        for (float y : {0.4f, 3.7f, -8.2f}) {
            float v = PerlinNoise(x, y);
            float left = (v - PerlinNoise(x - h, y)) / h, right = (PerlinNoise(x + h, y) - v) / h;
            EXPECT_NEAR(left, right, 0.02f) << x << ", " << y;
        }
    EXPECT_NEAR(PerlinNoise(0.3f, 0.7f), PerlinNoise(256.3f, 0.7f), 1e-4f) << "period of 256";
}

TEST(CoreNoise, NonFiniteCoordinatesAreErrors)
{
    EXPECT_THROW(PerlinNoise(std::numeric_limits<float>::quiet_NaN(), 0), std::invalid_argument);
    EXPECT_THROW(PerlinNoise(0, std::numeric_limits<float>::infinity()), std::invalid_argument);
    // Large but finite coordinates are accepted, even far beyond what an int can hold.
    EXPECT_NO_THROW(PerlinNoise(1e30f, -1e30f));
}
