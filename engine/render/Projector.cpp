/*
 * Works out a projector's matrices from its public fields and its transform on each call, and
 * keeps the list of enabled projectors that OnEnable and OnDisable maintain and All hands out.
 */
#include "engine/render/Projector.h"

#include "engine/core/Matrix.h"
#include "engine/render/Material.h"
#include "engine/scene/Transform.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>

namespace Engine {

namespace {
std::vector<Projector*>& Projectors()
{
    static std::vector<Projector*> all;
    return all;
}
}

void Projector::Declare(ComponentDeclaration<Projector>& d)
{
    d.Field("nearClipPlane", &Projector::nearClipPlane)
        .Field("farClipPlane", &Projector::farClipPlane)
        .Field("fieldOfView", &Projector::fieldOfView)
        .Field("aspectRatio", &Projector::aspectRatio)
        .Field("orthographic", &Projector::orthographic)
        .Field("orthographicSize", &Projector::orthographicSize)
        .Field("ignoreLayers", &Projector::ignoreLayers)
        .Field("material", &Projector::material);
}

Matrix4x4 Projector::ProjectionMatrix() const
{
    // Equal or reversed planes are pushed apart, as the projection divides by f - n: near 0 and
    // far 0 become 0.0001 and 0.0011.
    const float n = std::max(nearClipPlane, 1e-4f), f = std::max(farClipPlane, n + 1e-3f);
    const float aspect = aspectRatio > 0.0f ? aspectRatio : 1.0f;
    if (orthographic)
        return glm::orthoLH_NO(-orthographicSize * aspect, orthographicSize * aspect, -orthographicSize,
                               orthographicSize, n, f);
    return glm::perspectiveLH_NO(glm::radians(std::clamp(fieldOfView, 0.01f, 179.0f)), aspect, n, f);
}

Matrix4x4 Projector::WorldToProjectorMatrix() const
{
    const Transform& t = GetTransform();
    // Unit scale stands in for the object's own, so scaling the object does not change the size of
    // its frustum.
    return Inverse(TRS(t.Position(), t.Rotation(), Vector3(1.0f)));
}

const std::vector<Projector*>& Projector::All() { return Projectors(); }

void Projector::OnEnable() { Projectors().push_back(this); }
void Projector::OnDisable() { std::erase(Projectors(), this); }

} // namespace Engine
