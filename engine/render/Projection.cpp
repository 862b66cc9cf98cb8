#include "engine/render/Projection.h"

#include <glm/glm.hpp>

namespace Engine {

namespace {
float Sign(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }
}

Matrix4x4 OffAxisPerspective(float l, float r, float b, float t, float n, float f)
{
    // glm is column-major: m[column][row].
    Matrix4x4 m(0.0f);
    m[0][0] = 2.0f * n / (r - l);
    m[2][0] = -(r + l) / (r - l);
    m[1][1] = 2.0f * n / (t - b);
    m[2][1] = -(t + b) / (t - b);
    m[2][2] = (f + n) / (f - n);
    m[3][2] = 2.0f * f * n / (n - f);
    m[2][3] = 1.0f;
    return m;
}

Vector4 CameraSpacePlane(const Matrix4x4& worldToCamera, Vector3 point, Vector3 normal, float side)
{
    const Vector3 p = Vector3(worldToCamera * Vector4(point, 1.0f));
    const Vector3 n = glm::normalize(Vector3(worldToCamera * Vector4(normal, 0.0f))) * side;
    return Vector4(n, -glm::dot(p, n));
}

Matrix4x4 ObliqueNearPlane(const Matrix4x4& projection, Vector4 c)
{
    // The camera-space corner of the far plane opposite the clip plane.
    const Vector4 q = glm::inverse(projection) * Vector4(Sign(c.x), Sign(c.y), 1.0f, 1.0f);
    const float cq = glm::dot(c, q);
    if (cq == 0.0f)
        return projection;
    const Vector4 scaled = c * (2.0f / cq);
    // Near plane in clip space = fourth row + third row; making the third
    // row scaled - fourth puts the near plane on c.
    Matrix4x4 m = projection;
    for (int col = 0; col < 4; ++col)
        m[col][2] = scaled[col] - m[col][3];
    return m;
}

Matrix4x4 ReflectionMatrix(Vector4 p)
{
    const float a = p.x, b = p.y, c = p.z, d = p.w;
    // Rows as written; stored by columns.
    Matrix4x4 m(1.0f);
    m[0][0] = 1.0f - 2.0f * a * a; m[1][0] = -2.0f * a * b;       m[2][0] = -2.0f * a * c;       m[3][0] = -2.0f * a * d;
    m[0][1] = -2.0f * b * a;       m[1][1] = 1.0f - 2.0f * b * b; m[2][1] = -2.0f * b * c;       m[3][1] = -2.0f * b * d;
    m[0][2] = -2.0f * c * a;       m[1][2] = -2.0f * c * b;       m[2][2] = 1.0f - 2.0f * c * c; m[3][2] = -2.0f * c * d;
    m[0][3] = 0.0f;                m[1][3] = 0.0f;                m[2][3] = 0.0f;                m[3][3] = 1.0f;
    return m;
}

} // namespace Engine
