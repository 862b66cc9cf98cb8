#pragma once
// The six planes of a clip volume, for culling by bounding spheres.
#include "engine/core/Math.h"

#include <glm/glm.hpp>

namespace Engine::detail {

// The planes of the clip volume of viewProj, normalised, pointing in.
struct Frustum {
    Vector4 planes[6];
    explicit Frustum(const Matrix4x4& vp)
    {
        const glm::mat4 m = glm::transpose(vp);
        const Vector4 raw[6] = {m[3] + m[0], m[3] - m[0], m[3] + m[1], m[3] - m[1], m[3] + m[2], m[3] - m[2]};
        for (int i = 0; i < 6; ++i) {
            const float length = glm::length(Vector3(raw[i]));
            planes[i] = length > 0.0f ? raw[i] / length : Vector4(0.0f, 0.0f, 0.0f, 1.0f);
        }
    }
    // Whether a sphere lies at least partly inside.
    bool Sees(Vector3 center, float radius) const
    {
        for (const Vector4& p : planes)
            if (glm::dot(Vector3(p), center) + p.w < -radius)
                return false;
        return true;
    }
};

} // namespace Engine::detail
