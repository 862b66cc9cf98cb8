// The dressed character drawn: skinned, merged from its parts, and with the
// outline pass of its toon shader.
#include "CharacterFixture.h"

#include "PictureCompare.h"
#include "engine/render/Camera.h"
#include "engine/render/Device.h"
#include "engine/render/HalfTexture.h"
#include "engine/render/MaterialPropertyBlock.h"
#include "engine/runtime/Time.h"

#include <cstdlib>

using namespace Engine;
using namespace KWFramework;
using namespace CharacterFixture;

namespace {

namespace fs = std::filesystem;

// Draws scenes off screen and checks the captured pixels. UseScreen must come before the first
// Shoot. The graphics device outlives a single test, so a later test draws on the one the first
// call made.
class CharacterPicture : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Reset here and again in TearDown, so render settings from one test do not carry into the
        // next.
        RenderSettings::Reset();
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        RenderSettings::Reset();
    }
    // Skips the test on a machine without an EGL device.
    bool UseScreen(int width, int height)
    {
        // Creation is tried once per process. Later calls reuse the device, or the kept reason why
        // there is none.
        static bool tried = false;
        static std::string why;
        if (!tried) {
            tried = true;
            if (auto device = GraphicsDevice::CreateHeadless(width, height, why))
                GraphicsDevice::SetCurrent(std::move(device));
        }
        // With no device the caller just returns, so the test ends without a failure. If
        // KW_REQUIRE_GPU is in the environment, even with an empty value, the lack is reported as
        // one.
        if (GraphicsDevice::Current().IsNull()) {
            if (std::getenv("KW_REQUIRE_GPU"))
                ADD_FAILURE() << "no EGL device: " << why;
            return false;
        }
        // The size is set on each call because the device keeps the first test's size: one test
        // here wants 96 x 128, the other 128 x 96.
        Screen::SetResolution(width, height);
        GraphicsDevice::Current().SetScreenSize(width, height);
        return true;
    }
    // Renders one frame and compares it with the stored picture of that name. A mismatch is
    // recorded but the picture is still returned, so the caller can go on to its pixel checks;
    // null comes back only when the capture fails.
    std::shared_ptr<Texture> Shoot(const std::string& name)
    {
        Graphics::RenderFrame();
        auto shot = Screen::Capture();
        if (!shot) {
            ADD_FAILURE() << "the screen could not be read";
            return nullptr;
        }
        const std::string why =
            KWTest::ComparePicture(name, *shot, fs::path(KW_SOURCE_DIR) / "tests/character/data" / (name + ".png"),
                                   fs::path(KW_BINARY_DIR) / "picture-failures");
        if (!why.empty())
            ADD_FAILURE() << why;
        return shot;
    }
};

TEST_F(CharacterPicture, DressedPosedCharacterAndItsOutline)
{
    if (!UseScreen(96, 128))
        return;
    SceneObject* eye = SceneObject::Create("camera");
    eye->GetTransform().SetPosition({0, 1.55f, -3.2f});
    Camera* camera = eye->AddComponent<Camera>();
    camera->backgroundColor = {0.85f, 0.9f, 0.95f, 1};
    camera->fieldOfView = 45.0f;
    SceneObject* sun = SceneObject::Create("sun");
    sun->AddComponent<Light>();
    sun->GetTransform().SetRotation(Euler(30, 30, 0));

    Character c = MakeCharacter();
    c.skin->SetFloat("_OutlineWidth", 0.04f);
    c.character->Init();
    // The default offset of -0.25 in z puts these boxes at -0.37 to -0.13, in front of the body's,
    // which reach -0.2, on the side where the camera stands.
    Part dress = MakePart("dress", {{"Ribbon", "Spine", {0.3f, 0, 0}}, {"Ribbon1", "Ribbon", {0.25f, -0.1f, 0}}},
                          {"Hips", "Ribbon1", "Spine", "Ribbon"}, {0.3f, 0.45f, 0.95f, 1}, {}, 0.12f);
    dress.material->SetFloat("_OutlineWidth", 0.04f);
    c.character->AddPart("dress", GCharacterPart::DRESS, 0, dress.object);
    // AddPart has already copied the ribbon bones to the character. The source is hidden so its
    // own renderer does not draw a second dress beside the merged one.
    dress.object->SetActive(false);
    c.character->Combine();
    // Posed after the merge: the merged mesh follows the character's bones,
    // the ribbon copies included.
    c.object->GetTransform().SetRotation(Euler(0, 30, 0));
    c.bones["Spine"]->SetLocalRotation(Euler(0, 0, 18));
    c.bones["Head"]->SetLocalRotation(Euler(0, 0, -25));
    // FindBone gives the character's copy of the bone. Turning dress.bones["Ribbon"] would pose
    // only the hidden source.
    c.character->FindBone("Ribbon")->SetLocalRotation(Euler(0, 0, -35));

    auto plain = Shoot("character_plain");
    c.character->SetOutLineShader();
    auto outlined = Shoot("character_outline");
    ASSERT_TRUE(plain && outlined);
    // The outline is a rim outside the figure: pixels that were background
    // are now the outline colour; inside the figure only the edges where one
    // box passes in front of another change.
    const Color32 background = plain->GetPixel(2, 2);
    // rim counts background pixels that turned dark; changedInside counts figure pixels whose red
    // or blue moved by more than 8 levels.
    int rim = 0, changedInside = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 96; ++x) {
            const Color32 a = plain->GetPixel(x, y), b = outlined->GetPixel(x, y);
            if (a == background && b.r < 60 && b.g < 60 && b.b < 60)
                ++rim;
            if (a != background && (std::abs(int(a.r) - int(b.r)) > 8 || std::abs(int(a.b) - int(b.b)) > 8))
                ++changedInside;
        }
    EXPECT_GT(rim, 150);
    EXPECT_LT(changedInside, rim);

    // The ribbon moved with its copied bones: turning it back changes the
    // picture where it hangs.
    c.character->SetNormalShader();
    // The normal shader is back before this picture, so what differs from the plain one comes from
    // the ribbon's turn from -35 to 0 degrees and not from the outline.
    c.character->FindBone("Ribbon")->SetLocalRotation(Euler(0, 0, 0));
    Graphics::RenderFrame();
    auto moved = Screen::Capture();
    int differ = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 96; ++x)
            differ += moved->GetPixel(x, y) != plain->GetPixel(x, y);
    EXPECT_GT(differ, 30);
}

} // namespace

namespace {

// A ribbon of 2 x 12 vertices along x on a chain of 4 bones, and the chain.
struct Ribbon {
    SceneObject* root;
    SkinnedMeshRenderer* skinned;
    std::vector<Transform*> bones;
};

Ribbon MakeRibbon()
{
    Ribbon r;
    r.root = SceneObject::Create("ribbon");
    auto mesh = std::make_shared<Mesh>("ribbon");
    Transform* parent = &r.root->GetTransform();
    for (int b = 0; b < 4; ++b) {
        SceneObject* o = SceneObject::Create("b" + std::to_string(b));
        o->GetTransform().SetParent(parent, false);
        // The bones lie at x = -0.9, -0.3, 0.3 and 0.9, the full length of the ribbon.
        o->GetTransform().SetLocalPosition({b == 0 ? -0.9f : 0.6f, 0, 0});
        r.bones.push_back(&o->GetTransform());
        parent = &o->GetTransform();
        // Taken while the chain is still straight, so this must run before PoseRibbon turns a
        // bone.
        mesh->bindposes.push_back(o->GetTransform().WorldToLocalMatrix() * r.root->GetTransform().LocalToWorldMatrix());
    }
    for (int i = 0; i < 12; ++i) {
        const float x = -0.9f + 1.8f * float(i) / 11.0f;
        const float along = (x + 0.9f) / 0.6f;
        // Each vertex blends the two bones around it. Column 5 has x = -0.082 and along = 1.36, so
        // bone 1 weighs 0.64 and bone 2 0.36. The last column has along = 3; the clamp to 2 keeps
        // first + 1 inside the four bones and puts the whole weight on bone 3.
        const int first = std::min(int(along), 2);
        const float t = std::min(along - float(first), 1.0f);
        for (float y : {-0.12f, 0.12f}) {
            mesh->vertices.push_back({x, y, 0});
            mesh->normals.push_back({0, 0, -1});
            BoneWeight w;
            w.indices = {first, first + 1, 0, 0};
            w.weights = {1 - t, t, 0, 0};
            mesh->boneWeights.push_back(w);
        }
    }
    mesh->subMeshes.emplace_back();
    for (std::uint32_t i = 0; i + 1 < 12; ++i) {
        // Column i holds vertices 2i (lower) and 2i + 1 (upper), so a quad takes a to a + 3. Both
        // triangles run clockwise with x to the right and y up.
        const std::uint32_t a = 2 * i;
        mesh->subMeshes[0].insert(mesh->subMeshes[0].end(), {a, a + 1, a + 3, a, a + 3, a + 2});
    }
    mesh->RecalculateBounds();
    r.skinned = r.root->AddComponent<SkinnedMeshRenderer>();
    r.skinned->sharedMesh = mesh;
    for (Transform* t : r.bones)
        r.skinned->bones.emplace_back(t);
    return r;
}

// Sets one moment of a looping wave; sample and sample + samples give the same pose. Bone 0 stays
// still, and each later bone is 0.8 radians further on in phase. For sample 2 of 8 the phase is 90
// degrees, and bone 1 turns by 35 * sin(2.37), about 24 degrees.
void PoseRibbon(Ribbon& r, int sample, int samples)
{
    const float phase = 2.0f * PI * float(sample) / float(samples);
    for (std::size_t b = 1; b < r.bones.size(); ++b)
        r.bones[b]->SetLocalRotation(Euler(0, 0, 35.0f * std::sin(phase + 0.8f * float(b))));
}

std::shared_ptr<Material> Flat(const std::shared_ptr<Shader>& shader, Color color)
{
    auto m = std::make_shared<Material>(shader);
    m->SetColor("_Color", color);
    m->SetColor("_ShadeColor", {1, 1, 1, 1});
    return m;
}

} // namespace

TEST_F(CharacterPicture, BakedCrowdPlaysOnThePlainMesh)
{
    if (!UseScreen(128, 96))
        return;
    AddCharacterShaders();
    SceneObject* eye = SceneObject::Create("camera");
    eye->GetTransform().SetPosition({0, 0, -10});
    Camera* camera = eye->AddComponent<Camera>();
    camera->orthographic = true;
    camera->orthographicSize = 3.0f;
    camera->backgroundColor = {0.1f, 0.1f, 0.15f, 1};

    // Eight samples of the ribbon's wave, baked into a texture a vertex
    // wide per column and a sample per row.
    constexpr int SAMPLES = 8;
    Ribbon ribbon = MakeRibbon();
    const int vertices = int(ribbon.skinned->sharedMesh->vertices.size());
    // The ribbon has 24 vertices, so columns 24 to 31 stay unwritten. A ribbon of more than 32
    // vertices would need a wider map.
    auto map = std::make_shared<HalfTexture>("ribbon_wave", 32, SAMPLES);
    std::vector<std::shared_ptr<Mesh>> baked;
    for (int s = 0; s < SAMPLES; ++s) {
        PoseRibbon(ribbon, s, SAMPLES);
        baked.push_back(std::make_shared<Mesh>("sample"));
        // The pose must be set before the bake. The meshes are kept because sample 3 serves as the
        // reference below.
        ribbon.skinned->BakeMesh(*baked.back());
        for (int j = 0; j < vertices; ++j)
            map->SetTexel(j, s, Vector4(baked.back()->vertices[std::size_t(j)], 1.0f));
    }
    map->MarkChanged();
    ribbon.skinned->SetEnabled(false);
    auto plain = std::make_shared<Mesh>("plain ribbon");
    // The vertex order must match the skinned mesh, since a texel's column is the vertex index.
    // Bones and weights are left out: the motion comes from the texture alone.
    plain->vertices = ribbon.skinned->sharedMesh->vertices;
    plain->normals = ribbon.skinned->sharedMesh->normals;
    plain->subMeshes = ribbon.skinned->sharedMesh->subMeshes;
    plain->RecalculateBounds();
    auto shader = Shader::Find(ANIM_MAP_SHADER);
    ASSERT_TRUE(shader);
    auto crowdMaterial = Flat(shader, {0.95f, 0.7f, 0.3f, 1});
    crowdMaterial->SetTexture("_AnimMap", map);
    crowdMaterial->SetFloat("_AnimLen", 1.0f);

    // One figure at sample 3 exactly against the mesh baked there, drawn
    // plainly in the same place: the texture holds the pose.
    auto figure = [&](Vector3 at, float offset) {
        SceneObject* o = SceneObject::Create("figure");
        o->GetTransform().SetPosition(at);
        o->AddComponent<MeshFilter>()->sharedMesh = plain;
        auto* r = o->AddComponent<MeshRenderer>();
        r->SetSharedMaterial(crowdMaterial);
        // The material is shared by all figures; the block gives each renderer its own time
        // offset.
        MaterialPropertyBlock block;
        block.SetFloat("_TimeOffset", offset);
        r->SetPropertyBlock(block);
        return o;
    };
    // Subtracting the current time cancels the clock, so the figure stands at 3/8 of the clip
    // whenever the test runs. At time 2.0 the offset is -1.625, and the sum is 0.375.
    const float time = float(Time::TimeSinceStart());
    SceneObject* one = figure({0, 0, 0}, 3.0f / SAMPLES - time);
    // Its first frame: the texture goes to the device in the middle of the
    // draw, which must leave the draw's other textures bound.
    Graphics::RenderFrame();
    auto played = Screen::Capture();
    // Hidden so that the reference is drawn alone in the same place.
    one->SetActive(false);
    const std::shared_ptr<Mesh>& sample3 = baked[3];
    SceneObject* reference = SceneObject::Create("reference");
    reference->AddComponent<MeshFilter>()->sharedMesh = sample3;
    reference->AddComponent<MeshRenderer>()->SetSharedMaterial(Flat(Shader::Find(TOON_SHADER), {0.95f, 0.7f, 0.3f, 1}));
    Graphics::RenderFrame();
    auto drawn = Screen::Capture();
    ASSERT_TRUE(played && drawn);
    int differ = 0, lit = 0;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) {
            const Color32 a = played->GetPixel(x, y), b = drawn->GetPixel(x, y);
            differ += std::abs(int(a.r) - int(b.r)) > 8;
            // Counting bright pixels guards against two empty pictures passing as equal.
            lit += a.r > 128;
        }
    EXPECT_GT(lit, 80);
    EXPECT_LT(differ, 20); // edges where half floats round a vertex
    reference->SetActive(false);

    // The crowd: ten figures each at its own time along the clip.
    for (int k = 0; k < 10; ++k)
        figure({-2.4f + float(k % 5) * 1.2f, k < 5 ? 1.2f : -1.2f, 0}, float(k) * 0.1f - time)
            ->GetTransform()
            .SetLocalScale({0.55f, 0.55f, 0.55f});
    // Figure k stands at k/10 of the clip whatever the clock says, so the picture can be repeated.
    // Figure 7 is at x = 0, y = -1.2 and time 0.7, which falls between two baked samples (0.7 * 8
    // = 5.6).
    Shoot("baked_crowd");
}
