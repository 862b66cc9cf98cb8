/*
 * Supplies what a draw needs from a renderer: its materials, its callbacks before drawing and its
 * mesh. A mesh renderer takes the mesh from the MeshFilter beside it, a sprite renderer keeps a
 * quad and rebuilds it when its inputs change, and a skinned one poses its bones. Pose does its
 * work at most once per render frame and fills the matrices and box that BoneMatrices, BonePalette
 * and PosedBounds read. BakeMesh works the pose out anew through SkinMatrices and applies it on
 * the CPU with SkinVertices.
 */
#include "engine/render/Renderer.h"

#include "engine/assets/Texture.h"
#include "engine/core/Colors.h"
#include "engine/core/Log.h"
#include "engine/core/Vectors.h"
#include "engine/render/Camera.h"

#include <algorithm>

namespace Engine {

namespace {
std::vector<Renderer*>& EnabledRenderers()
{
    static std::vector<Renderer*> all;
    return all;
}
} // namespace

void Renderer::Declare(ComponentDeclaration<Renderer>& d) { DeclareRendererFields(d); }

namespace {

ObjectRef ObjectOf(const Handle<Transform>& t)
{
    Transform* transform = t.Get();
    return transform ? ObjectRef(&transform->GetSceneObject()) : ObjectRef();
}

Handle<Transform> TransformOf(const ObjectRef& o)
{
    SceneObject* object = o.Get();
    return object ? Handle<Transform>(&object->GetTransform()) : Handle<Transform>();
}

} // namespace

void SkinnedMeshRenderer::Declare(ComponentDeclaration<SkinnedMeshRenderer>& d)
{
    d.Field("sharedMesh", &SkinnedMeshRenderer::sharedMesh);
    d.Property(
        "bones",
        [](const SkinnedMeshRenderer& r) {
            std::vector<ObjectRef> out;
            out.reserve(r.bones.size());
            for (const auto& b : r.bones)
                out.push_back(ObjectOf(b));
            return out;
        },
        [](SkinnedMeshRenderer& r, const std::vector<ObjectRef>& list) {
            // An unresolved reference still adds an empty handle, so each bone keeps the index of
            // its bind pose.
            r.bones.clear();
            for (const auto& o : list)
                r.bones.push_back(TransformOf(o));
        });
    d.Property(
        "rootBone", [](const SkinnedMeshRenderer& r) { return ObjectOf(r.rootBone); },
        [](SkinnedMeshRenderer& r, const ObjectRef& o) { r.rootBone = TransformOf(o); });
    DeclareRendererFields(d);
}

// This is the live list, not a copy: enabling or disabling a renderer while walking it changes it
// underfoot.
const std::vector<Renderer*>& Renderer::All() { return EnabledRenderers(); }

void Renderer::OnEnable() { EnabledRenderers().push_back(this); }

void Renderer::OnDisable() { std::erase(EnabledRenderers(), this); }

// m_Own runs parallel to m_Materials; false marks a slot still shared, to be copied before this
// renderer hands it out for changes.
void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials)
{
    m_Materials = std::move(materials);
    m_Own.assign(m_Materials.size(), false);
}

std::shared_ptr<Material> Renderer::SharedMaterial() const
{
    return m_Materials.empty() ? nullptr : m_Materials.front();
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> material)
{
    SetSharedMaterials({std::move(material)});
}

// Copies each shared material on first request, so edits reach only this renderer. With slots {A,
// null} the first call leaves {copy of A, null}, both marked owned, and later calls copy nothing.
// From then on SharedMaterial gives the copy too.
const std::vector<std::shared_ptr<Material>>& Renderer::Materials()
{
    for (std::size_t i = 0; i < m_Materials.size(); ++i) {
        if (!m_Own[i] && m_Materials[i])
            m_Materials[i] = Material::Instantiate(*m_Materials[i]);
        m_Own[i] = true;
    }
    return m_Materials;
}

std::shared_ptr<Material> Renderer::GetMaterial()
{
    if (m_Materials.empty())
        return nullptr;
    if (!m_Own[0] && m_Materials[0])
        m_Materials[0] = Material::Instantiate(*m_Materials[0]);
    m_Own[0] = true;
    return m_Materials[0];
}

// Materials given this way count as owned already and the getters do not copy them, so one handed
// to two renderers is edited for both.
void Renderer::SetMaterials(std::vector<std::shared_ptr<Material>> materials)
{
    m_Materials = std::move(materials);
    m_Own.assign(m_Materials.size(), true);
}

void Renderer::SetMaterial(std::shared_ptr<Material> material) { SetMaterials({std::move(material)}); }

void Renderer::SetPropertyBlock(const MaterialPropertyBlock& block)
{
    m_Properties = block;
}

int Renderer::AddWillRender(WillRender callback)
{
    // Ids count upwards and are not handed out again, so removing an old one does not hit a later
    // callback.
    const int id = m_NextWillRender++;
    m_WillRender.emplace_back(id, std::move(callback));
    return id;
}

void Renderer::RemoveWillRender(int id)
{
    std::erase_if(m_WillRender, [id](const auto& entry) { return entry.first == id; });
}

void Renderer::RunWillRender(const Camera& camera)
{
    // A callback may add or remove callbacks: run those there were.
    const auto callbacks = m_WillRender;
    // A callback removed during the loop still runs this time, and one added waits for the next
    // call. An exception is logged and the remaining callbacks go on.
    for (const auto& [id, callback] : callbacks) {
        try {
            callback(*this, camera);
        } catch (const std::exception& e) {
            Log::Errorf("Renderer on '{}', before drawing: {}", GetSceneObject().Name(), e.what());
        }
    }
}

Mesh* MeshRenderer::DrawMesh()
{
    auto* filter = GetComponent<MeshFilter>();
    return filter ? filter->sharedMesh.get() : nullptr;
}

void SpriteRenderer::Declare(ComponentDeclaration<SpriteRenderer>& d)
{
    d.Field("color", &SpriteRenderer::color);
    d.Field("pixelsPerUnit", &SpriteRenderer::pixelsPerUnit);
    d.Field("flipX", &SpriteRenderer::flipX);
    d.Field("flipY", &SpriteRenderer::flipY);
    DeclareRendererFields(d);
}

Mesh* SpriteRenderer::DrawMesh()
{
    if (!sprite || !sprite->GetTexture() || pixelsPerUnit <= 0.0f)
        return nullptr;
    if (SharedMaterials().empty()) {
        if (!m_Default) {
            m_Default = std::make_shared<Material>(Shader::Find("Sprites/Default"));
            m_Default->name = "Sprites-Default";
        }
        SetSharedMaterial(m_Default);
    }
    // The sprite's texture is this renderer's own value: the material may be
    // shared by sprites of other textures.
    static const int mainTex = Shader::PropertyToID("_MainTex");
    if (Properties().GetTexture(mainTex) != sprite->GetTexture())
        Properties().SetTexture(mainTex, sprite->GetTexture());
    if (m_Quad && m_QuadSprite == sprite.get() && m_QuadColor == color && m_QuadPPU == pixelsPerUnit &&
        m_QuadFlipX == flipX && m_QuadFlipY == flipY)
        return m_Quad.get();
    const Texture& t = *sprite->GetTexture();
    const Rect r = sprite->GetRect();
    const Vector2 size = r.Size() / pixelsPerUnit;
    // The pivot, a fraction of the size, lands on the local origin. A 64x32 rectangle at 32 pixels
    // per unit with pivot (0.5, 0.5) has size (2, 1) and origin (-1, -0.5), so it spans -1 to 1
    // across and -0.5 to 0.5 up.
    const Vector2 origin = -sprite->GetPivot() * size;
    if (!m_Quad)
        m_Quad = std::make_shared<Mesh>("Sprite");
    Mesh& m = *m_Quad;
    // Applying the sign after the pivot offset mirrors about the pivot: an x span of -0.5 to 1.5
    // becomes -1.5 to 0.5.
    const float sx = flipX ? -1.0f : 1.0f, sy = flipY ? -1.0f : 1.0f;
    m.vertices = {{origin.x * sx, origin.y * sy, 0},
                  {origin.x * sx, (origin.y + size.y) * sy, 0},
                  {(origin.x + size.x) * sx, (origin.y + size.y) * sy, 0},
                  {(origin.x + size.x) * sx, origin.y * sy, 0}};
    const float u0 = r.xMin() / float(t.Width()), u1 = r.xMax() / float(t.Width());
    const float v0 = r.yMin() / float(t.Height()), v1 = r.yMax() / float(t.Height());
    m.uv = {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}};
    const Color32 c = ToColor32(color);
    m.colors.assign(4, c);
    m.subMeshes = {{0, 1, 2, 2, 3, 0}};
    m.RecalculateBounds();
    m.MarkChanged();
    m_QuadSprite = sprite.get();
    m_QuadColor = color;
    m_QuadPPU = pixelsPerUnit;
    m_QuadFlipX = flipX;
    m_QuadFlipY = flipY;
    return m_Quad.get();
}

SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    if (m_Palette && m_PaletteGeneration == GraphicsDevice::Generation())
        GraphicsDevice::Current().DestroyBuffer(m_Palette);
}

// Each matrix takes a vertex from the bind pose to the world: the bind pose moves it into the
// bone's space, the bone's matrix out to the world. False means there is nothing to skin, and skin
// is then empty.
bool SkinnedMeshRenderer::SkinMatrices(std::vector<Matrix4x4>& skin) const
{
    skin.clear();
    const Mesh* mesh = sharedMesh.get();
    if (!mesh || mesh->boneWeights.empty() || mesh->bindposes.empty() || bones.empty())
        return false;
    // At rest a bone's world matrix is this renderer's times its bind
    // pose's inverse, so a gone bone contributes the renderer's own place.
    const Matrix4x4 rest = GetTransform().LocalToWorldMatrix();
    skin.reserve(mesh->bindposes.size());
    for (std::size_t i = 0; i < mesh->bindposes.size(); ++i) {
        const Transform* bone = i < bones.size() ? bones[i].Get() : nullptr;
        skin.push_back(bone ? bone->LocalToWorldMatrix() * mesh->bindposes[i] : rest);
    }
    return true;
}

void SkinnedMeshRenderer::BakeMesh(Mesh& mesh) const
{
    const Mesh* source = sharedMesh.get();
    if (!source) {
        mesh.vertices.clear();
        mesh.normals.clear();
        mesh.tangents.clear();
        mesh.uv.clear();
        mesh.uv2.clear();
        mesh.colors.clear();
        mesh.boneWeights.clear();
        mesh.bindposes.clear();
        mesh.subMeshes.clear();
        mesh.materialNames.clear();
        mesh.RecalculateBounds();
        mesh.MarkChanged();
        return;
    }
    // Posed now, not at the frame's palette: a baker samples many poses
    // within one frame.
    std::vector<Matrix4x4> skin;
    std::vector<Vector3> positions, normals;
    if (SkinMatrices(skin)) {
        // World from bind pose, brought back into this renderer's space.
        const Matrix4x4 toLocal = GetTransform().WorldToLocalMatrix();
        for (Matrix4x4& m : skin)
            m = toLocal * m;
        SkinVertices(*source, skin, positions, source->normals.empty() ? nullptr : &normals);
        // Blended and scaled matrices change a normal's length, and SkinVertices does not restore
        // it.
        for (Vector3& n : normals)
            n = Normalize(n);
    } else {
        positions = source->vertices;
        normals = source->normals;
    }
    mesh.vertices = std::move(positions);
    mesh.normals = std::move(normals);
    mesh.tangents = source->tangents;
    mesh.uv = source->uv;
    mesh.uv2 = source->uv2;
    mesh.colors = source->colors;
    // The pose is now in the vertices; without weights and bind poses the result is a plain mesh
    // that is not skinned a second time.
    mesh.boneWeights.clear();
    mesh.bindposes.clear();
    mesh.subMeshes = source->subMeshes;
    mesh.materialNames = source->materialNames;
    mesh.RecalculateBounds();
    mesh.MarkChanged();
}

void SkinnedMeshRenderer::Pose()
{
    const std::uint64_t frame = Graphics::RenderFrameIndex();
    if (m_PosedFrame == frame)
        return;
    // Stamped before any work, so a frame in which posing fails is not tried again. Bones moved
    // later in the same frame show in the next one.
    m_PosedFrame = frame;
    m_HasBounds = false;
    const Mesh* mesh = sharedMesh.get();
    if (mesh && mesh->bindposes.size() > std::size_t(MAX_BONES) && !mesh->boneWeights.empty() && !bones.empty()) {
        if (!m_TooManyBonesLogged)
            Log::Errorf("SkinnedMeshRenderer on '{}': mesh '{}' has {} bind poses, more than the {} a draw takes; "
                        "drawn unposed",
                        GetSceneObject().Name(), mesh->Name(), mesh->bindposes.size(), MAX_BONES);
        m_TooManyBonesLogged = true;
        // An empty m_Skin is how BonePalette and PosedBounds learn that there is no pose to use.
        m_Skin.clear();
        return;
    }
    if (!SkinMatrices(m_Skin))
        return;
    // The box of each bone's vertices in the mesh, carried by that bone.
    const std::vector<Bounds>& boxes = mesh->BoneBounds();
    Vector3 lo(0.0f), hi(0.0f);
    // With weights that sum to one, a blended vertex lies between the places its bones would carry
    // it to, so the union of the bones' boxes holds it. The first box that counts replaces lo and
    // hi, which keeps their zeros from pulling the union to the origin.
    for (std::size_t i = 0; i < boxes.size() && i < m_Skin.size(); ++i) {
        const Bounds& b = boxes[i];
        if (b.extents.x < 0.0f) // no vertex leans on this bone
            continue;
        const Matrix4x4& m = m_Skin[i];
        const Vector3 c = Vector3(m * Vector4(b.center, 1.0f));
        // Half-sizes of the box around the transformed one; absolute values keep the axes' shares
        // from cancelling. For a quarter turn about z, extents (2, 1, 0) give (0, 1, 0) * 2 + (1,
        // 0, 0) * 1 = (1, 2, 0).
        const Vector3 e = glm::abs(Vector3(m[0])) * b.extents.x + glm::abs(Vector3(m[1])) * b.extents.y +
            glm::abs(Vector3(m[2])) * b.extents.z;
        if (!m_HasBounds) {
            lo = c - e;
            hi = c + e;
            m_HasBounds = true;
        } else {
            lo = glm::min(lo, c - e);
            hi = glm::max(hi, c + e);
        }
    }
    m_Bounds = {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

// The span looks into m_Skin, so it holds only until a later frame poses again.
std::span<const Matrix4x4> SkinnedMeshRenderer::BoneMatrices()
{
    Pose();
    return m_Skin;
}

BufferHandle SkinnedMeshRenderer::BonePalette()
{
    Pose();
    if (m_Skin.empty())
        return {};
    GraphicsDevice& device = GraphicsDevice::Current();
    const std::uint64_t generation = GraphicsDevice::Generation();
    if (m_Palette && m_PaletteGeneration == generation && m_PaletteFrame == m_PosedFrame)
        return m_Palette;
    // Three rows of each affine matrix, as the vertex prelude reads them.
    std::vector<float> rows(BONE_PALETTE_BYTES / sizeof(float), 0.0f);
    // m_Skin is indexed by column, then row, while the palette stores rows: row 1, column 3 of
    // bone 2, its y translation, goes to float 2 * 12 + 1 * 4 + 3 = 31. The unused tail stays
    // zero.
    for (std::size_t i = 0; i < m_Skin.size(); ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                rows[i * 12 + std::size_t(r) * 4 + std::size_t(c)] = m_Skin[i][c][r];
    if (!m_Palette || m_PaletteGeneration != generation) {
        m_Palette = device.CreateBuffer(BufferKind::Uniform, BONE_PALETTE_BYTES, rows.data(), true);
        m_PaletteGeneration = generation;
    } else {
        device.UpdateBuffer(m_Palette, BONE_PALETTE_BYTES, rows.data());
    }
    m_PaletteFrame = m_PosedFrame;
    return m_Palette;
}

bool SkinnedMeshRenderer::PosedBounds(Bounds& bounds)
{
    Pose();
    if (m_Skin.empty() || !m_HasBounds)
        return false;
    bounds = m_Bounds;
    return true;
}

void SkinVertices(const Mesh& mesh, std::span<const Matrix4x4> bones, std::vector<Vector3>& positions,
                  std::vector<Vector3>* normals)
{
    positions.resize(mesh.vertices.size());
    if (normals)
        normals->resize(mesh.normals.size());
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        Matrix4x4 m(0.0f);
        if (v < mesh.boneWeights.size()) {
            const BoneWeight& w = mesh.boneWeights[v];
            for (int k = 0; k < 4; ++k) {
                const int index = w.indices[std::size_t(k)];
                // The matrices are blended first and applied once. Bones that move x by 2 and by
                // 6, weighted 0.75 and 0.25, move the vertex by 1.5 + 1.5 = 3. An index outside
                // bones adds nothing.
                if (w.weights[std::size_t(k)] != 0.0f && index >= 0 && std::size_t(index) < bones.size())
                    m += bones[std::size_t(index)] * w.weights[std::size_t(k)];
            }
        } else {
            m = Matrix4x4(1.0f);
        }
        positions[v] = Vector3(m * Vector4(mesh.vertices[v], 1.0f));
        if (normals && v < mesh.normals.size())
            (*normals)[v] = glm::mat3(m) * mesh.normals[v];
    }
}

} // namespace Engine
