#pragma once
// Vector functions on GLM vectors. Angles are in degrees; Lerp clamps its factor
// and LerpUnclamped does not; lengths below VECTOR_EPSILON count as zero, so
// Normalize of a zero vector is the zero vector rather than NaN.
#include "engine/core/Math.h"
#include "engine/core/Scalar.h"

namespace Engine {

inline constexpr float VECTOR_EPSILON = 1e-5f;

inline const Vector2 VECTOR2_ZERO{0, 0};
inline const Vector2 VECTOR2_ONE{1, 1};
inline const Vector3 VECTOR3_ZERO{0, 0, 0};
inline const Vector3 VECTOR3_ONE{1, 1, 1};
// A left-handed world with Y up: X to the right, Z forward, into the screen.
inline const Vector3 VECTOR3_RIGHT{1, 0, 0};
inline const Vector3 VECTOR3_LEFT{-1, 0, 0};
inline const Vector3 VECTOR3_UP{0, 1, 0};
inline const Vector3 VECTOR3_DOWN{0, -1, 0};
inline const Vector3 VECTOR3_FORWARD{0, 0, 1};
inline const Vector3 VECTOR3_BACK{0, 0, -1};

inline float Dot(Vector2 a, Vector2 b) { return glm::dot(a, b); }
inline float Dot(Vector3 a, Vector3 b) { return glm::dot(a, b); }
inline Vector3 Cross(Vector3 a, Vector3 b) { return glm::cross(a, b); }
inline float Magnitude(Vector2 v) { return glm::length(v); }
inline float Magnitude(Vector3 v) { return glm::length(v); }
inline float SqrMagnitude(Vector2 v) { return glm::dot(v, v); }
inline float SqrMagnitude(Vector3 v) { return glm::dot(v, v); }
inline float Distance(Vector2 a, Vector2 b) { return glm::length(b - a); }
inline float Distance(Vector3 a, Vector3 b) { return glm::length(b - a); }
inline Vector3 Scale(Vector3 a, Vector3 b) { return a * b; }

inline Vector2 LerpUnclamped(Vector2 a, Vector2 b, float t) { return a + (b - a) * t; }
inline Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
inline Vector2 Lerp(Vector2 a, Vector2 b, float t) { return LerpUnclamped(a, b, Clamp01(t)); }
inline Vector3 Lerp(Vector3 a, Vector3 b, float t) { return LerpUnclamped(a, b, Clamp01(t)); }

Vector2 Normalize(Vector2 v);
Vector3 Normalize(Vector3 v);
// Steps current along the straight line to target by at most maxDistance.
Vector2 MoveTowards(Vector2 current, Vector2 target, float maxDistance);
Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistance);
// The unsigned angle between the directions, in [0, 180]; 0 if either is zero.
float Angle(Vector2 from, Vector2 to);
float Angle(Vector3 from, Vector3 to);
// Angle signed by the turn from -> to seen around axis (positive when
// Cross(from, to) points along axis).
float SignedAngle(Vector3 from, Vector3 to, Vector3 axis);
// The vector shortened to maxLength if it is longer; direction is kept.
Vector2 ClampMagnitude(Vector2 v, float maxLength);
Vector3 ClampMagnitude(Vector3 v, float maxLength);
// The part of v along onNormal (which need not be unit); zero for a zero normal.
Vector3 Project(Vector3 v, Vector3 onNormal);
Vector3 ProjectOnPlane(Vector3 v, Vector3 planeNormal);
// Mirrors direction in the plane with the unit normal inNormal.
Vector3 Reflect(Vector3 direction, Vector3 inNormal);
// Turns a towards b, interpolating the direction along the arc and the length
// linearly; t is clamped to [0, 1]. Opposite directions turn through a
// perpendicular axis.
Vector3 Slerp(Vector3 a, Vector3 b, float t);

// The critically damped spring of SmoothDamp(float) applied to the whole
// vector: the speed cap limits the length of the step, and the result never
// passes the target along the line of approach.
Vector2 SmoothDamp(Vector2 current, Vector2 target, Vector2& velocity, float smoothTime,
                   float maxSpeed, float deltaTime);
Vector3 SmoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime,
                   float maxSpeed, float deltaTime);
inline Vector2 SmoothDamp(Vector2 current, Vector2 target, Vector2& velocity, float smoothTime, float deltaTime)
{
    return SmoothDamp(current, target, velocity, smoothTime, INFINITY_F, deltaTime);
}
inline Vector3 SmoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime, float deltaTime)
{
    return SmoothDamp(current, target, velocity, smoothTime, INFINITY_F, deltaTime);
}

} // namespace Engine
