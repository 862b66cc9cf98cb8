#pragma once
// A projector throws its material over the renderers inside its frustum: a
// shadow texture onto the ground, a decal onto walls. Every camera that draws
// an opaque renderer (queues up to QUEUE_GEOMETRY_LAST) on a layer outside
// ignoreLayers and at least partly inside the projector's frustum draws that
// renderer's mesh a second time with the projector's material, after its
// opaque queues and before the blended ones. The draw's material sees the
// projector's view-projection matrix (world to the projector's clip space)
// as the mat4 "_Projector"; a fragment's place in the projected texture is
// that clip position's xy / w * 0.5 + 0.5. The material's own pass decides
// how the projection blends (usually multiplied or alpha-blended, depth
// test lequal, no depth write).
//
// The frustum looks along the object's forward axis (+z) from its position,
// like a camera's.
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

#include <memory>
#include <vector>

namespace Engine {

class Material;

class Projector : public Component {
public:
    static constexpr const char* TYPE_NAME = "Projector";
    static void Declare(ComponentDeclaration<Projector>& d);
    static constexpr const char* MATRIX_PROPERTY = "_Projector";

    float nearClipPlane = 0.1f;
    float farClipPlane = 100.0f;
    float fieldOfView = 60.0f; // vertical, degrees
    float aspectRatio = 1.0f;
    bool orthographic = false;
    float orthographicSize = 10.0f; // half the height of an orthographic frustum
    // Layers whose renderers receive nothing (bit per layer).
    int ignoreLayers = 0;
    std::shared_ptr<Material> material;

    Matrix4x4 ProjectionMatrix() const;
    Matrix4x4 WorldToProjectorMatrix() const;
    Matrix4x4 ViewProjectionMatrix() const { return ProjectionMatrix() * WorldToProjectorMatrix(); }

    // The enabled projectors on active objects, in enable order.
    static const std::vector<Projector*>& All();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

} // namespace Engine
