// Small scenes drawn headless and compared with their reference pictures.
#include "PictureTest.h"

#include "engine/core/Matrix.h"
#include "engine/core/Rotation.h"
#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "engine/scene/SceneObject.h"

using namespace Engine;

namespace {

std::shared_ptr<Mesh> Quad(float size = 1.0f)
{
    auto m = std::make_shared<Mesh>("Quad");
    const float h = size * 0.5f;
    m->vertices = {{-h, -h, 0}, {-h, h, 0}, {h, h, 0}, {h, -h, 0}};
    m->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    m->normals.assign(4, Vector3(0, 0, -1));
    m->subMeshes = {{0, 1, 2, 2, 3, 0}};
    m->RecalculateBounds();
    return m;
}

std::shared_ptr<Texture> Checker(int cells, Color32 a, Color32 b)
{
    std::vector<Color32> pixels;
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x)
            pixels.push_back((x + y) % 2 ? b : a);
    auto t = std::make_shared<Texture>("checker", cells, cells, std::move(pixels));
    t->filterMode = FilterMode::Point;
    return t;
}

std::shared_ptr<Material> MaterialOf(const char* shader, Color color = {1, 1, 1, 1})
{
    auto m = std::make_shared<Material>(Shader::Find(shader));
    m->SetColor("_Color", color);
    return m;
}

SceneObject* Draw(const char* name, const std::shared_ptr<Mesh>& mesh, const std::shared_ptr<Material>& material,
                  Vector3 at, Vector3 scale = Vector3(1.0f))
{
    SceneObject* o = SceneObject::Create(name);
    o->AddComponent<MeshFilter>()->sharedMesh = mesh;
    o->AddComponent<MeshRenderer>()->SetSharedMaterial(material);
    o->GetTransform().SetPosition(at);
    o->GetTransform().SetLocalScale(scale);
    return o;
}

Camera* MakeCamera(Color background, Vector3 at = {0, 0, -5}, const char* name = "Camera")
{
    SceneObject* o = SceneObject::Create(name);
    o->GetTransform().SetPosition(at);
    Camera* c = o->AddComponent<Camera>();
    c->backgroundColor = background;
    c->fieldOfView = 60.0f;
    return c;
}

class ScenePicture : public PictureTest {};

TEST_F(ScenePicture, ClearColour)
{
    if (!UseScreen(64, 64))
        return;
    MakeCamera({0.2f, 0.4f, 0.8f, 1.0f});
    ExpectPicture("clear_colour");
    const Color32 p = ScreenPixel(10, 50);
    EXPECT_NEAR(p.r, 51, 1);
    EXPECT_NEAR(p.g, 102, 1);
    EXPECT_NEAR(p.b, 204, 1);
}

TEST_F(ScenePicture, TexturedQuadWithTiling)
{
    if (!UseScreen(64, 64))
        return;
    Camera* cam = MakeCamera({0, 0, 0, 1});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;
    auto material = MaterialOf("Unlit/Texture");
    material->SetTexture("_MainTex", Checker(2, {255, 255, 255, 255}, {255, 0, 0, 255}));
    material->SetTextureScale("_MainTex", {2, 2});
    Draw("quad", Quad(1.5f), material, {0, 0, 0});
    ExpectPicture("textured_quad");
    // Tiled twice: four checker cells across the quad, white at its lower left.
    EXPECT_EQ(ScreenPixel(12, 12), Color32(255, 255, 255, 255));
    EXPECT_EQ(ScreenPixel(20, 12), Color32(255, 0, 0, 255));
    EXPECT_EQ(ScreenPixel(2, 2), Color32(0, 0, 0, 255));
}

TEST_F(ScenePicture, AlphaBlendedSpriteOverMesh)
{
    if (!UseScreen(64, 64))
        return;
    Camera* cam = MakeCamera({0, 0, 0, 1});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;
    Draw("wall", Quad(1.6f), MaterialOf("Unlit/Color", {0, 0, 1, 1}), {0, 0, 1});
    auto texture = std::make_shared<Texture>("half", 2, 2, std::vector<Color32>(4, Color32(255, 255, 0, 128)));
    SceneObject* s = SceneObject::Create("sprite");
    auto* sprite = s->AddComponent<SpriteRenderer>();
    sprite->sprite = Sprite::Create(texture, {0, 0, 2, 2}, {0.5f, 0.5f});
    sprite->pixelsPerUnit = 2.0f;
    s->GetTransform().SetPosition({0.5f, 0.5f, 0});
    ExpectPicture("sprite_over_mesh");
    // Half yellow over blue where they meet; blue alone; yellow over black.
    const Color32 both = ScreenPixel(40, 40);
    EXPECT_NEAR(both.r, 128, 2);
    EXPECT_NEAR(both.g, 128, 2);
    EXPECT_NEAR(both.b, 127, 2);
    EXPECT_EQ(ScreenPixel(20, 20), Color32(0, 0, 255, 255));
}

TEST_F(ScenePicture, RenderQueueAndDepthOrder)
{
    if (!UseScreen(64, 64))
        return;
    Camera* cam = MakeCamera({0, 0, 0, 1});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;
    // Opaque: the nearer green quad hides the red one behind it whichever
    // is listed first.
    Draw("far red", Quad(1.0f), MaterialOf("Unlit/Color", {1, 0, 0, 1}), {-0.3f, 0, 2});
    Draw("near green", Quad(1.0f), MaterialOf("Unlit/Color", {0, 1, 0, 1}), {-0.5f, 0, 1});
    // Transparent quads do not write depth and go back to front: the white
    // one is nearer, so it is blended last, over the blue.
    Draw("near white", Quad(0.6f), MaterialOf("Unlit/Transparent", {1, 1, 1, 0.5f}), {0.5f, 0.2f, 0.5f});
    Draw("far blue", Quad(0.6f), MaterialOf("Unlit/Transparent", {0, 0, 1, 0.5f}), {0.6f, 0.0f, 0.8f});
    // The overlay queue draws after the transparent one whatever the
    // distance: farther than the white quad, it still covers it.
    auto overlay = MaterialOf("Unlit/Transparent", {1, 1, 0, 1});
    overlay->renderQueue = QUEUE_OVERLAY;
    Draw("overlay", Quad(0.2f), overlay, {0.45f, 0.3f, 0.9f});
    ExpectPicture("queue_and_depth");
    EXPECT_EQ(ScreenPixel(20, 32), Color32(0, 255, 0, 255));
    const Color32 blended = ScreenPixel(49, 34); // white over (blue over black)
    EXPECT_NEAR(blended.r, 128, 2);
    EXPECT_NEAR(blended.b, 191, 2);
    EXPECT_EQ(ScreenPixel(46, 42), Color32(255, 255, 0, 255));
}

TEST_F(ScenePicture, CameraViewportsAndDepthOrder)
{
    if (!UseScreen(64, 32))
        return;
    Camera* left = MakeCamera({1, 0, 0, 1}, {0, 0, -5}, "left");
    left->rect = {0, 0, 0.5f, 1};
    left->depth = 1;
    Camera* right = MakeCamera({0, 0, 1, 1}, {0, 0, -5}, "right");
    right->rect = {0.5f, 0, 0.5f, 1};
    // A lower depth draws first: this full-screen camera is covered by both.
    Camera* under = MakeCamera({0, 1, 0, 1}, {0, 0, -5}, "under");
    under->depth = -1;
    Draw("white", Quad(1.0f), MaterialOf("Unlit/Color", {1, 1, 1, 1}), {0, 0, 0});
    ExpectPicture("camera_viewports");
    EXPECT_EQ(ScreenPixel(2, 2), Color32(255, 0, 0, 255));
    EXPECT_EQ(ScreenPixel(62, 2), Color32(0, 0, 255, 255));
    EXPECT_EQ(ScreenPixel(16, 16), Color32(255, 255, 255, 255));
}

TEST_F(ScenePicture, RenderTextureShownBySecondCamera)
{
    if (!UseScreen(64, 64))
        return;
    // The first camera sees only layer 8, into a texture.
    auto rt = std::make_shared<RenderTexture>(32, 32, 24, "mirror");
    rt->filterMode = FilterMode::Point;
    Camera* into = MakeCamera({1, 1, 0, 1}, {10, 0, -5}, "into texture");
    into->targetTexture = rt;
    into->cullingMask = 1 << 8;
    into->orthographic = true;
    into->orthographicSize = 1.0f;
    into->depth = -1;
    SceneObject* seen = Draw("seen", Quad(1.0f), MaterialOf("Unlit/Color", {1, 0, 0, 1}), {10, 0, 0});
    seen->SetLayer(8);
    // The second sees the default layer: a quad showing the texture.
    Camera* main = MakeCamera({0, 0, 0, 1});
    main->cullingMask = 1 << 0;
    main->orthographic = true;
    main->orthographicSize = 1.0f;
    auto screen = MaterialOf("Unlit/Texture");
    screen->SetTexture("_MainTex", rt);
    Draw("screen", Quad(1.5f), screen, {0, 0, 0});
    ExpectPicture("render_texture");
    EXPECT_EQ(ScreenPixel(32, 32), Color32(255, 0, 0, 255)); // the red quad, through the texture
    EXPECT_EQ(ScreenPixel(12, 12), Color32(255, 255, 0, 255)); // the texture's own clear colour
    EXPECT_EQ(ScreenPixel(2, 2), Color32(0, 0, 0, 255));
}

// Effects of the chain: one inverts, one keeps only the red channel, so the
// order shows in the result.
class InvertEffect : public ImageEffect {
public:
    void OnRenderImage(const std::shared_ptr<RenderTexture>& src, const std::shared_ptr<RenderTexture>& dst) override
    {
        static std::shared_ptr<Shader> shader = Shader::Parse(R"({"name":"Test/Invert","passes":[{
            "zTest":"always","zWrite":false,"cull":"off",
            "vertex":"out vec2 v_uv; void main(){ v_uv = kw_TexCoord0; gl_Position = kw_MatrixMVP * vec4(kw_Vertex, 1.0); }",
            "fragment":"in vec2 v_uv; uniform sampler2D _MainTex; out vec4 o; void main(){ vec4 c = texture(_MainTex, v_uv); o = vec4(1.0 - c.rgb, 1.0); }"}]})",
                                                              "invert");
        Material m(shader);
        Graphics::Blit(src, dst, &m);
    }
};

class RedOnlyEffect : public ImageEffect {
public:
    void OnRenderImage(const std::shared_ptr<RenderTexture>& src, const std::shared_ptr<RenderTexture>& dst) override
    {
        static std::shared_ptr<Shader> shader = Shader::Parse(R"({"name":"Test/Red","passes":[{
            "zTest":"always","zWrite":false,"cull":"off",
            "vertex":"out vec2 v_uv; void main(){ v_uv = kw_TexCoord0; gl_Position = kw_MatrixMVP * vec4(kw_Vertex, 1.0); }",
            "fragment":"in vec2 v_uv; uniform sampler2D _MainTex; uniform vec4 _Keep; out vec4 o; void main(){ o = vec4(texture(_MainTex, v_uv).rgb * _Keep.rgb, 1.0); }"}]})",
                                                              "red");
        Material m(shader);
        m.SetVector("_Keep", {1, 0, 0, 0});
        Graphics::Blit(src, dst, &m);
    }
};

TEST_F(ScenePicture, TwoEffectChainInComponentOrder)
{
    if (!UseScreen(64, 64))
        return;
    Camera* cam = MakeCamera({0, 0, 0, 1});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;
    cam->GetSceneObject().AddComponent<InvertEffect>();
    cam->GetSceneObject().AddComponent<RedOnlyEffect>();
    Draw("cyan", Quad(1.0f), MaterialOf("Unlit/Color", {0, 1, 1, 1}), {0, 0, 0});
    ExpectPicture("effect_chain");
    // Inverted first (cyan to red, black to white), then red kept.
    EXPECT_EQ(ScreenPixel(32, 32), Color32(255, 0, 0, 255));
    EXPECT_EQ(ScreenPixel(2, 2), Color32(255, 0, 0, 255));
    // The other order: red kept of cyan is black, inverted white.
    cam->GetSceneObject().GetComponent<InvertEffect>()->SetEnabled(false);
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(32, 32), Color32(0, 0, 0, 255));
    EXPECT_EQ(ScreenPixel(2, 2), Color32(0, 0, 0, 255));
}

TEST_F(ScenePicture, FogModes)
{
    if (!UseScreen(96, 32))
        return;
    Camera* cam = MakeCamera({0, 0, 0, 1}, {0, 0, 0});
    cam->fieldOfView = 30.0f;
    RenderSettings::fog = true;
    RenderSettings::fogColor = {1, 1, 1, 1};
    RenderSettings::fogMode = FogMode::Linear;
    RenderSettings::fogStartDistance = 2.0f;
    RenderSettings::fogEndDistance = 10.0f;
    // Three red quads at 2, 6 and 10: no fog, half fog, all fog.
    auto red = MaterialOf("Unlit/Color", {1, 0, 0, 1});
    for (int i = 0; i < 3; ++i) {
        const float z = 2.0f + 4.0f * float(i);
        const float spread = z * 0.27f;
        Draw("red", Quad(z * 0.2f), red, {(float(i) - 1.0f) * spread * 1.6f, 0, z});
    }
    ExpectPicture("fog_linear");
    EXPECT_EQ(ScreenPixel(16, 16), Color32(255, 0, 0, 255));
    const Color32 half = ScreenPixel(48, 16);
    EXPECT_NEAR(half.g, 128, 3);
    EXPECT_GE(ScreenPixel(74, 16).g, 250);

    // Exponential squared at density 0.1: exp(-(0.1 z)^2).
    RenderSettings::fogMode = FogMode::ExponentialSquared;
    RenderSettings::fogDensity = 0.1f;
    Graphics::RenderFrame();
    EXPECT_NEAR(ScreenPixel(48, 16).g, int(255 * (1 - std::exp(-0.36))), 3);
    RenderSettings::fogMode = FogMode::Exponential;
    Graphics::RenderFrame();
    EXPECT_NEAR(ScreenPixel(48, 16).g, int(255 * (1 - std::exp(-0.6))), 3);
    // Fog off: the same materials draw through their passes without fog.
    RenderSettings::fog = false;
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(48, 16), Color32(255, 0, 0, 255));
    EXPECT_EQ(ScreenPixel(74, 16), Color32(255, 0, 0, 255));
}

TEST_F(ScenePicture, LitDiffuseAndLightMap)
{
    if (!UseScreen(64, 32))
        return;
    Camera* cam = MakeCamera({0, 0, 0, 1});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;
    SceneObject* sun = SceneObject::Create("sun");
    sun->AddComponent<Light>()->intensity = 0.5f;
    sun->GetTransform().SetRotation(Euler(0, 0, 0)); // shining along +Z, at the quads
    RenderSettings::ambientLight = {0.25f, 0.25f, 0.25f, 1};
    auto lit = MaterialOf("Legacy/Diffuse", {1, 1, 1, 1});
    Draw("lit", Quad(0.8f), lit, {-0.6f, 0, 0});
    auto withMap = Quad(0.8f);
    withMap->uv2 = withMap->uv;
    SceneObject* mapped = Draw("mapped", withMap, lit, {0.6f, 0, 0});
    LightmapSettings::lightmaps = {std::make_shared<Texture>("lm", 1, 1, std::vector<Color32>{{0, 200, 0, 255}})};
    mapped->GetComponent<MeshRenderer>()->lightmapIndex = 0;
    ExpectPicture("lit_diffuse");
    const Color32 l = ScreenPixel(22, 16);
    EXPECT_NEAR(l.r, 191, 2); // ambient 0.25 + light 0.5
    EXPECT_EQ(ScreenPixel(42, 16), Color32(0, 200, 0, 255));
}

TEST_F(ScenePicture, LitNormalsOfAStretchedMesh)
{
    if (!UseScreen(64, 32))
        return;
    Camera* cam = MakeCamera({0, 0, 0, 1});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;
    SceneObject* sun = SceneObject::Create("sun");
    sun->AddComponent<Light>()->intensity = 0.5f;
    RenderSettings::ambientLight = {0.25f, 0.25f, 0.25f, 1};
    // A quad turned 45 degrees about Y inside a parent stretched 4 times
    // along Z: its face turns almost side-on to the light along +Z, so its
    // normal (the inverse transpose's) meets the light at 0.243, where the
    // plain model matrix would say 0.970.
    SceneObject* stretch = SceneObject::Create("stretch");
    stretch->GetTransform().SetLocalScale({1, 1, 4});
    SceneObject* quad = Draw("quad", Quad(0.8f), MaterialOf("Legacy/Diffuse", {1, 1, 1, 1}), {0, 0, 0});
    quad->GetTransform().SetParent(&stretch->GetTransform(), false);
    quad->GetTransform().SetLocalRotation(Euler(0, 45, 0));
    Graphics::RenderFrame();
    EXPECT_NEAR(ScreenPixel(32, 16).r, 255.0 * (0.25 + 0.5 * 0.2425), 3);
}

TEST_F(ScenePicture, SkinnedVerticesFollowTheirBones)
{
    if (!UseScreen(64, 32))
        return;
    Camera* cam = MakeCamera({0, 0, 0, 1});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f; // 16 pixels a unit, the origin at (32, 16)
    // A strip from x -0.5 to 0.5: its left edge on bone 0 at the origin, its
    // right edge on bone 1, which rests at x 0.5.
    auto mesh = std::make_shared<Mesh>("strip");
    mesh->vertices = {{-0.5f, -0.25f, 0}, {-0.5f, 0.25f, 0}, {0.5f, 0.25f, 0}, {0.5f, -0.25f, 0}};
    mesh->subMeshes = {{0, 1, 2, 2, 3, 0}};
    BoneWeight left, right;
    left.weights = {1, 0, 0, 0};
    right.weights = {1, 0, 0, 0};
    right.indices = {1, 0, 0, 0};
    mesh->boneWeights = {left, left, right, right};
    mesh->bindposes = {Matrix4x4(1.0f), Inverse(TRS({0.5f, 0, 0}, Quaternion(1, 0, 0, 0), Vector3(1.0f)))};
    mesh->RecalculateBounds();
    SceneObject* root = SceneObject::Create("skinned");
    auto* skinned = root->AddComponent<SkinnedMeshRenderer>();
    skinned->sharedMesh = mesh;
    skinned->SetSharedMaterial(MaterialOf("Unlit/Color", {1, 0, 0, 1}));
    SceneObject* bone0 = SceneObject::Create("bone0");
    SceneObject* bone1 = SceneObject::Create("bone1");
    bone1->GetTransform().SetPosition({0.5f, 0, 0});
    skinned->bones = {&bone0->GetTransform(), &bone1->GetTransform()};
    auto at = [&](float x) { return ScreenPixel(32 + int(std::floor(x * 16.0f)), 16); };
    const Color32 red(255, 0, 0, 255), black(0, 0, 0, 255);

    Graphics::RenderFrame();
    EXPECT_EQ(at(-0.4f), red);
    EXPECT_EQ(at(0.4f), red);
    EXPECT_EQ(at(0.8f), black);
    // Bone 1 a unit to the right: the right edge goes with it, the left stays.
    bone1->GetTransform().SetPosition({1.5f, 0, 0});
    Graphics::RenderFrame();
    EXPECT_EQ(at(-0.6f), black);
    EXPECT_EQ(at(-0.4f), red);
    EXPECT_EQ(at(0.8f), red);
    EXPECT_EQ(at(1.4f), red);
    EXPECT_EQ(at(1.7f), black);
    // Bone 0 up by half a unit: the left edge rises, so at its old height
    // near the left end nothing is drawn.
    bone0->GetTransform().SetPosition({0, 0.5f, 0});
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(32 - 7, 16 - 3), black);
    EXPECT_EQ(ScreenPixel(32 - 7, 16 + 8), red);
    // A bone that is gone stays at rest.
    DestroyImmediate(bone1);
    bone0->GetTransform().SetPosition({0, 0, 0});
    Graphics::RenderFrame();
    EXPECT_EQ(at(0.4f), red);
    EXPECT_EQ(at(0.8f), black);
    // More bind poses than a draw takes: said once, drawn as it is.
    bone1 = SceneObject::Create("bone1 again");
    bone1->GetTransform().SetPosition({1.5f, 0, 0});
    skinned->bones = {&bone0->GetTransform(), &bone1->GetTransform()};
    mesh->bindposes.resize(MAX_BONES + 1, Matrix4x4(1.0f));
    Graphics::RenderFrame();
    Graphics::RenderFrame();
    EXPECT_EQ(log->Count(LogLevel::Error), 1);
    EXPECT_TRUE(log->Contains(LogLevel::Error, std::to_string(MAX_BONES + 1) + " bind poses, more than the " +
                                                   std::to_string(MAX_BONES) + " a draw takes"));
    EXPECT_EQ(at(0.4f), red);
    EXPECT_EQ(at(0.8f), black);
}

} // namespace

namespace {

// A shader of one pass drawing _Color (or, with texture, _MainTex times
// _Color), with the pass's state keys spliced in.
std::shared_ptr<Material> StateMaterial(const std::string& stateKeys, Color color, int queue = QUEUE_GEOMETRY)
{
    std::string error;
    auto shader = Shader::Parse(R"({"passes":[{)" + stateKeys + R"(
        "vertex":["out vec2 uv;", "void main() { uv = kw_TexCoord0;",
                  "gl_Position = kw_MatrixMVP * KW_Skin(vec4(kw_Vertex, 1.0)); }"],
        "fragment":["in vec2 uv; uniform vec4 _Color; out vec4 o;", "void main() { o = _Color; }"]}]})",
                                "state test", &error);
    EXPECT_TRUE(shader) << error;
    auto m = std::make_shared<Material>(shader);
    m->SetColor("_Color", color);
    m->renderQueue = queue;
    return m;
}

} // namespace

TEST_F(ScenePicture, StencilMaskShowsOnlyInsideTheMask)
{
    if (!UseScreen(64, 64))
        return;
    Camera* cam = MakeCamera({0, 0, 0.3f, 1});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;
    // A diamond writes 1 into the stencil and no colour; a wide red quad
    // then draws only where the stencil holds 1, a green one where it does
    // not.
    SceneObject* mask = Draw("mask", Quad(1.0f),
                             StateMaterial(R"("colorMask":"0","zWrite":false,
                                 "stencil":{"ref":1,"comp":"always","pass":"replace"},)",
                                           {1, 1, 1, 1}, QUEUE_GEOMETRY - 10),
                             {0, 0, 0});
    mask->GetTransform().SetLocalRotation(Euler(0, 0, 45));
    Draw("inside", Quad(1.6f), StateMaterial(R"("stencil":{"ref":1,"comp":"equal"},)", {1, 0, 0, 1}), {0, 0, 0.5f});
    Draw("outside", Quad(1.2f), StateMaterial(R"("stencil":{"ref":1,"comp":"notequal"},)", {0, 1, 0, 1}),
         {0, 0, 0.6f});
    ExpectPicture("stencil_mask");
    EXPECT_EQ(ScreenPixel(32, 32), Color32(255, 0, 0, 255));
    EXPECT_EQ(ScreenPixel(14, 14), Color32(0, 255, 0, 255)); // a corner of the green quad, outside the diamond
    EXPECT_EQ(ScreenPixel(2, 2), Color32(0, 0, 76, 255));    // the background: neither drew there
    // The next frame clears the stencil with the depth: the same picture.
    ExpectPicture("stencil_mask");
}

TEST_F(ScenePicture, SeparateAlphaBlendingIntoARenderTexture)
{
    if (!UseScreen(32, 32))
        return;
    auto rt = std::make_shared<RenderTexture>(32, 32, 24, "layer");
    Camera* cam = MakeCamera({0, 0, 0, 0});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;
    cam->targetTexture = rt;
    // Colour blended by its alpha, alpha accumulated as coverage
    // (a + d (1 - a)): a layer that composites correctly later. With one
    // pair of factors for both, the alpha would come out a * a + d (1 - a).
    const std::string blend = R"("blend":"alpha","blendAlpha":["One","OneMinusSrcAlpha"],"zWrite":false,)";
    Draw("blue", Quad(1.2f), StateMaterial(blend, {0, 0, 1, 0.5f}, QUEUE_TRANSPARENT), {-0.3f, 0, 1});
    Draw("red", Quad(1.2f), StateMaterial(blend, {1, 0, 0, 0.5f}, QUEUE_TRANSPARENT), {0.3f, 0, 0.5f});
    cam->Render();
    auto layer = rt->ReadPixels();
    ASSERT_TRUE(layer);
    ExpectPicture("separate_alpha_layer", *layer);
    const Color32 both = layer->GetPixel(16, 16), blue = layer->GetPixel(4, 16), none = layer->GetPixel(16, 1);
    EXPECT_NEAR(both.a, 191, 1); // 0.5 + 0.5 * 0.5
    EXPECT_NEAR(both.r, 128, 1);
    EXPECT_NEAR(both.b, 64, 1);
    EXPECT_NEAR(blue.a, 128, 1);
    EXPECT_NEAR(blue.b, 128, 1);
    EXPECT_EQ(none, Color32(0, 0, 0, 0));
}

TEST_F(ScenePicture, HalfFloatRenderTextureKeepsValuesBeyondOne)
{
    if (!UseScreen(32, 32))
        return;
    if (!GraphicsDevice::Current().CanRenderHalfFloat()) {
        GTEST_SKIP() << "the device cannot draw into half floats";
    }
    auto rt = std::make_shared<RenderTexture>(16, 16, 0, "hdr");
    rt->SetFormat(TextureFormat::RGBA16F);
    Camera* cam = MakeCamera({-0.5f, 2.0f, 0, 1});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;
    cam->targetTexture = rt;
    std::string error;
    // A gradient from 0 to 8 in red, 1000 in green, below zero in blue.
    auto shader = Shader::Parse(R"({"passes":[{"vertex":["out vec2 uv;",
        "void main() { uv = kw_TexCoord0; gl_Position = kw_MatrixMVP * vec4(kw_Vertex, 1.0); }"],
        "fragment":["in vec2 uv; out vec4 o;", "void main() { o = vec4(uv.x * 8.0, 1000.0, -uv.y, 0.25); }"]}]})",
                                "hdr", &error);
    ASSERT_TRUE(shader) << error;
    Draw("gradient", Quad(1.0f), std::make_shared<Material>(shader), {0, 0, 0});
    cam->Render();
    const std::vector<float> rgba = rt->ReadPixelsFloat();
    ASSERT_EQ(rgba.size(), 16u * 16u * 4u);
    auto at = [&](int x, int y, int c) { return rgba[(std::size_t(y) * 16 + std::size_t(x)) * 4 + std::size_t(c)]; };
    // The quad covers pixels 4..11; its texel centres sample uv (i + 0.5) / 8.
    EXPECT_NEAR(at(11, 8, 0), 7.5f, 0.01f);
    EXPECT_NEAR(at(4, 8, 0), 0.5f, 0.01f);
    EXPECT_EQ(at(8, 8, 1), 1000.0f);
    EXPECT_NEAR(at(8, 4, 2), -0.0625f, 0.001f);
    EXPECT_EQ(at(8, 8, 3), 0.25f);
    EXPECT_EQ(at(0, 0, 0), -0.5f); // the clear colour, below zero too
    EXPECT_EQ(at(0, 0, 1), 2.0f);
    // As a picture: red over 8, green over 1000, blue negated, alpha 1.
    std::vector<Color32> shown;
    for (int i = 0; i < 16 * 16; ++i) {
        auto channel = [&](float v) { return std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        const float* p = &rgba[std::size_t(i) * 4];
        shown.emplace_back(channel(p[0] / 8.0f), channel(p[1] / 1000.0f), channel(-p[2]), 255);
    }
    ExpectPicture("half_float_readback", Texture("hdr", 16, 16, std::move(shown)));
}

TEST_F(ScenePicture, TwoHundredBonesPosedOnTheGpuMatchTheCpu)
{
    if (!UseScreen(128, 64))
        return;
    Camera* cam = MakeCamera({0, 0, 0, 1});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;
    // A ribbon from x -1.9 to 1.9 with a pair of vertices at each of 200
    // bones, each pair leaning on its bone and half as much on each
    // neighbour, so every bone up to the last moves some vertex.
    constexpr int BONES = 200;
    auto mesh = std::make_shared<Mesh>("ribbon");
    SceneObject* root = SceneObject::Create("ribbon");
    std::vector<Handle<Transform>> bones;
    for (int i = 0; i < BONES; ++i) {
        const float x = -1.9f + 3.8f * float(i) / float(BONES - 1);
        mesh->vertices.push_back({x, -0.1f, 0});
        mesh->vertices.push_back({x, 0.1f, 0});
        BoneWeight w;
        const int before = std::max(i - 1, 0), after = std::min(i + 1, BONES - 1);
        w.indices = {i, before, after, 0};
        w.weights = {0.5f, 0.25f, 0.25f, 0};
        mesh->boneWeights.push_back(w);
        mesh->boneWeights.push_back(w);
        mesh->bindposes.push_back(Inverse(TRS({x, 0, 0}, Quaternion(1, 0, 0, 0), Vector3(1.0f))));
        if (i + 1 < BONES) {
            const std::uint32_t a = std::uint32_t(2 * i);
            if (mesh->subMeshes.empty())
                mesh->subMeshes.emplace_back();
            mesh->subMeshes[0].insert(mesh->subMeshes[0].end(), {a, a + 1, a + 3, a + 3, a + 2, a});
        }
        // Posed as a wave that grows along the ribbon, each bone turned
        // with its slope.
        SceneObject* bone = SceneObject::Create("bone");
        const float phase = float(i) * 0.09f;
        bone->GetTransform().SetPosition({x, 0.15f * float(i) / float(BONES) * 5.0f * std::sin(phase), 0});
        bone->GetTransform().SetRotation(Euler(0, 0, 20.0f * std::cos(phase)));
        bones.push_back(&bone->GetTransform());
    }
    mesh->RecalculateBounds();
    auto* skinned = root->AddComponent<SkinnedMeshRenderer>();
    skinned->sharedMesh = mesh;
    skinned->bones = bones;
    skinned->SetSharedMaterial(MaterialOf("Unlit/Color", {1, 0.8f, 0.2f, 1}));
    Graphics::RenderFrame();
    auto gpu = Screen::Capture();
    ASSERT_TRUE(gpu);
    ExpectPicture("bones_200_gpu", *gpu);

    // The same vertices posed here, drawn as a plain mesh in world space.
    auto posed = std::make_shared<Mesh>("posed ribbon");
    SkinVertices(*mesh, skinned->BoneMatrices(), posed->vertices);
    posed->subMeshes = mesh->subMeshes;
    posed->RecalculateBounds();
    // The last bones carry the ribbon's right end well away from its rest.
    EXPECT_GT(std::abs(posed->vertices.back().y - mesh->vertices.back().y), 0.2f);
    skinned->SetEnabled(false);
    Draw("posed", posed, MaterialOf("Unlit/Color", {1, 0.8f, 0.2f, 1}), {0, 0, 0});
    Graphics::RenderFrame();
    auto cpu = Screen::Capture();
    ASSERT_TRUE(cpu);
    ExpectPicture("bones_200_gpu", *cpu);
    // Each posed vertex lands where the GPU drew ribbon: the pixel under it
    // is lit in the GPU's picture.
    int missed = 0;
    for (const Vector3& v : posed->vertices) {
        const int px = std::clamp(int(std::floor((v.x * 32.0f) + 64.0f)), 0, 127);
        const int py = std::clamp(int(std::floor((v.y * 32.0f) + 32.0f)), 0, 63);
        bool lit = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                lit = lit || gpu->GetPixel(std::clamp(px + dx, 0, 127), std::clamp(py + dy, 0, 63)).r > 0;
        missed += lit ? 0 : 1;
    }
    EXPECT_EQ(missed, 0);
}

TEST_F(ScenePicture, MirroredObjectsAndViewsFlipTheirWinding)
{
    if (!UseScreen(32, 32))
        return;
    Camera* cam = MakeCamera({0, 0, 0, 1});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;
    const Color32 red(255, 0, 0, 255), black(0, 0, 0, 255);
    SceneObject* quad = Draw("quad", Quad(1.0f), MaterialOf("Unlit/Color", {1, 0, 0, 1}), {0, 0, 0});
    Transform& t = quad->GetTransform();
    const Matrix4x4 mirrorX = Matrix4x4(Vector4(-1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, 1, 0),
                                        Vector4(0, 0, 0, 1));
    struct Case {
        const char* what;
        Vector3 scale;
        float turnY;
        bool mirrorView;
        Color32 expected;
    };
    const Case cases[] = {
        {"as authored", {1, 1, 1}, 0, false, red},
        {"turned away: culled", {1, 1, 1}, 180, false, black},
        {"scaled -1 on x", {-1, 1, 1}, 0, false, red},
        {"scaled -1 on x and y: a half turn, not mirrored", {-1, -1, 1}, 0, false, red},
        {"scaled -1 on x and z: turned away", {-1, 1, -1}, 0, false, black},
        {"seen through a mirrored view", {1, 1, 1}, 0, true, red},
        {"mirrored twice", {-1, 1, 1}, 0, true, red},
        {"turned away in a mirrored view: culled", {1, 1, 1}, 180, true, black},
    };
    for (const Case& c : cases) {
        t.SetLocalScale(c.scale);
        t.SetLocalRotation(Euler(0, c.turnY, 0));
        if (c.mirrorView)
            cam->SetWorldToCameraMatrix(mirrorX * Inverse(TRS({0, 0, -5}, Quaternion(1, 0, 0, 0), Vector3(1.0f))));
        else
            cam->ResetWorldToCameraMatrix();
        Graphics::RenderFrame();
        EXPECT_EQ(ScreenPixel(16, 16), c.expected) << c.what;
    }
}

namespace {

TEST_F(ScenePicture, BuffersTheDeviceHasNoMemoryForAreRefused)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer stops a program at an allocation this large";
#else
    if (!UseScreen(8, 8))
        return;
    GraphicsDevice& device = GraphicsDevice::Current();
    // Far more than any machine has: the driver answers out of memory.
    const std::size_t huge = std::size_t(1) << 46;
    EXPECT_FALSE(device.CreateBuffer(false, huge, nullptr, false));
    EXPECT_TRUE(log->Contains(LogLevel::Error, "cannot be made (out of memory)"));
    // A buffer that cannot grow says so and takes the next update that fits.
    const std::uint8_t bytes[16] = {};
    const BufferHandle buffer = device.CreateBuffer(false, sizeof bytes, bytes, true);
    ASSERT_TRUE(buffer);
    device.UpdateBuffer(buffer, huge, nullptr);
    EXPECT_TRUE(log->Contains(LogLevel::Error, "cannot grow"));
    device.UpdateBuffer(buffer, sizeof bytes, bytes);
    device.DestroyBuffer(buffer);
    // The frame still draws.
    Graphics::RenderFrame();
#endif
}

TEST_F(ScenePicture, ImportedModelShadersCutBlendShowBothSidesAndGlow)
{
    if (!UseScreen(64, 32))
        return;
    Camera* cam = MakeCamera({0, 0, 0, 1});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;
    RenderSettings::ambientLight = {1, 1, 1, 1}; // unlit colours show as they are
    // Left to right: opaque with a glow, cut out below its cutoff, blended
    // at half, and turned away (seen from its back) double-sided.
    auto glow = MaterialOf("Model/Lit", {0.5f, 0, 0, 1});
    glow->SetColor("_EmissionColor", {0, 0, 0.5f, 1});
    Draw("glow", Quad(0.4f), glow, {-0.75f, 0, 0});
    auto cut = MaterialOf("Model/Lit Cutout", {0, 1, 0, 0.2f});
    cut->SetFloat("_Cutoff", 0.5f);
    Draw("cut", Quad(0.4f), cut, {-0.25f, 0, 0});
    Draw("blend", Quad(0.4f), MaterialOf("Model/Lit Transparent", {0, 1, 0, 0.5f}), {0.25f, 0, 0});
    SceneObject* back = Draw("back", Quad(0.4f), MaterialOf("Model/Lit Double-Sided", {1, 1, 0, 1}), {0.75f, 0, 0});
    back->GetTransform().SetRotation(Euler(0, 180, 0));
    Graphics::RenderFrame();
    auto near = [&](int x, Color32 expected) {
        const Color32 c = ScreenPixel(x, 16);
        EXPECT_NEAR(c.r, expected.r, 2) << x;
        EXPECT_NEAR(c.g, expected.g, 2) << x;
        EXPECT_NEAR(c.b, expected.b, 2) << x;
    };
    near(20, {128, 0, 128});
    near(28, {0, 0, 0});
    near(36, {0, 128, 0});
    near(44, {255, 255, 0});
    // One-sided, the turned quad is culled.
    back->GetComponent<MeshRenderer>()->SetSharedMaterial(MaterialOf("Model/Lit", {1, 1, 0, 1}));
    Graphics::RenderFrame();
    near(44, {0, 0, 0});
}

} // namespace

TEST_F(ScenePicture, SkinnedMeshesAreCulledWhereTheirBonesTakeThem)
{
    if (!UseScreen(32, 32))
        return;
    Camera* cam = MakeCamera({0, 0, 0, 1});
    cam->orthographic = true;
    cam->orthographicSize = 1.0f;
    // A quad on one bone, its renderer far outside the view: the bone
    // decides where it is drawn, and whether.
    auto mesh = Quad(0.5f);
    BoneWeight w;
    w.weights = {1, 0, 0, 0};
    mesh->boneWeights.assign(4, w);
    mesh->bindposes = {Matrix4x4(1.0f)};
    SceneObject* root = SceneObject::Create("skinned");
    root->GetTransform().SetPosition({50, 0, 0});
    auto* skinned = root->AddComponent<SkinnedMeshRenderer>();
    skinned->sharedMesh = mesh;
    skinned->SetSharedMaterial(MaterialOf("Unlit/Color", {1, 0, 0, 1}));
    SceneObject* bone = SceneObject::Create("bone");
    skinned->bones = {&bone->GetTransform()};
    const struct {
        Vector3 bone;
        std::uint64_t draws;
    } cases[] = {{{0, 0, 0}, 1}, {{0, 40, 0}, 0}, {{0.9f, 0, 0}, 1}, {{-2.0f, 0, 0}, 0}};
    for (const auto& c : cases) {
        bone->GetTransform().SetPosition(c.bone);
        Graphics::RenderFrame();
        EXPECT_EQ(Graphics::LastFrameStats().drawCalls, c.draws) << c.bone.x << ", " << c.bone.y;
    }
    EXPECT_EQ(ScreenPixel(16, 16), Color32(0, 0, 0, 255));
}

TEST_F(ScenePicture, AFrameAfterALostContextEqualsTheOneBefore)
{
    if (!UseScreen(64, 64))
        return;
    GraphicsDevice& device = GraphicsDevice::Current();
    // A texture, a render texture seen through a second camera, a skinned
    // mesh and a stencil-masked quad: every kind of cached device object.
    auto rt = std::make_shared<RenderTexture>(32, 32, 24, "view");
    Camera* into = MakeCamera({1, 1, 0, 1}, {10, 0, -5}, "into texture");
    into->targetTexture = rt;
    into->cullingMask = 1 << 8;
    into->orthographic = true;
    into->depth = -1;
    Draw("seen", Quad(1.0f), MaterialOf("Unlit/Color", {1, 0, 0, 1}), {10, 0, 0})->SetLayer(8);
    Camera* main = MakeCamera({0, 0, 0.2f, 1});
    main->cullingMask = 1 << 0;
    main->orthographic = true;
    main->orthographicSize = 2.0f;
    auto shown = MaterialOf("Unlit/Texture");
    shown->SetTexture("_MainTex", rt);
    Draw("screen", Quad(1.5f), shown, {-1, 1, 0});
    auto checker = MaterialOf("Unlit/Texture");
    checker->SetTexture("_MainTex", Checker(4, {255, 255, 255, 255}, {0, 128, 255, 255}));
    Draw("checker", Quad(1.5f), checker, {1, 1, 0});
    auto mesh = Quad(1.0f);
    BoneWeight w;
    w.weights = {1, 0, 0, 0};
    mesh->boneWeights.assign(4, w);
    mesh->bindposes = {Matrix4x4(1.0f)};
    auto* skinned = SceneObject::Create("skinned")->AddComponent<SkinnedMeshRenderer>();
    skinned->sharedMesh = mesh;
    skinned->SetSharedMaterial(MaterialOf("Unlit/Color", {0, 1, 0, 1}));
    SceneObject* bone = SceneObject::Create("bone");
    bone->GetTransform().SetPosition({-1, -1, 0});
    bone->GetTransform().SetRotation(Euler(0, 0, 30));
    skinned->bones = {&bone->GetTransform()};
    Draw("masked", Quad(1.2f), StateMaterial(R"("stencil":{"ref":0,"comp":"equal"},)", {1, 0.5f, 0, 1}), {1, -1, 0});

    Graphics::RenderFrame();
    auto before = Screen::Capture();
    ASSERT_TRUE(before);
    ExpectPicture("lost_context", *before);
    const TextureHandle old = rt->ColorHandle();
    const std::uint64_t generation = GraphicsDevice::Generation();

    ASSERT_TRUE(device.RecoverLostContext());
    EXPECT_GT(GraphicsDevice::Generation(), generation);
    EXPECT_FALSE(device.IsLive(old));
    Graphics::RenderFrame();
    ExpectPicture("lost_context");
    EXPECT_TRUE(device.IsLive(rt->ColorHandle()));
}
