/*
 * Checks the quaternion functions against turns worked out by hand: Euler order, angle read-back,
 * look and from-to rotations, interpolation and measured angles. Orientations are compared through
 * Angle of two quaternions instead of component by component, since q and -q turn vectors alike.
 * Exact equality is kept for degenerate inputs that have to give the identity. The two helpers
 * print the whole vector or the failing axis, and the tests share no state.
 */
#include "engine/core/Random.h"
#include "engine/core/Rotation.h"
#include "engine/core/Scalar.h"
#include "engine/core/Vectors.h"

#include <gtest/gtest.h>

using namespace Engine;

namespace {

void ExpectVectorNear(Vector3 actual, Vector3 expected, float tolerance, const char* what = "")
{
    EXPECT_LT(Distance(actual, expected), tolerance)
        << what << ": got (" << actual.x << ", " << actual.y << ", " << actual.z << "), expected ("
        << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Angles compared modulo 360.
void ExpectEulerNear(Vector3 actual, Vector3 expected, float tolerance)
{
    // DeltaAngle takes the short way round, so 359.9999 and 0 count as neighbours where a plain
    // subtraction would give nearly 360.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(DeltaAngle(actual[i], expected[i]), 0.0f, tolerance)
            << "axis " << i << ": got " << actual[i] << ", expected " << expected[i];
}

} // namespace

TEST(CoreRotation, EulerTurnsZThenXThenY)
{
    // The last three cases each use two turns whose order shows. For {0, 90, 90}, Z first takes
    // right to up and Y then leaves up alone; Y first would take right to back, and Z would leave
    // it there.
    struct Case {
        Vector3 euler, input, expected;
        const char* what;
    } cases[] = {
        {{0, 90, 0}, VECTOR3_FORWARD, VECTOR3_RIGHT, "yaw takes forward to right"},
        {{90, 0, 0}, VECTOR3_FORWARD, VECTOR3_DOWN, "pitch takes forward down"},
        {{0, 0, 90}, VECTOR3_RIGHT, VECTOR3_UP, "roll takes right up"},
        {{0, 90, 90}, VECTOR3_RIGHT, VECTOR3_UP, "Z before Y"},
        {{90, 0, 90}, VECTOR3_RIGHT, VECTOR3_FORWARD, "Z before X"},
        {{90, 90, 0}, VECTOR3_UP, VECTOR3_RIGHT, "X before Y"},
    };
    for (const auto& c : cases) {
        ExpectVectorNear(Euler(c.euler) * c.input, c.expected, 1e-6f, c.what);
        // In a quaternion product the rightmost factor acts first, so Z stands last here. This
        // compares whole orientations, because one turned vector says nothing about spin around
        // its own direction.
        Quaternion composed = AngleAxis(c.euler.y, VECTOR3_UP) * AngleAxis(c.euler.x, VECTOR3_RIGHT) *
                              AngleAxis(c.euler.z, VECTOR3_FORWARD);
        EXPECT_LT(Angle(Euler(c.euler), composed), 1e-3f) << c.what;
    }
}

TEST(CoreRotation, EulerAnglesReadBackInZeroTo360)
{
    // Several triples can name one rotation, and these rows fix which one comes back. With X at
    // 90, Y and Z turn about the same line and only their difference counts: {90, 30, 40} gives 30
    // - 40 = -10, read as 350. With X at -90 they add up, so Z 15 moves into Y as 15.
    struct Case {
        Vector3 input, expected;
        float tolerance;
    } cases[] = {
        {{10, 20, 30}, {10, 20, 30}, 1e-3f},
        {{0, 0, 0}, {0, 0, 0}, 1e-4f},
        {{-45, 200, -10}, {315, 200, 350}, 1e-3f},
        {{30, 359.9f, 0.1f}, {30, 359.9f, 0.1f}, 1e-3f},
        {{0, -30, 0}, {0, 330, 0}, 1e-3f},
        {{100, 0, 0}, {80, 180, 180}, 1e-3f},  // X past vertical comes back below 90
        {{180, 0, 0}, {0, 180, 180}, 1e-3f},
        {{89.5f, 10, 20}, {89.5f, 10, 20}, 1e-2f}, // close to vertical
        {{89.99f, 45, 10}, {89.99f, 45, 10}, 1e-2f},
        {{-89.9f, 300, 40}, {270.1f, 300, 40}, 1e-2f},
        {{90, 30, 0}, {90, 30, 0}, 1e-3f}, // vertical: the whole turn goes into Y
        {{90, 30, 40}, {90, 350, 0}, 1e-3f},
        {{-90, 0, 15}, {270, 15, 0}, 1e-3f},
    };
    for (const auto& c : cases) {
        Quaternion q = Euler(c.input);
        Vector3 e = EulerAngles(q);
        SCOPED_TRACE(testing::Message() << "Euler(" << c.input.x << ", " << c.input.y << ", " << c.input.z << ")");
        ExpectEulerNear(e, c.expected, c.tolerance);
        // Whatever triple was chosen, it has to rebuild the same rotation, even where it differs
        // from the input as {80, 180, 180} does from {100, 0, 0}.
        EXPECT_LT(Angle(Euler(e), q), 1e-3f);
    }
}

TEST(CoreRotation, EulerAnglesRebuildAnyRotation)
{
    RandomGenerator random(7);
    for (int i = 0; i < 2000; ++i) {
        Quaternion q = random.Rotation();
        Vector3 e = EulerAngles(q);
        // The range excludes 360 itself. A tiny negative angle plus 360 rounds to exactly 360 in
        // floats, so wrapping by addition alone would break the upper bound.
        for (int k = 0; k < 3; ++k) {
            ASSERT_GE(e[k], 0.0f);
            ASSERT_LT(e[k], 360.0f);
        }
        ASSERT_LT(Angle(Euler(e), q), 2e-3f);
    }
}

TEST(CoreRotation, LookRotationPointsZAlongForward)
{
    struct Case {
        Vector3 forward, up;
    } cases[] = {
        {{0, 0, 1}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},  {{0, 0, -3}, {0, 1, 0}}, {{1, 2, 3}, {0, 1, 0}},
        {{0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 0}}, // up parallel to forward
    };
    for (const auto& c : cases) {
        Quaternion q = LookRotation(c.forward, c.up);
        SCOPED_TRACE(testing::Message() << "forward (" << c.forward.x << ", " << c.forward.y << ", " << c.forward.z
                                        << ")");
        // The forward vector need not have unit length: (0, 0, -3) has to give the same direction
        // as (0, 0, -1).
        ExpectVectorNear(q * VECTOR3_FORWARD, Normalize(c.forward), 1e-5f, "forward");
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f);
        Vector3 up = q * VECTOR3_UP;
        // When up is parallel to forward the cross product is zero and there is no plane to test,
        // so that case checks only the direction and the unit length.
        if (glm::length(Cross(c.up, c.forward)) > 1e-3f) {
            // The new up stays in the plane of forward and the wanted up, on its side.
            EXPECT_NEAR(Dot(up, Normalize(Cross(c.forward, c.up))), 0.0f, 1e-5f);
            // An upside-down result would lie in the same plane; the positive dot product rules it
            // out.
            EXPECT_GT(Dot(up, c.up), 0.0f);
        }
    }
    EXPECT_LT(Angle(LookRotation(VECTOR3_RIGHT), Euler(0, 90, 0)), 1e-3f);
    EXPECT_LT(Angle(LookRotation(VECTOR3_BACK), Euler(0, 180, 0)), 1e-3f);
    EXPECT_LT(Angle(LookRotation(VECTOR3_FORWARD, VECTOR3_RIGHT), Euler(0, 0, -90)), 1e-3f);
    // A zero direction points nowhere, so the answer is the identity and not NaN.
    EXPECT_EQ(LookRotation(VECTOR3_ZERO), QUATERNION_IDENTITY);
}

TEST(CoreRotation, FromToRotationIsTheShortestTurn)
{
    // The opposite pairs have no single axis, as each perpendicular one gives a half turn. The
    // checks therefore ask only for the arrival and the angle.
    struct Case {
        Vector3 from, to;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}}, {{0, 0, 2}, {0, 0, 5}}, {{1, 0, 0}, {-1, 0, 0}},
        {{0, 1, 0}, {0, -1, 0}}, {{1, 2, 3}, {-3, 0.5f, 2}},
    };
    for (const auto& c : cases) {
        Quaternion q = FromToRotation(c.from, c.to);
        ExpectVectorNear(q * Normalize(c.from), Normalize(c.to), 1e-5f, "turned direction");
        // Arrival alone would also accept a turn with extra spin about the target direction. The
        // turn is shortest only if its angle equals the one between the vectors.
        EXPECT_NEAR(Angle(QUATERNION_IDENTITY, q), Angle(c.from, c.to), 1e-3f);
    }
    EXPECT_EQ(FromToRotation(VECTOR3_ZERO, VECTOR3_UP), QUATERNION_IDENTITY);
}

TEST(CoreRotation, InterpolationFollowsTheShorterArc)
{
    // The ends are 90 degrees apart, so t = 0.5 means 10 + 45 = 55, and an unclamped t = 2 means
    // 10 + 180 = 190.
    const Quaternion a = Euler(0, 10, 0), b = Euler(0, 100, 0);
    EXPECT_LT(Angle(Slerp(a, b, 0.5f), Euler(0, 55, 0)), 1e-3f);
    EXPECT_LT(Angle(Slerp(a, b, 2.0f), b), 1e-3f) << "Slerp clamps t";
    EXPECT_LT(Angle(SlerpUnclamped(a, b, 2.0f), Euler(0, 190, 0)), 1e-3f);
    // Blending straight towards -b would go the long way round, so the sign has to be settled
    // before interpolating.
    EXPECT_LT(Angle(Slerp(a, -b, 0.5f), Euler(0, 55, 0)), 1e-3f) << "-b is the same orientation";
    EXPECT_LT(Angle(Slerp(a, a, 0.3f), a), 1e-4f);
    // Lerp has the same ends and stays on the shorter arc, if not at even speed.
    EXPECT_LT(Angle(Lerp(a, b, 0.5f), Euler(0, 55, 0)), 1e-3f);
    EXPECT_LT(Angle(Lerp(a, -b, 1.0f), b), 1e-3f);
    // A plain blend of two different unit quaternions comes out shorter than 1, so the result has
    // to be normalized.
    EXPECT_NEAR(glm::length(Lerp(a, b, 0.3f)), 1.0f, 1e-6f);

    // The third argument is a step in degrees: 10 + 20 = 30. A step of 500 is more than the 90
    // left and stops at b.
    EXPECT_LT(Angle(RotateTowards(a, b, 20.0f), Euler(0, 30, 0)), 1e-3f);
    EXPECT_LT(Angle(RotateTowards(a, b, 500.0f), b), 1e-3f);
}

TEST(CoreRotation, AngleInverseAndAxis)
{
    EXPECT_NEAR(Angle(Euler(0, 10, 0), Euler(0, 40, 0)), 30.0f, 1e-3f);
    // The angle is the smaller way round: 270 degrees one way is 90 the other.
    EXPECT_NEAR(Angle(Euler(0, 0, 0), Euler(0, 270, 0)), 90.0f, 1e-3f);
    EXPECT_NEAR(Angle(Euler(20, 30, 40), -Euler(20, 30, 40)), 0.0f, 1e-3f);
    // Small angles stay accurate, where 2 acos(w) would read 0 in floats.
    EXPECT_NEAR(Angle(QUATERNION_IDENTITY, AngleAxis(0.01f, VECTOR3_UP)), 0.01f, 1e-4f);

    const Quaternion q = Euler(33, -71, 12);
    const Vector3 v(1, -2, 0.5f);
    ExpectVectorNear(Inverse(q) * (q * v), v, 1e-5f, "inverse undoes");
    ExpectVectorNear(Rotate(q, v), q * v, 1e-6f, "Rotate");
    ExpectVectorNear(AngleAxis(90, Vector3(0, 5, 0)) * VECTOR3_FORWARD, VECTOR3_RIGHT, 1e-6f, "axis length ignored");
    EXPECT_EQ(AngleAxis(90, VECTOR3_ZERO), QUATERNION_IDENTITY);
    // Dividing by a zero length would give NaN, so the identity stands in.
    EXPECT_EQ(Normalize(Quaternion(0, 0, 0, 0)), QUATERNION_IDENTITY);
}
