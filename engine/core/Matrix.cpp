/*
 * Builds 4x4 transforms, applies them and takes them apart again. TRS stores the scaled rotation
 * axes in the first three columns; GetScale reads their lengths back, and GetRotation divides by
 * those lengths to recover the rotation.
 */
#include "engine/core/Matrix.h"

#include <cmath>

namespace Engine {

Matrix4x4 TRS(Vector3 translation, Quaternion rotation, Vector3 scale)
{
    glm::mat3 r = glm::mat3_cast(glm::normalize(rotation));
    Matrix4x4 m(1.0f);
    m[0] = Vector4(r[0] * scale.x, 0.0f);
    m[1] = Vector4(r[1] * scale.y, 0.0f);
    m[2] = Vector4(r[2] * scale.z, 0.0f);
    m[3] = Vector4(translation, 1.0f);
    return m;
}

bool IsInvertible(const Matrix4x4& m)
{
    float det = glm::determinant(m);
    return det != 0.0f && std::isfinite(det);
}

Matrix4x4 Inverse(const Matrix4x4& m)
{
    return IsInvertible(m) ? glm::inverse(m) : Matrix4x4(0.0f);
}

Vector3 MultiplyPoint(const Matrix4x4& m, Vector3 point)
{
    Vector4 p = m * Vector4(point, 1.0f);
    // With w = 0 the divide is skipped and the undivided x, y, z are returned.
    return p.w == 0.0f ? Vector3(p) : Vector3(p) / p.w;
}

Vector3 MultiplyPoint3x4(const Matrix4x4& m, Vector3 point)
{
    return Vector3(m[0]) * point.x + Vector3(m[1]) * point.y + Vector3(m[2]) * point.z + Vector3(m[3]);
}

Vector3 MultiplyVector(const Matrix4x4& m, Vector3 vector)
{
    return Vector3(m[0]) * vector.x + Vector3(m[1]) * vector.y + Vector3(m[2]) * vector.z;
}

Vector3 GetScale(const Matrix4x4& m)
{
    // Lengths carry no sign, so a scale of (-2, 3, 4) reads back as (2, 3, 4).
    return {glm::length(Vector3(m[0])), glm::length(Vector3(m[1])), glm::length(Vector3(m[2]))};
}

Quaternion GetRotation(const Matrix4x4& m)
{
    Vector3 s = GetScale(m);
    if (s.x == 0.0f || s.y == 0.0f || s.z == 0.0f)
        return Quaternion(1.0f, 0.0f, 0.0f, 0.0f);
    glm::mat3 r(Vector3(m[0]) / s.x, Vector3(m[1]) / s.y, Vector3(m[2]) / s.z);
    // A quaternion cannot hold a mirror. Scale (1, -1, 1) has determinant -1, and negating X
    // leaves a half turn about Z.
    if (glm::determinant(r) < 0.0f)
        r[0] = -r[0];
    return glm::normalize(glm::quat_cast(r));
}

} // namespace Engine
