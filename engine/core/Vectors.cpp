/*
 * Vector arithmetic in which the 2D and 3D overloads of several functions share one template.
 * Functions that need a direction compare the length with VECTOR_EPSILON first and fall back to
 * zero or a linear blend, which avoids dividing by almost nothing. The springs store nothing
 * between calls except the velocity the caller passes in.
 */
#include "engine/core/Vectors.h"

#include <stdexcept>

namespace Engine {

namespace {

template <typename V>
V NormalizeOrZero(V v)
{
    // A vector too short to have a direction gives exactly zero, which callers can test for.
    float m = glm::length(v);
    return m > VECTOR_EPSILON ? v / m : V(0.0f);
}

template <typename V>
V MoveTowardsImpl(V current, V target, float maxDistance)
{
    V d = target - current;
    float dist = glm::length(d);
    // The zero test matters for a negative maxDistance, where the first test fails even at the
    // target and the division below would be 0 / 0. Otherwise, from the origin to (3, 4) with
    // maxDistance 2 the step is (1.2, 1.6).
    if (dist <= maxDistance || dist == 0.0f)
        return target;
    return current + d / dist * maxDistance;
}

template <typename V>
V ClampMagnitudeImpl(V v, float maxLength)
{
    if (maxLength < 0.0f)
        throw std::invalid_argument("ClampMagnitude: maxLength must not be negative");
    // Comparing squares spares short vectors the square root. A zero vector never passes the test,
    // even with maxLength 0, so the division is always by a positive length.
    float sq = glm::dot(v, v);
    return sq > maxLength * maxLength ? v / std::sqrt(sq) * maxLength : v;
}

// Shared by the 2D and 3D springs; V is Vector2 or Vector3.
template <typename V>
V SmoothDampImpl(V current, V target, V& velocity, float smoothTime, float maxSpeed, float deltaTime)
{
    if (maxSpeed < 0.0f)
        throw std::invalid_argument("SmoothDamp: maxSpeed must not be negative");
    if (!(deltaTime > 0.0f))
        return current;
    smoothTime = std::fmax(detail::MIN_SMOOTH_TIME, smoothTime);
    float omega = 2.0f / smoothTime;
    float e = detail::DampingFactor(omega * deltaTime);

    // Kept because target is moved below, while the overshoot test needs the real one.
    V wanted = target;
    V change = current - target;
    float maxChange = maxSpeed * smoothTime;
    // The limit applies to the whole length, not to each component, so the direction of travel is
    // kept.
    float sq = glm::dot(change, change);
    if (sq > maxChange * maxChange)
        change = change / std::sqrt(sq) * maxChange;
    target = current - change;

    V temp = (velocity + omega * change) * deltaTime;
    velocity = (velocity - omega * temp) * e;
    V output = target + (change + temp) * e;

    // Past the target means the output lies beyond it, seen from where we started.
    if (glm::dot(wanted - current, output - wanted) > 0.0f) {
        // The velocity is cleared as well, or the next step would carry on past the target.
        output = wanted;
        velocity = V(0.0f);
    }
    return output;
}

} // namespace

Vector2 Normalize(Vector2 v) { return NormalizeOrZero(v); }
Vector3 Normalize(Vector3 v) { return NormalizeOrZero(v); }

Vector2 MoveTowards(Vector2 current, Vector2 target, float maxDistance)
{
    return MoveTowardsImpl(current, target, maxDistance);
}
Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistance)
{
    return MoveTowardsImpl(current, target, maxDistance);
}

float Angle(Vector2 from, Vector2 to)
{
    return Angle(Vector3(from, 0.0f), Vector3(to, 0.0f));
}

float Angle(Vector3 from, Vector3 to)
{
    // Neither vector has to be unit length: the sine and cosine terms below both scale with the
    // product of the lengths, which cancels. The result is unsigned, from 0 to 180.
    if (glm::length(from) < VECTOR_EPSILON || glm::length(to) < VECTOR_EPSILON)
        return 0.0f;
    // atan2 of sine and cosine keeps small and near-straight angles accurate,
    // where acos of the dot product loses most of its digits.
    return std::atan2(glm::length(glm::cross(from, to)), glm::dot(from, to)) * RAD_TO_DEG;
}

float SignedAngle(Vector3 from, Vector3 to, Vector3 axis)
{
    float a = Angle(from, to);
    // Only the side the axis points to matters, not its length. From X to Y about Z gives +90, and
    // swapping the two gives -90; when the cross product is zero or perpendicular to the axis, the
    // angle stays positive.
    return glm::dot(axis, glm::cross(from, to)) < 0.0f ? -a : a;
}

Vector2 ClampMagnitude(Vector2 v, float maxLength) { return ClampMagnitudeImpl(v, maxLength); }
Vector3 ClampMagnitude(Vector3 v, float maxLength) { return ClampMagnitudeImpl(v, maxLength); }

Vector3 Project(Vector3 v, Vector3 onNormal)
{
    float sq = glm::dot(onNormal, onNormal);
    if (sq < VECTOR_EPSILON * VECTOR_EPSILON)
        return Vector3(0.0f);
    // Dividing by the squared length lets onNormal have any length: (3, 4, 0) onto (2, 0, 0) is 2
    // * 6 / 4 = 3 along X.
    return onNormal * (glm::dot(v, onNormal) / sq);
}

// A normal of almost zero length projects to zero, so v comes back unchanged.
Vector3 ProjectOnPlane(Vector3 v, Vector3 planeNormal) { return v - Project(v, planeNormal); }

Vector3 Reflect(Vector3 direction, Vector3 inNormal)
{
    // inNormal must be unit length, as it is not normalised here; its sign does not matter. (1,
    // -1, 0) against (0, 1, 0) gives (1, 1, 0).
    return direction - 2.0f * glm::dot(inNormal, direction) * inNormal;
}

// Direction and length are blended separately: halfway from (2, 0, 0) to (0, 4, 0) is a vector of
// length 3 at 45 degrees.
Vector3 Slerp(Vector3 a, Vector3 b, float t)
{
    t = Clamp01(t);
    float la = glm::length(a), lb = glm::length(b);
    if (la < VECTOR_EPSILON || lb < VECTOR_EPSILON)
        return LerpUnclamped(a, b, t);
    Vector3 da = a / la, db = b / lb;
    Vector3 axis = glm::cross(da, db);
    float s = glm::length(axis);
    float c = glm::dot(da, db);
    // Taken before the opposite case below replaces axis and s, which would no longer describe the
    // angle between the inputs.
    float angle = std::atan2(s, c) * t;
    // The cross product is too short to give an axis, which happens both for the same and for
    // opposite directions; the sign of c tells them apart.
    if (s < VECTOR_EPSILON) {
        if (c > 0.0f)
            return LerpUnclamped(a, b, t);
        // Opposite: any perpendicular axis gives a valid half turn.
        axis = glm::cross(da, std::fabs(da.x) < 0.9f ? VECTOR3_RIGHT : VECTOR3_UP);
        s = glm::length(axis);
    }
    Vector3 dir = glm::angleAxis(angle, axis / s) * da;
    return dir * LerpUnclamped(la, lb, t);
}

Vector2 SmoothDamp(Vector2 current, Vector2 target, Vector2& velocity, float smoothTime, float maxSpeed,
                   float deltaTime)
{
    return SmoothDampImpl(current, target, velocity, smoothTime, maxSpeed, deltaTime);
}

Vector3 SmoothDamp(Vector3 current, Vector3 target, Vector3& velocity, float smoothTime, float maxSpeed,
                   float deltaTime)
{
    return SmoothDampImpl(current, target, velocity, smoothTime, maxSpeed, deltaTime);
}

} // namespace Engine
