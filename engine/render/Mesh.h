#pragma once
// A mesh: vertex streams (positions, normals, tangents, two UV sets, colours,
// bone weights) with bind poses, and sub-meshes of triangle indices, each
// drawn with its own material. The streams other than positions may be
// empty; a non-empty stream has one entry per vertex.
//
// The device copy is made when the mesh is first drawn and made again after
// a change; code that edits the streams calls MarkChanged.
#include "engine/assets/Resource.h"
#include "engine/core/Math.h"
#include "engine/render/Device.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Engine {

struct BoneWeight {
    std::array<float, 4> weights{};
    std::array<int, 4> indices{};
};

struct Bounds {
    Vector3 center{0.0f};
    Vector3 extents{0.0f};
};

class Mesh : public Resource {
public:
    explicit Mesh(std::string name = "Mesh") : Resource(std::move(name)) {}
    ~Mesh() override;

    std::vector<Vector3> vertices;
    std::vector<Vector3> normals;
    std::vector<Vector4> tangents;
    std::vector<Vector2> uv;
    std::vector<Vector2> uv2;
    std::vector<Color32> colors;
    std::vector<BoneWeight> boneWeights;
    std::vector<Matrix4x4> bindposes;
    std::vector<std::vector<std::uint32_t>> subMeshes;
    // Names of the materials the sub-meshes were made with (imported meshes);
    // may be empty.
    std::vector<std::string> materialNames;

    int SubMeshCount() const { return int(subMeshes.size()); }
    Bounds GetBounds() const { return m_Bounds; }
    void RecalculateBounds();
    // Checks the streams and indices; the reason in error when they do not
    // fit together (a stream of another length, an index past the vertices,
    // a sub-mesh whose size is not a multiple of three).
    bool Validate(std::string* error = nullptr) const;
    void MarkChanged();
    // Per bind pose, the box of the vertices that lean on that bone (in the
    // mesh's own space; negative extents for a bone no vertex uses), so a
    // posed mesh is bounded by its bones. Made again after a change.
    const std::vector<Bounds>& BoneBounds() const;

    // The project's binary mesh (docs/formats.md, "Mesh"). Parse refuses
    // anything malformed, truncated or beyond the limits, with the reason.
    std::vector<std::uint8_t> Serialize() const;
    static std::shared_ptr<Mesh> Parse(std::span<const std::uint8_t> bytes, std::string name,
                                       std::string* error = nullptr);
    static constexpr std::uint32_t MAX_VERTICES = 1u << 22;
    static constexpr std::uint32_t MAX_INDICES = 1u << 24;
    static constexpr std::uint32_t MAX_SUB_MESHES = 256;

    // For the renderer: the device buffers, uploaded as needed; false for a
    // mesh that cannot be drawn.
    struct DeviceCopy {
        BufferHandle vertices;
        BufferHandle indices;
        VertexLayout layout;
        VertexArrayHandle vertexArray;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges; // first, count per sub-mesh
        std::uint64_t generation = 0;
        std::uint64_t version = 0;
    };
    const DeviceCopy* Upload();

protected:
    void ReleaseContent() override;

private:
    void FreeDevice();

    Bounds m_Bounds;
    std::uint64_t m_Version = 1;
    mutable std::vector<Bounds> m_BoneBounds;
    mutable std::uint64_t m_BoneBoundsVersion = 0;
    DeviceCopy m_Device;
    bool m_Invalid = false; // logged once per change
};

} // namespace Engine
