#pragma once
// Rotations as unit quaternions, in the conventions of a left-handed world
// with Y up. Euler angles are in degrees and are applied to a vector in the
// order Z, then X, then Y, so Euler(x, y, z) = AngleAxis(y, up) *
// AngleAxis(x, right) * AngleAxis(z, forward). A positive angle about an axis
// turns clockwise when looking along the axis (the left-hand rule): a quarter
// turn about up takes forward to right.
#include "engine/core/Math.h"

namespace Engine {

inline const Quaternion QUATERNION_IDENTITY{1, 0, 0, 0};

Quaternion AngleAxis(float degrees, Vector3 axis);
Quaternion Euler(float x, float y, float z);
inline Quaternion Euler(Vector3 degrees) { return Euler(degrees.x, degrees.y, degrees.z); }
// The Euler angles of q, each in [0, 360). X comes back in [0, 90] or
// [270, 360); at X = ±90 (looking straight up or down) Y and Z turn about the
// same axis, and the whole turn is reported in Y with Z = 0.
Vector3 EulerAngles(Quaternion q);

// The rotation that turns forward onto the Z axis and up as close to the Y axis
// as it can. A zero forward gives the identity; an up parallel to forward is
// replaced by the shortest turn from the Z axis to forward.
Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3(0, 1, 0));
// The shortest rotation taking the direction of from onto the direction of to.
Quaternion FromToRotation(Vector3 from, Vector3 to);

// Interpolation along the shorter arc; t is clamped to [0, 1] except in the
// Unclamped forms. Lerp is the normalised linear blend, cheaper than Slerp and
// with the same end points.
Quaternion Slerp(Quaternion a, Quaternion b, float t);
Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t);
Quaternion Lerp(Quaternion a, Quaternion b, float t);
Quaternion LerpUnclamped(Quaternion a, Quaternion b, float t);
// Turns from towards to by at most maxDegrees.
Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegrees);

// The angle in degrees of the smallest turn between two orientations, in [0, 180].
float Angle(Quaternion a, Quaternion b);
inline float Dot(Quaternion a, Quaternion b) { return glm::dot(a, b); }
inline Quaternion Inverse(Quaternion q) { return glm::inverse(q); }
// Unit length; a zero quaternion becomes the identity.
Quaternion Normalize(Quaternion q);
inline Vector3 Rotate(Quaternion q, Vector3 v) { return q * v; }

} // namespace Engine
