#pragma once
// What scene objects carry for drawing: renderer components holding
// materials, the mesh filter that gives a mesh renderer its mesh, and the
// sprite renderer.
//
// Sharing: a renderer's shared materials are the asset's own and may be held
// by many renderers. Reading a renderer's own materials (Materials,
// GetMaterial) first replaces each shared one with a copy that only this
// renderer uses, so changes through them leave other renderers untouched.
//
// Drawing: every enabled renderer on an active object is drawn by each
// camera whose culling mask holds the object's layer, one draw per sub-mesh
// and pass; sub-mesh i uses material i (the last material when there are
// fewer). Light-map data per renderer: lightmapIndex (-1: none) into
// LightmapSettings::lightmaps, lightmapScaleOffset applied to the second UV
// set.
//
// Per-renderer values: a renderer's property block (MaterialPropertyBlock.h)
// overrides its shared materials' values for its own draws only; a sprite
// renderer's texture travels in it. Callbacks added with AddWillRender run
// each time a camera is about to draw the renderer (it is enabled, on a layer
// the camera draws and in its view), before that camera draws anything, so
// they may render other cameras (a mirror's reflection) or change the block.
#include "engine/core/Math.h"
#include "engine/render/Material.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/render/Mesh.h"
#include "engine/render/Shader.h"
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"
#include "engine/scene/Transform.h"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

class Camera;
class Sprite;

class Renderer : public Component {
public:
    static constexpr const char* TYPE_NAME = "Renderer";
    static void Declare(ComponentDeclaration<Renderer>& d);

    const std::vector<std::shared_ptr<Material>>& SharedMaterials() const { return m_Materials; }
    void SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials);
    // The first shared material, or null.
    std::shared_ptr<Material> SharedMaterial() const;
    void SetSharedMaterial(std::shared_ptr<Material> material);

    // The renderer's own copies (see the sharing rule above).
    const std::vector<std::shared_ptr<Material>>& Materials();
    // The first own copy, or null when the renderer has no material.
    std::shared_ptr<Material> GetMaterial();
    // Takes the materials as the renderer's own: no copy is made of them.
    void SetMaterials(std::vector<std::shared_ptr<Material>> materials);
    void SetMaterial(std::shared_ptr<Material> material);

    // Copies the block's values; an empty block removes the renderer's.
    void SetPropertyBlock(const MaterialPropertyBlock& block);
    // The renderer's values, or an empty block.
    void GetPropertyBlock(MaterialPropertyBlock& block) const { block = m_Properties; }
    bool HasPropertyBlock() const { return !m_Properties.IsEmpty(); }
    // What the draws read: null when the renderer has no values of its own.
    const MaterialPropertyBlock* DrawProperties() const { return m_Properties.IsEmpty() ? nullptr : &m_Properties; }

    using WillRender = std::function<void(Renderer& renderer, const Camera& camera)>;
    // Returns an id for RemoveWillRender. A callback that throws is logged
    // and the draw goes on.
    int AddWillRender(WillRender callback);
    void RemoveWillRender(int id);
    bool HasWillRender() const { return !m_WillRender.empty(); }
    // Runs the callbacks for camera (the camera's drawing does it).
    void RunWillRender(const Camera& camera);

    int sortingOrder = 0;
    int lightmapIndex = -1;
    Vector4 lightmapScaleOffset{1.0f, 1.0f, 0.0f, 0.0f};

    // What the renderer draws this frame: the mesh in world space. Null for
    // nothing.
    virtual Mesh* DrawMesh() { return nullptr; }
    // This frame's skinning matrices (world from bind pose), or none for a
    // renderer that draws its mesh placed by its own transform.
    virtual std::span<const Matrix4x4> BoneMatrices() { return {}; }
    // The same matrices on the device as a bone palette (BONE_PALETTE_BYTES),
    // made once per rendered frame whatever the number of cameras; none for
    // a renderer without bones.
    virtual BufferHandle BonePalette() { return {}; }
    // The world box of what the renderer draws this frame when its bones
    // place it, found from the bones' own boxes; false for a renderer
    // placed by its transform.
    virtual bool PosedBounds(Bounds&) { return false; }

    // Every enabled renderer on an active object, in enable order.
    static const std::vector<Renderer*>& All();

protected:
    void OnEnable() override;
    void OnDisable() override;
    MaterialPropertyBlock& Properties() { return m_Properties; }

private:
    std::vector<std::shared_ptr<Material>> m_Materials;
    MaterialPropertyBlock m_Properties;
    std::vector<std::pair<int, WillRender>> m_WillRender;
    int m_NextWillRender = 1;
    // Parallel to m_Materials: true where the slot holds this renderer's own copy.
    std::vector<bool> m_Own;
};

// The fields every renderer declares, for the declarations of its kinds.
template <typename T>
void DeclareRendererFields(ComponentDeclaration<T>& d)
{
    d.Property("sharedMaterials", &Renderer::SharedMaterials, &Renderer::SetSharedMaterials);
    d.Field("sortingOrder", &Renderer::sortingOrder);
    d.Field("lightmapIndex", &Renderer::lightmapIndex);
    d.Field("lightmapScaleOffset", &Renderer::lightmapScaleOffset);
}

// Gives the mesh renderer on the same object its mesh.
class MeshFilter : public Component {
public:
    static constexpr const char* TYPE_NAME = "MeshFilter";
    static void Declare(ComponentDeclaration<MeshFilter>& d) { d.Field("sharedMesh", &MeshFilter::sharedMesh); }
    std::shared_ptr<Mesh> sharedMesh;
};

class MeshRenderer : public Renderer {
public:
    static constexpr const char* TYPE_NAME = "MeshRenderer";
    static void Declare(ComponentDeclaration<MeshRenderer>& d) { DeclareRendererFields(d); }
    Mesh* DrawMesh() override;
};

// Draws its shared mesh posed by its bones, on the GPU: a vertex moves by
// the sum over its four bone weights of weight times the bone's world matrix
// times the mesh's bind pose of that bone (bones[i] goes with bindposes[i]).
// A bone that is gone stays at rest (this renderer's own place). A mesh
// without bone weights or bind poses, a renderer without bones, or more
// than MAX_BONES bind poses (an error, logged once): the mesh drawn as it
// is, placed by the renderer's transform. The bones' matrices are taken once
// per rendered frame, and the renderer is culled by its posed bones' boxes.
class SkinnedMeshRenderer : public Renderer {
public:
    static constexpr const char* TYPE_NAME = "SkinnedMeshRenderer";
    // Templates give the bones and the root bone as object paths.
    static void Declare(ComponentDeclaration<SkinnedMeshRenderer>& d);
    ~SkinnedMeshRenderer() override;
    std::shared_ptr<Mesh> sharedMesh;
    std::vector<Handle<Transform>> bones;
    // The top of the skeleton the bones hang from (what moves the character
    // as a whole); none when it was not given.
    Handle<Transform> rootBone;
    Mesh* DrawMesh() override { return sharedMesh.get(); }
    std::span<const Matrix4x4> BoneMatrices() override;
    BufferHandle BonePalette() override;
    bool PosedBounds(Bounds& bounds) override;
    // The mesh as the bones pose it at this moment, in this renderer's own
    // space, written into mesh (positions and normals posed, the other
    // streams and sub-meshes copied, no bone weights or bind poses): what the
    // GPU draws, for code that needs the vertices (baking, picking). A mesh
    // that cannot be posed is copied as it is.
    void BakeMesh(Mesh& mesh) const;

private:
    void Pose();
    // World from bind pose per bind pose; false when the mesh cannot be
    // posed (no mesh, weights, bind poses or bones).
    bool SkinMatrices(std::vector<Matrix4x4>& skin) const;

    std::vector<Matrix4x4> m_Skin;
    std::uint64_t m_PosedFrame = 0;
    BufferHandle m_Palette;
    std::uint64_t m_PaletteGeneration = 0;
    std::uint64_t m_PaletteFrame = 0;
    Bounds m_Bounds;
    bool m_HasBounds = false;
    bool m_TooManyBonesLogged = false;
};

// The mesh posed on the CPU by the matrices (world from bind pose, as
// BoneMatrices gives them): positions and normals in world space, as the
// device poses them.
void SkinVertices(const Mesh& mesh, std::span<const Matrix4x4> bones, std::vector<Vector3>& positions,
                  std::vector<Vector3>* normals = nullptr);

// A sprite as a quad in the world, one world unit per pixelsPerUnit pixels,
// placed by the sprite's pivot, tinted by color; drawn with
// "Sprites/Default" unless given a material.
class SpriteRenderer : public Renderer {
public:
    static constexpr const char* TYPE_NAME = "SpriteRenderer";
    static void Declare(ComponentDeclaration<SpriteRenderer>& d);

    std::shared_ptr<Sprite> sprite;
    Color color{1, 1, 1, 1};
    float pixelsPerUnit = 100.0f;
    bool flipX = false;
    bool flipY = false;

    Mesh* DrawMesh() override;

private:
    std::shared_ptr<Mesh> m_Quad;
    std::shared_ptr<Material> m_Default;
    // What the quad was made from.
    const Sprite* m_QuadSprite = nullptr;
    Color m_QuadColor;
    float m_QuadPPU = 0.0f;
    bool m_QuadFlipX = false, m_QuadFlipY = false;
};

} // namespace Engine
