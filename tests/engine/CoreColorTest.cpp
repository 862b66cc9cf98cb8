/*
 * Checks colour arithmetic, conversions between float, byte and HSV colours, and rectangle overlap
 * against values worked out by hand. Float results are compared channel by channel within a
 * tolerance, while byte colours and rectangles must match exactly. The HSV and overlap tests run
 * through tables, and each row is checked in both directions: to RGB and back, or with the two
 * rectangles swapped. The tests share no state.
 */
#include "engine/core/Colors.h"

#include <gtest/gtest.h>

using namespace Engine;

namespace {

void ExpectColorNear(Color actual, Color expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}

} // namespace

TEST(CoreColor, ArithmeticIsPerChannelAndUnclamped)
{
    const Color a(0.2f, 0.4f, 0.6f, 1.0f), b(0.5f, 0.5f, 0.5f, 0.5f);
    ExpectColorNear(a + b, Color(0.7f, 0.9f, 1.1f, 1.5f));
    ExpectColorNear(a - b, Color(-0.3f, -0.1f, 0.1f, 0.5f));
    ExpectColorNear(a * b, Color(0.1f, 0.2f, 0.3f, 0.5f));
    ExpectColorNear(a * 2.0f, Color(0.4f, 0.8f, 1.2f, 2.0f));
    ExpectColorNear(2.0f * a, a * 2.0f);
    ExpectColorNear(a / 2.0f, Color(0.1f, 0.2f, 0.3f, 0.5f));
    Color c = a;
    c += b;
    c *= 0.5f;
    ExpectColorNear(c, (a + b) * 0.5f);

    ExpectColorNear(Lerp(COLOR_BLACK, COLOR_WHITE, 0.25f), Color(0.25f, 0.25f, 0.25f, 1));
    // The blend factor is clamped to 1, so 3.0 gives the end colour itself.
    ExpectColorNear(Lerp(COLOR_CLEAR, COLOR_RED, 3.0f), COLOR_RED);
    // Without clamping, grey's 0.5 doubles to 1. Alpha stays 1 because both ends have it.
    ExpectColorNear(LerpUnclamped(COLOR_BLACK, COLOR_GRAY, 2.0f), Color(1, 1, 1, 1));
    EXPECT_NEAR(Grayscale(COLOR_WHITE), 1.0f, 1e-6f);
}

TEST(CoreColor, BytesConvertBothWays)
{
    // Red sits in the highest byte and alpha in the lowest: 0x33 is red, 0xCC is alpha.
    const Color32 c = Color32::FromRGBA(0x336699CCu);
    EXPECT_EQ(c, Color32(0x33, 0x66, 0x99, 0xCC));
    EXPECT_EQ(c.ToRGBA(), 0x336699CCu);
    EXPECT_EQ(ToColor32(ToColor(c)), c) << "bytes survive the round trip";
    ExpectColorNear(ColorFromRGBA(0xFF800000u), Color(1, 128 / 255.0f, 0, 0));
    // 1.5 and -0.2 clamp to 255 and 0, and 0.5 * 255 = 127.5 rounds up to 128. The byte blends
    // below truncate instead.
    EXPECT_EQ(ToColor32(Color(1.5f, -0.2f, 0.5f, 1)), Color32(255, 0, 128, 255)) << "clamped and rounded";

    // Byte blends truncate: a quarter of the way from 0 to 255 is 63.75 -> 63.
    EXPECT_EQ(Lerp(Color32(0, 0, 0, 0), Color32(255, 255, 100, 255), 0.25f), Color32(63, 63, 25, 63));
    EXPECT_EQ(Lerp(Color32(10, 20, 30, 40), Color32(200, 0, 0, 0), 2.0f), Color32(200, 0, 0, 0));
    EXPECT_EQ(Lerp(Color32(200, 0, 0, 0), Color32(10, 20, 30, 40), 0.0f), Color32(200, 0, 0, 0));
}

TEST(CoreColor, HsvConversion)
{
    // Hue is a fraction of a full turn, so yellow is 1/6. Greys have no hue and must come back
    // with hue and saturation 0. In the last row the smallest channel is 0.8 * (1 - 0.5) = 0.4,
    // and hue 0.6 * 6 = 3.6 puts green at 0.8 * (1 - 0.5 * 0.6) = 0.56.
    struct Case {
        Hsv hsv;
        Color rgb;
    } cases[] = {
        {{0, 1, 1}, COLOR_RED},
        {{1.0f / 6, 1, 1}, COLOR_YELLOW},
        {{1.0f / 3, 1, 1}, COLOR_GREEN},
        {{0.5f, 1, 1}, COLOR_CYAN},
        {{2.0f / 3, 1, 1}, COLOR_BLUE},
        {{5.0f / 6, 1, 1}, COLOR_MAGENTA},
        {{0, 0, 0.5f}, COLOR_GRAY},
        {{0, 0, 0}, COLOR_BLACK},
        {{0.6f, 0.5f, 0.8f}, Color(0.4f, 0.56f, 0.8f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "hsv " << c.hsv.h << " " << c.hsv.s << " " << c.hsv.v);
        ExpectColorNear(ColorFromHSV(c.hsv.h, c.hsv.s, c.hsv.v), c.rgb);
        Hsv back = ColorToHSV(c.rgb);
        EXPECT_NEAR(back.h, c.hsv.h, 1e-5f);
        EXPECT_NEAR(back.s, c.hsv.s, 1e-5f);
        EXPECT_NEAR(back.v, c.hsv.v, 1e-5f);
    }
    // Hue wraps around: 1.25 and -0.75 are both a quarter turn.
    ExpectColorNear(ColorFromHSV(1.25f, 1, 1), ColorFromHSV(0.25f, 1, 1));
    ExpectColorNear(ColorFromHSV(-0.75f, 1, 1), ColorFromHSV(0.25f, 1, 1));
}

TEST(CoreRect, ConstructionAndOverlap)
{
    // Takes two corners but stores position and size: 5 - 1 = 4 wide, 8 - 2 = 6 high.
    const Rect r = Rect::MinMax(1, 2, 5, 8);
    EXPECT_EQ(r, (Rect{1, 2, 4, 6}));
    EXPECT_EQ(r.Center(), Vector2(3, 5));
    EXPECT_EQ(r.Size(), Vector2(4, 6));
    EXPECT_EQ(r.Position(), Vector2(1, 2));

    struct Case {
        Rect other;
        bool overlaps, overlapsAllowingInverse;
        const char* what;
    } cases[] = {
        {{4, 7, 3, 3}, true, true, "corner overlap"},
        {{2, 3, 1, 1}, true, true, "inside"},
        {{5, 2, 2, 6}, false, false, "shares an edge only"},
        {{6, 9, 1, 1}, false, false, "apart"},
        {{3, 5, -4, -2}, false, true, "inverted, over the same area"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(r.Overlaps(c.other), c.overlaps) << c.what;
        EXPECT_EQ(r.Overlaps(c.other, true), c.overlapsAllowingInverse) << c.what;
        EXPECT_EQ(c.other.Overlaps(r, true), c.overlapsAllowingInverse) << c.what << " (swapped)";
    }
    // A negative size extends back from the position: x runs from 3 - 4 = -1 to 3, and y from 5 -
    // 2 = 3 to 5.
    EXPECT_EQ((Rect{3, 5, -4, -2}).Normalized(), (Rect{-1, 3, 4, 2}));
}
