/*
 * Checks the vector and matrix functions against results worked out by hand, with much of the
 * weight on degenerate input: zero vectors, opposite directions and flattened matrices. Matrices
 * are built with TRS and compared with the same scale, turn and shift done as separate steps, then
 * taken apart again into position, scale and rotation.
 */
#include "engine/core/Matrix.h"
#include "engine/core/Rotation.h"
#include "engine/core/Vectors.h"

#include <gtest/gtest.h>

using namespace Engine;

namespace {

void ExpectVectorNear(Vector3 actual, Vector3 expected, float tolerance = 1e-5f)
{
    EXPECT_LT(Distance(actual, expected), tolerance)
        << "got (" << actual.x << ", " << actual.y << ", " << actual.z << "), expected (" << expected.x << ", "
        << expected.y << ", " << expected.z << ")";
}

} // namespace

TEST(CoreVector, LengthsAndSteps)
{
    ExpectVectorNear(Normalize(Vector3(3, 4, 0)), Vector3(0.6f, 0.8f, 0));
    EXPECT_EQ(Normalize(Vector3(0)), Vector3(0)) << "zero stays zero, not NaN";
    // Very short vectors count as zero too, so that a direction is not made out of rounding noise.
    EXPECT_EQ(Normalize(Vector3(1e-6f, 0, 0)), Vector3(0));
    EXPECT_EQ(Normalize(Vector2(0)), Vector2(0));
    EXPECT_FLOAT_EQ(Distance(Vector3(1, 2, 3), Vector3(4, 6, 3)), 5.0f);

    ExpectVectorNear(MoveTowards(Vector3(0), Vector3(10, 0, 0), 3), Vector3(3, 0, 0));
    // Only 1 unit is left for a step of 3, so the target itself is returned, with no rounding
    // error.
    EXPECT_EQ(MoveTowards(Vector3(9, 0, 0), Vector3(10, 0, 0), 3), Vector3(10, 0, 0)) << "lands exactly";
    // The distance is exactly the step, sqrt(9 + 16) = 5, and that already counts as arriving.
    EXPECT_EQ(MoveTowards(Vector2(1, 1), Vector2(4, 5), 5), Vector2(4, 5));

    // The length is 10 and the limit 5, so each component is halved; a vector within the limit
    // comes back unchanged.
    ExpectVectorNear(ClampMagnitude(Vector3(6, 8, 0), 5), Vector3(3, 4, 0));
    EXPECT_EQ(ClampMagnitude(Vector3(1, 1, 0), 5), Vector3(1, 1, 0));
    EXPECT_THROW(ClampMagnitude(Vector3(1, 0, 0), -1), std::invalid_argument);
}

TEST(CoreVector, AnglesInDegrees)
{
    EXPECT_NEAR(Angle(VECTOR3_RIGHT, VECTOR3_UP), 90.0f, 1e-4f);
    EXPECT_NEAR(Angle(VECTOR3_RIGHT, Vector3(-2, 0, 0)), 180.0f, 1e-4f);
    EXPECT_NEAR(Angle(Vector2(1, 0), Vector2(1, 1)), 45.0f, 1e-4f);
    EXPECT_EQ(Angle(VECTOR3_ZERO, VECTOR3_UP), 0.0f);
    // A tenth of a milliradian: acos of the dot product reads 0 in floats.
    EXPECT_NEAR(Angle(VECTOR3_RIGHT, Vector3(1, 1e-4f, 0)), 1e-4f * RAD_TO_DEG, 1e-6f);

    // The axis gives the sign: a turn is positive in the sense in which a positive yaw about up
    // takes forward to right.
    EXPECT_NEAR(SignedAngle(VECTOR3_FORWARD, VECTOR3_RIGHT, VECTOR3_UP), 90.0f, 1e-4f);
    EXPECT_NEAR(SignedAngle(VECTOR3_RIGHT, VECTOR3_FORWARD, VECTOR3_UP), -90.0f, 1e-4f);
}

TEST(CoreVector, ProjectionsAndReflection)
{
    // The length of the second vector must not matter: 8 / 4 = 2 times (0, 2, 0) gives (0, 4, 0).
    ExpectVectorNear(Project(Vector3(3, 4, 5), Vector3(0, 2, 0)), Vector3(0, 4, 0));
    EXPECT_EQ(Project(Vector3(3, 4, 5), Vector3(0)), Vector3(0));
    ExpectVectorNear(ProjectOnPlane(Vector3(3, 4, 5), VECTOR3_UP), Vector3(3, 0, 5));
    ExpectVectorNear(Reflect(Vector3(1, -1, 0), VECTOR3_UP), Vector3(1, 1, 0));
    ExpectVectorNear(Cross(VECTOR3_UP, VECTOR3_FORWARD), VECTOR3_RIGHT);
    EXPECT_FLOAT_EQ(Dot(Vector3(1, 2, 3), Vector3(4, -5, 6)), 12.0f);
}

TEST(CoreVector, SlerpTurnsAlongTheArc)
{
    ExpectVectorNear(Slerp(VECTOR3_RIGHT, VECTOR3_FORWARD, 0.5f), Normalize(Vector3(1, 0, 1)));
    // Length is interpolated linearly while the direction turns.
    ExpectVectorNear(Slerp(Vector3(2, 0, 0), Vector3(0, 0, 4), 0.5f), Normalize(Vector3(1, 0, 1)) * 3.0f);
    ExpectVectorNear(Slerp(VECTOR3_RIGHT, VECTOR3_FORWARD, 7.0f), VECTOR3_FORWARD);
    // Opposite vectors fix no plane to turn in, so only a right angle and unit length are asked
    // for, not a particular direction.
    Vector3 half = Slerp(VECTOR3_RIGHT, VECTOR3_LEFT, 0.5f);
    EXPECT_NEAR(Dot(half, VECTOR3_RIGHT), 0.0f, 1e-5f) << "opposite vectors turn through a perpendicular";
    EXPECT_NEAR(Magnitude(half), 1.0f, 1e-5f);
    // A zero vector has no direction to turn from, so the result is the straight line between the
    // two.
    ExpectVectorNear(Slerp(VECTOR3_ZERO, Vector3(0, 2, 0), 0.5f), Vector3(0, 1, 0));
}

TEST(CoreMatrix, TrsScalesThenRotatesThenTranslates)
{
    // Three different scales and a turn about all axes make a wrong order of the steps show up in
    // the result.
    const Vector3 t(1, 2, 3), s(2, 3, 4);
    const Quaternion r = Euler(20, -40, 65);
    const Matrix4x4 m = TRS(t, r, s);
    const Vector3 p(0.5f, -1, 2);

    ExpectVectorNear(MultiplyPoint3x4(m, p), t + r * (s * p));
    ExpectVectorNear(MultiplyPoint(m, p), t + r * (s * p));
    // A direction is scaled and turned but not shifted, so t is absent here.
    ExpectVectorNear(MultiplyVector(m, p), r * (s * p));
    ExpectVectorNear(MultiplyPoint(Inverse(m), MultiplyPoint(m, p)), p, 1e-4f);

    ExpectVectorNear(GetPosition(m), t);
    ExpectVectorNear(GetScale(m), s);
    EXPECT_LT(Angle(GetRotation(m), r), 1e-2f);
    // A rotation cannot hold a mirror, so the negative sign has to be taken out with the X scale
    // before the rotation is read.
    EXPECT_LT(Angle(GetRotation(TRS(t, r, Vector3(-1, 1, 1))), r), 1e-2f) << "mirror folded into X";
}

TEST(CoreMatrix, ProjectiveDivideAndSingularMatrices)
{
    // glm indexes the column first, so m[2][3] feeds z into w. For (2, 4, 2) w is 2 and the point
    // becomes (1, 2, 1); with m[3][3] left at 1, w would be 3.
    Matrix4x4 m(1.0f);
    m[2][3] = 1.0f; // w takes z, as a perspective projection does
    m[3][3] = 0.0f;
    ExpectVectorNear(MultiplyPoint(m, Vector3(2, 4, 2)), Vector3(1, 2, 1));

    // Zero scale on Y flattens space onto a plane, so there is no inverse and one axis has no
    // direction left to read a rotation from.
    const Matrix4x4 flat = TRS(Vector3(5, 0, 0), QUATERNION_IDENTITY, Vector3(1, 0, 1));
    EXPECT_FALSE(IsInvertible(flat));
    EXPECT_EQ(Inverse(flat), Matrix4x4(0.0f)) << "no NaNs from a zero scale";
    EXPECT_EQ(GetRotation(flat), QUATERNION_IDENTITY);
    EXPECT_TRUE(IsInvertible(MATRIX_IDENTITY));
}
