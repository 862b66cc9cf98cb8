#pragma once
// The renderer's shared drawing step: one material pass over device buffers
// with the engine's uniforms. Used by cameras, blits and the canvas.
#include "engine/core/Math.h"
#include "engine/render/Device.h"

#include <span>

namespace Engine {
class Material;
class MaterialPropertyBlock;
class Shader;
class Resource;
}

namespace Engine::detail {

struct FrameUniforms {
    Matrix4x4 view{1.0f};
    Matrix4x4 projection{1.0f};
    Vector4 cameraPos{0.0f};
    Vector4 screen{1.0f};
    // Names one camera's drawing of its scene (NewFrameSerial), inside which
    // a program keeps the frame's values and the last material's once set;
    // 0 sets everything on every draw.
    std::uint64_t serial = 0;
};

std::uint64_t NewFrameSerial();

struct ObjectUniforms {
    Matrix4x4 objectToWorld{1.0f};
    int lightmapIndex = -1;
    Vector4 lightmapST{1, 1, 0, 0};
    // Bound to this texture property id instead of the material's (blits).
    int overrideTextureId = 0;
    const Resource* overrideTexture = nullptr;
    // The renderer's own values over the material's (null: none).
    const MaterialPropertyBlock* properties = nullptr;
    // A skinned draw's bone palette (world from bind pose; objectToWorld is
    // then the identity); none for any other draw.
    BufferHandle bonePalette;
    // Draw with the winding turned around (a mirrored matrix or view).
    bool flipWinding = false;
};

struct Geometry {
    BufferHandle vertices;
    const VertexLayout* layout = nullptr;
    BufferHandle indices;
    bool index32 = true;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    // The same buffers and layout as one device object, when there is one.
    VertexArrayHandle vertexArray;
};

// The shader that will draw: the material's, or the error shader when it has
// none or it does not build.
Shader& EffectiveShader(const Material* material);
// Draws the pass (-1: every pass) of the material with the geometry.
void DrawWithMaterial(const Material* material, int pass, const Geometry& g, const FrameUniforms& frame,
                      const ObjectUniforms& object);

} // namespace Engine::detail
