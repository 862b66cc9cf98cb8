#include "engine/core/Rotation.h"

#include "engine/core/Scalar.h"
#include "engine/core/Vectors.h"

#include <cmath>

namespace Engine {

namespace {

// Below this cos(X) the Y and Z axes are treated as one (looking straight up
// or down). It is far above float noise in the matrix, so near-vertical
// rotations that are not quite vertical still get their own Z.
constexpr double GIMBAL_COS = 1e-6;

double WrapDegrees(double d)
{
    d = std::fmod(d, 360.0);
    if (d < 0.0)
        d += 360.0;
    // A tiny negative angle wraps to 360 after rounding to float.
    return float(d) >= 360.0f ? 0.0 : d;
}

} // namespace

Quaternion AngleAxis(float degrees, Vector3 axis)
{
    Vector3 n = Normalize(axis);
    if (n == Vector3(0.0f))
        return QUATERNION_IDENTITY;
    return glm::angleAxis(degrees * DEG_TO_RAD, n);
}

Quaternion Euler(float x, float y, float z)
{
    // Built in double so that angles such as 90 or 180 come out exact to float.
    auto half = [](float deg) { return double(deg) * (3.14159265358979323846 / 360.0); };
    double cx = std::cos(half(x)), sx = std::sin(half(x));
    double cy = std::cos(half(y)), sy = std::sin(half(y));
    double cz = std::cos(half(z)), sz = std::sin(half(z));
    // qY * qX * qZ expanded.
    double w = cy * cx * cz + sy * sx * sz;
    double qx = cy * sx * cz + sy * cx * sz;
    double qy = sy * cx * cz - cy * sx * sz;
    double qz = cy * cx * sz - sy * sx * cz;
    return Quaternion(float(w), float(qx), float(qy), float(qz));
}

Vector3 EulerAngles(Quaternion q)
{
    double w = q.w, x = q.x, y = q.y, z = q.z;
    double n = std::sqrt(w * w + x * x + y * y + z * z);
    if (n == 0.0)
        return Vector3(0.0f);
    w /= n, x /= n, y /= n, z /= n;

    // Entries of the rotation matrix M = Ry * Rx * Rz (row, column).
    double m00 = 1 - 2 * (y * y + z * z);
    double m02 = 2 * (x * z + w * y);
    double m10 = 2 * (x * y + w * z);
    double m11 = 1 - 2 * (x * x + z * z);
    double m12 = 2 * (y * z - w * x);
    double m20 = 2 * (x * z - w * y);
    double m22 = 1 - 2 * (x * x + y * y);

    // M12 = -sin X and hypot(M10, M11) = cos X; atan2 of both stays accurate
    // right up to the vertical, where asin(-M12) would not.
    double cosX = std::hypot(m10, m11);
    double ax = std::atan2(-m12, cosX);
    double ay, az;
    if (cosX > GIMBAL_COS) {
        ay = std::atan2(m02, m22);
        // Z from what is left once Y and X are undone (Rx^T Ry^T M = Rz), not
        // from atan2(M10, M11): close to the vertical both Y and that pair are
        // scaled by cos X and noisy, and taking Z from the remainder lets it
        // absorb Y's error so the angles still rebuild the same rotation.
        double sa = std::sin(ax), ca = std::cos(ax), sb = std::sin(ay), cb = std::cos(ay);
        double n00 = cb * m00 - sb * m20;
        double n10 = ca * m10 + sa * (sb * m00 + cb * m20);
        az = std::atan2(n10, n00);
    } else {
        // With cos X = 0 and Z = 0: M00 = cos Y, M20 = -sin Y.
        ay = std::atan2(-m20, m00);
        az = 0.0;
    }
    constexpr double TO_DEG = 180.0 / 3.14159265358979323846;
    return Vector3(float(WrapDegrees(ax * TO_DEG)), float(WrapDegrees(ay * TO_DEG)),
                   float(WrapDegrees(az * TO_DEG)));
}

Quaternion FromToRotation(Vector3 from, Vector3 to)
{
    Vector3 a = Normalize(from), b = Normalize(to);
    if (a == Vector3(0.0f) || b == Vector3(0.0f))
        return QUATERNION_IDENTITY;
    float c = glm::dot(a, b);
    if (c < -1.0f + 1e-6f) {
        // Half turn: about any axis perpendicular to from.
        Vector3 axis = glm::cross(a, std::fabs(a.x) < 0.9f ? VECTOR3_RIGHT : VECTOR3_UP);
        return glm::angleAxis(PI, glm::normalize(axis));
    }
    // The half-angle form: (1 + cos, sin * axis) normalised is the rotation by
    // the full angle, without calling acos.
    Vector3 axis = glm::cross(a, b);
    return glm::normalize(Quaternion(1.0f + c, axis.x, axis.y, axis.z));
}

Quaternion LookRotation(Vector3 forward, Vector3 up)
{
    Vector3 f = Normalize(forward);
    if (f == Vector3(0.0f))
        return QUATERNION_IDENTITY;
    Vector3 right = glm::cross(up, f);
    float len = glm::length(right);
    if (len < VECTOR_EPSILON)
        return FromToRotation(VECTOR3_FORWARD, f);
    right /= len;
    Vector3 u = glm::cross(f, right);
    glm::mat3 m(right, u, f); // columns: where X, Y and Z go
    return glm::normalize(glm::quat_cast(m));
}

Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t)
{
    float c = glm::dot(a, b);
    if (c < 0.0f) {
        b = -b;
        c = -c;
    }
    // Nearly the same orientation: the arc is a line and sin(theta) ~ 0.
    if (c > 0.9995f)
        return LerpUnclamped(a, b, t);
    float theta = std::acos(c);
    float s = std::sin(theta);
    float wa = std::sin((1.0f - t) * theta) / s;
    float wb = std::sin(t * theta) / s;
    return Normalize(a * wa + b * wb);
}

Quaternion Slerp(Quaternion a, Quaternion b, float t) { return SlerpUnclamped(a, b, Clamp01(t)); }

Quaternion LerpUnclamped(Quaternion a, Quaternion b, float t)
{
    if (glm::dot(a, b) < 0.0f)
        b = -b;
    return Normalize(a * (1.0f - t) + b * t);
}

Quaternion Lerp(Quaternion a, Quaternion b, float t) { return LerpUnclamped(a, b, Clamp01(t)); }

Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegrees)
{
    float angle = Angle(from, to);
    if (angle == 0.0f)
        return to;
    return SlerpUnclamped(from, to, std::fmin(1.0f, maxDegrees / angle));
}

float Angle(Quaternion a, Quaternion b)
{
    // The turn between them is conj(a) * b; its angle from the vector part's
    // length and w via atan2, exact for tiny angles where acos(w) is not.
    Quaternion d = glm::conjugate(Normalize(a)) * Normalize(b);
    float s = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return 2.0f * std::atan2(s, std::fabs(d.w)) * RAD_TO_DEG;
}

Quaternion Normalize(Quaternion q)
{
    float n = glm::length(q);
    return n < 1e-12f ? QUATERNION_IDENTITY : q / n;
}

} // namespace Engine
