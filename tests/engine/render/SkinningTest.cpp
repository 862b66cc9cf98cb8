// CPU skinning (SkinnedMeshRenderer::BakeMesh) against what the GPU's
// skinning draws, read back vertex by vertex; merging meshes and their bones.
#include "PictureTest.h"

#include "engine/core/Matrix.h"
#include "engine/core/Rotation.h"
#include "engine/core/Vectors.h"
#include "engine/render/Material.h"
#include "engine/render/MeshCombine.h"
#include "engine/render/Renderer.h"
#include "engine/scene/SceneObject.h"

#include <bit>
#include <cstring>

using namespace Engine;

namespace {

// A bent tube of RINGS rings around a chain of BONES bones along x, each
// vertex leaning on two neighbouring bones with weights that do not favour
// either, so blending shows.
constexpr int BONES = 6;
constexpr int RINGS = 12;
constexpr int SIDES = 8;

struct Rig {
    SceneObject* root = nullptr;
    SkinnedMeshRenderer* skinned = nullptr;
    std::vector<Transform*> bones;
};

std::shared_ptr<Mesh> Tube()
{
    auto m = std::make_shared<Mesh>("tube");
    const float length = float(BONES - 1);
    for (int r = 0; r < RINGS; ++r) {
        const float x = length * float(r) / float(RINGS - 1);
        const float at = x; // bone i sits at x = i
        const int first = std::min(int(at), BONES - 2);
        const float t = at - float(first);
        for (int s = 0; s < SIDES; ++s) {
            const float a = 2.0f * PI * float(s) / float(SIDES);
            m->vertices.push_back({x, 0.3f * std::cos(a), 0.3f * std::sin(a)});
            m->normals.push_back({0, std::cos(a), std::sin(a)});
            m->uv.push_back({x / length, float(s) / float(SIDES)});
            BoneWeight w;
            w.indices = {first, first + 1, 0, 0};
            w.weights = {1.0f - t, t, 0, 0};
            m->boneWeights.push_back(w);
        }
    }
    m->subMeshes.emplace_back();
    for (int r = 0; r + 1 < RINGS; ++r)
        for (int s = 0; s < SIDES; ++s) {
            const auto a = std::uint32_t(r * SIDES + s), b = std::uint32_t(r * SIDES + (s + 1) % SIDES);
            m->subMeshes[0].insert(m->subMeshes[0].end(), {a, b, b + SIDES, b + SIDES, a + SIDES, a});
        }
    for (int i = 0; i < BONES; ++i)
        m->bindposes.push_back(Inverse(TRS({float(i), 0, 0}, QUATERNION_IDENTITY, Vector3(1.0f))));
    m->RecalculateBounds();
    return m;
}

// The tube's bones as a chain, posed: each turned about z and y, the renderer
// itself moved, turned and scaled so that its own space is not the world's.
Rig PosedTube()
{
    Rig rig;
    rig.root = SceneObject::Create("tube");
    rig.root->GetTransform().SetPosition({-2.5f, -0.5f, 0.5f});
    rig.root->GetTransform().SetRotation(Euler(0, 20, 10));
    rig.root->GetTransform().SetLocalScale({0.8f, 0.8f, 0.8f});
    Transform* parent = &rig.root->GetTransform();
    for (int i = 0; i < BONES; ++i) {
        SceneObject* bone = SceneObject::Create("bone" + std::to_string(i));
        bone->GetTransform().SetParent(parent, false);
        bone->GetTransform().SetLocalPosition({i == 0 ? 0.0f : 1.0f, 0, 0});
        bone->GetTransform().SetLocalRotation(Euler(0, 8.0f * float(i), 14.0f * float(i % 3)));
        rig.bones.push_back(&bone->GetTransform());
        parent = &bone->GetTransform();
    }
    rig.skinned = rig.root->AddComponent<SkinnedMeshRenderer>();
    rig.skinned->sharedMesh = Tube();
    for (Transform* t : rig.bones)
        rig.skinned->bones.emplace_back(t);
    return rig;
}

// Draws each vertex of the renderer's mesh as six pixels holding the bits of
// its posed position and normal, as the engine's vertex prelude skins them
// for the draw; reads them back. A pixel per float, its four bytes the
// float's (highp: a fragment shader's integers are mediump, 16 bits, unless
// told otherwise).
constexpr const char* READBACK_SHADER = R"({"name":"Test/SkinReadback","passes":[{"zTest":"always","zWrite":false,"cull":"off",
"vertex":["flat out vec3 v_posed;","flat out vec3 v_normal;","flat out float v_component;","uniform vec4 _Screen;",
"void main() {",
"  v_posed = KW_Skin(vec4(kw_Vertex, 1.0)).xyz;",
"  v_normal = normalize(KW_SkinNormal(kw_Normal));",
"  v_component = kw_TexCoord1.x;",
"  vec2 pixel = kw_TexCoord0 + kw_Color.xy;",
"  gl_Position = vec4(pixel / _Screen.xy * 2.0 - 1.0, 0.0, 1.0);",
"}"],
"fragment":["flat in vec3 v_posed;","flat in vec3 v_normal;","flat in float v_component;","out vec4 fragColor;",
"void main() {",
"  int c = int(v_component + 0.5);",
"  float f = c < 3 ? v_posed[c] : v_normal[c - 3];",
"  highp uint u = floatBitsToUint(f);",
"  fragColor = vec4(float(u & 255u), float((u >> 8) & 255u), float((u >> 16) & 255u), float(u >> 24)) / 255.0;",
"}"]}]})";

constexpr int READ_WIDTH = 96;

// Six small triangles per vertex, each inside its own pixel, carrying the
// vertex's position, normal and weights.
std::shared_ptr<Mesh> ReadbackMesh(const Mesh& source)
{
    auto m = std::make_shared<Mesh>("readback");
    m->bindposes = source.bindposes;
    m->subMeshes.emplace_back();
    const Vector2 corners[3] = {{0.2f, 0.2f}, {0.9f, 0.2f}, {0.2f, 0.9f}};
    for (std::size_t v = 0; v < source.vertices.size(); ++v)
        for (int c = 0; c < 6; ++c) {
            const int p = int(v) * 6 + c;
            const Vector2 pixel(float(p % READ_WIDTH), float(p / READ_WIDTH));
            for (const Vector2& corner : corners) {
                m->subMeshes[0].push_back(std::uint32_t(m->vertices.size()));
                m->vertices.push_back(source.vertices[v]);
                m->normals.push_back(source.normals[v]);
                m->boneWeights.push_back(source.boneWeights[v]);
                m->uv.push_back(pixel);
                m->uv2.push_back({float(c), 0});
                m->colors.push_back(Color32(std::uint8_t(corner.x * 255.0f + 0.5f),
                                            std::uint8_t(corner.y * 255.0f + 0.5f), 0, 255));
            }
        }
    m->RecalculateBounds();
    return m;
}

class Skinning : public PictureTest {};

TEST_F(Skinning, BakedMeshMatchesTheGpuVertexByVertex)
{
    const int vertices = RINGS * SIDES;
    const int height = (vertices * 6 + READ_WIDTH - 1) / READ_WIDTH;
    if (!UseScreen(READ_WIDTH, height))
        return;
    SceneObject* cam = SceneObject::Create("camera");
    cam->GetTransform().SetPosition({0, 0, -20});
    Camera* camera = cam->AddComponent<Camera>();
    camera->orthographic = true;
    camera->orthographicSize = 20.0f;
    camera->backgroundColor = {0, 0, 0, 0};

    Rig rig = PosedTube();
    // The read-back renderer beside the tube, on the same bones.
    SceneObject* reader = SceneObject::Create("reader");
    reader->GetTransform().SetParent(&rig.root->GetTransform(), false);
    auto* readback = reader->AddComponent<SkinnedMeshRenderer>();
    readback->sharedMesh = ReadbackMesh(*rig.skinned->sharedMesh);
    readback->bones = rig.skinned->bones;
    std::string why;
    auto shader = Shader::Parse(READBACK_SHADER, "Test/SkinReadback", &why);
    ASSERT_TRUE(shader) << why;
    auto material = std::make_shared<Material>(shader);
    material->SetVector("_Screen", {float(READ_WIDTH), float(height), 0, 0});
    readback->SetSharedMaterial(material);
    rig.skinned->SetEnabled(false);

    Graphics::RenderFrame();
    std::vector<Color32> pixels;
    ASSERT_TRUE(GraphicsDevice::Current().ReadPixels({}, {0, 0, READ_WIDTH, height}, pixels));
    auto gpu = [&](int v, int c) {
        const Color32 p = pixels[std::size_t(v * 6 + c)];
        const std::uint32_t u = std::uint32_t(p.r) | std::uint32_t(p.g) << 8 | std::uint32_t(p.b) << 16 |
            std::uint32_t(p.a) << 24;
        return std::bit_cast<float>(u);
    };

    Mesh baked("baked");
    rig.skinned->BakeMesh(baked);
    ASSERT_EQ(baked.vertices.size(), std::size_t(vertices));
    ASSERT_EQ(baked.normals.size(), std::size_t(vertices));
    EXPECT_TRUE(baked.boneWeights.empty());
    EXPECT_TRUE(baked.bindposes.empty());
    EXPECT_EQ(baked.subMeshes, rig.skinned->sharedMesh->subMeshes);
    EXPECT_EQ(baked.uv, rig.skinned->sharedMesh->uv);
    const Transform& space = rig.root->GetTransform();
    float worst = 0.0f, worstNormal = 0.0f, moved = 0.0f;
    for (int v = 0; v < vertices; ++v) {
        // The GPU draws in world space, the baked mesh is in the renderer's.
        const Vector3 world = space.TransformPoint(baked.vertices[std::size_t(v)]);
        const Vector3 normal = Normalize(space.TransformDirection(baked.normals[std::size_t(v)]));
        const Vector3 drawn(gpu(v, 0), gpu(v, 1), gpu(v, 2));
        const Vector3 drawnNormal(gpu(v, 3), gpu(v, 4), gpu(v, 5));
        worst = std::max(worst, Magnitude(world - drawn));
        worstNormal = std::max(worstNormal, Magnitude(normal - drawnNormal));
        moved = std::max(moved, Magnitude(baked.vertices[std::size_t(v)] -
                                          rig.skinned->sharedMesh->vertices[std::size_t(v)]));
    }
    EXPECT_LT(worst, 2e-5f);
    EXPECT_LT(worstNormal, 2e-5f);
    // The pose is far from the rest, so agreement is not the rest pose twice.
    EXPECT_GT(moved, 0.5f);
}

TEST_F(Skinning, BakeMeshPosesAgainWithinOneFrame)
{
    Rig rig = PosedTube();
    Mesh first("first"), second("second");
    rig.skinned->BakeMesh(first);
    rig.bones[2]->SetLocalRotation(Euler(0, 0, 60));
    rig.skinned->BakeMesh(second);
    // The ring on bone 5 moved with bone 2; the ring on bone 0 did not.
    const std::size_t last = first.vertices.size() - 1;
    EXPECT_GT(Magnitude(first.vertices[last] - second.vertices[last]), 0.5f);
    EXPECT_EQ(first.vertices[0], second.vertices[0]);
    // A renderer without a mesh bakes an empty mesh; one without bones bakes
    // its mesh as it is.
    SceneObject* bare = SceneObject::Create("bare");
    auto* none = bare->AddComponent<SkinnedMeshRenderer>();
    none->BakeMesh(second);
    EXPECT_TRUE(second.vertices.empty());
    none->sharedMesh = Tube();
    none->BakeMesh(second);
    EXPECT_EQ(second.vertices, none->sharedMesh->vertices);
}

std::shared_ptr<Mesh> Triangle(const char* name, Vector3 at, int bones, const char* material)
{
    auto m = std::make_shared<Mesh>(name);
    m->vertices = {at, at + Vector3(1, 0, 0), at + Vector3(0, 1, 0)};
    m->uv = {{0, 0}, {1, 0}, {0, 1}};
    for (int i = 0; i < 3; ++i) {
        BoneWeight w;
        w.indices = {i % bones, 0, 0, 0};
        w.weights = {1, 0, 0, 0};
        m->boneWeights.push_back(w);
    }
    for (int b = 0; b < bones; ++b)
        m->bindposes.push_back(Inverse(TRS({float(b), 0, 0}, QUATERNION_IDENTITY, Vector3(1.0f))));
    m->subMeshes = {{0, 1, 2}, {2, 1, 0}};
    m->materialNames = {std::string(material) + "-front", std::string(material) + "-back"};
    m->RecalculateBounds();
    return m;
}

class MeshCombine : public EngineTest {};

TEST_F(MeshCombine, KeepsEntriesApartAndMovesIndicesPastEarlierOnes)
{
    const auto body = Triangle("body", {0, 0, 0}, 2, "skin");
    const auto part = Triangle("part", {5, 0, 0}, 3, "cloth");
    part->colors.assign(3, Color32(10, 20, 30, 40));
    const Matrix4x4 moved = TRS({0, 0, 9}, QUATERNION_IDENTITY, Vector3(1.0f));
    const CombineInstance entries[] = {{body, 0, moved}, {part, 1, moved}};

    Mesh apart("apart");
    ASSERT_TRUE(CombineMeshes(apart, entries, false, false));
    ASSERT_EQ(apart.vertices.size(), 6u);
    // Matrices not applied: each entry in its own space.
    EXPECT_EQ(apart.vertices[3], Vector3(5, 0, 0));
    EXPECT_EQ(apart.subMeshes, (std::vector<std::vector<std::uint32_t>>{{0, 1, 2}, {5, 4, 3}}));
    EXPECT_EQ(apart.materialNames, (std::vector<std::string>{"skin-front", "cloth-back"}));
    ASSERT_EQ(apart.bindposes.size(), 5u);
    EXPECT_EQ(apart.bindposes[2], part->bindposes[0]);
    // The part's bone indices follow the body's two bind poses.
    EXPECT_EQ(apart.boneWeights[3].indices[0], 2);
    EXPECT_EQ(apart.boneWeights[5].indices[0], 4);
    // The body had no colours: its vertices get white.
    EXPECT_EQ(apart.colors[0], Color32(255, 255, 255, 255));
    EXPECT_EQ(apart.colors[4], Color32(10, 20, 30, 40));
    EXPECT_TRUE(apart.Validate());

    Mesh merged("merged");
    ASSERT_TRUE(CombineMeshes(merged, entries, true, true));
    ASSERT_EQ(merged.SubMeshCount(), 1);
    EXPECT_EQ(merged.subMeshes[0], (std::vector<std::uint32_t>{0, 1, 2, 5, 4, 3}));
    EXPECT_EQ(merged.vertices[3], Vector3(5, 0, 9));
    // Bind poses follow the move, so skinning poses the vertex where it was.
    EXPECT_NEAR(Magnitude(Vector3(merged.bindposes[2] * Vector4(merged.vertices[3], 1)) -
                          Vector3(part->bindposes[0] * Vector4(part->vertices[0], 1))),
                0.0f, 1e-5f);

    // Bad entries: reported, the target untouched.
    struct Bad {
        CombineInstance entry;
        const char* says;
    };
    const Bad bad[] = {{{nullptr, 0, {}}, "entry 1 has no mesh"},
                       {{part, 2, {}}, "entry 1: mesh 'part' has no sub-mesh 2 (it has 2)"},
                       {{part, -1, {}}, "entry 1: mesh 'part' has no sub-mesh -1 (it has 2)"}};
    for (const Bad& b : bad) {
        const CombineInstance two[] = {{body, 0, {}}, b.entry};
        std::string why;
        EXPECT_FALSE(CombineMeshes(apart, two, false, false, &why)) << b.says;
        EXPECT_EQ(why, b.says);
        EXPECT_EQ(apart.vertices.size(), 6u);
    }
    EXPECT_TRUE(log->Contains(LogLevel::Error, "CombineMeshes: entry 1 has no mesh"));
}

TEST_F(MeshCombine, SharedBonesFoldIntoOneAndPoseTheSame)
{
    // Two parts rigged to the same three bones, the second also to a bone of
    // its own and to bone 1 with another bind pose.
    SceneObject* root = SceneObject::Create("root");
    std::vector<Handle<Transform>> skeleton;
    for (int i = 0; i < 4; ++i) {
        SceneObject* b = SceneObject::Create("b" + std::to_string(i));
        b->GetTransform().SetParent(&root->GetTransform());
        b->GetTransform().SetLocalPosition({float(i), 0.5f * float(i), 0});
        b->GetTransform().SetLocalRotation(Euler(0, 0, 15.0f * float(i)));
        skeleton.emplace_back(&b->GetTransform());
    }
    const auto a = Triangle("a", {0, 0, 0}, 3, "a");
    auto b = Triangle("b", {0, 1, 0}, 3, "b");
    b->bindposes.push_back(Inverse(TRS({3, 0, 0}, QUATERNION_IDENTITY, Vector3(1.0f))));
    b->bindposes.push_back(Inverse(TRS({1, 2, 0}, QUATERNION_IDENTITY, Vector3(1.0f))));
    b->boneWeights[1].indices = {3, 4, 0, 0};
    b->boneWeights[1].weights = {0.5f, 0.5f, 0, 0};
    const CombineInstance entries[] = {{a, 0, {}}, {b, 0, {}}};
    Mesh mesh("merged");
    ASSERT_TRUE(CombineMeshes(mesh, entries, false, false));
    std::vector<Handle<Transform>> bones = {skeleton[0], skeleton[1], skeleton[2], skeleton[0],
                                            skeleton[1], skeleton[2], skeleton[3], skeleton[1]};
    std::vector<Matrix4x4> before;
    for (std::size_t i = 0; i < bones.size(); ++i)
        before.push_back(bones[i].Get()->LocalToWorldMatrix() * mesh.bindposes[i]);
    std::vector<Vector3> posedBefore, posedAfter;
    SkinVertices(mesh, before, posedBefore);

    EXPECT_EQ(MergeSharedBones(mesh, bones), 3);
    EXPECT_EQ(bones, (std::vector<Handle<Transform>>{skeleton[0], skeleton[1], skeleton[2], skeleton[3],
                                                     skeleton[1]}));
    ASSERT_EQ(mesh.bindposes.size(), 5u);
    EXPECT_TRUE(mesh.Validate());
    std::vector<Matrix4x4> after;
    for (std::size_t i = 0; i < bones.size(); ++i)
        after.push_back(bones[i].Get()->LocalToWorldMatrix() * mesh.bindposes[i]);
    SkinVertices(mesh, after, posedAfter);
    ASSERT_EQ(posedBefore.size(), posedAfter.size());
    for (std::size_t v = 0; v < posedBefore.size(); ++v)
        EXPECT_LT(Magnitude(posedBefore[v] - posedAfter[v]), 1e-5f) << v;
    // Nothing left to fold.
    EXPECT_EQ(MergeSharedBones(mesh, bones), 0);
}

} // namespace
