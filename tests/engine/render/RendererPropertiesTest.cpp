// What one renderer changes of a shared material for itself alone: property
// blocks, sprites' textures, the call before a renderer draws, and raw
// images of any texture.
#include "PictureTest.h"

#include "engine/render/Material.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIRect.h"

using namespace Engine;

namespace {

// One colour in all four texels and point filtering, so a drawn pixel can be compared exactly.
std::shared_ptr<Texture> Plain(const char* name, Color32 c)
{
    auto t = std::make_shared<Texture>(name, 2, 2, std::vector<Color32>(4, c));
    t->filterMode = FilterMode::Point;
    return t;
}

// A square centred on the origin in the plane z = 0, wound clockwise as seen from -Z, where
// OrthoCamera stands. The bounds are computed from the vertices, so that call has to come after
// they are filled in.
std::shared_ptr<Mesh> Quad(float size)
{
    auto m = std::make_shared<Mesh>("Quad");
    const float h = size * 0.5f;
    m->vertices = {{-h, -h, 0}, {-h, h, 0}, {h, h, 0}, {h, -h, 0}};
    m->uv = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    m->subMeshes = {{0, 1, 2, 2, 3, 0}};
    m->RecalculateBounds();
    return m;
}

// The size is half the view's height, so the view is 2 units high. On a screen 32 pixels high that
// makes 16 pixels a unit: at 64 by 32, x = -1 falls on pixel 16 and x = 1 on pixel 48.
Camera* OrthoCamera()
{
    SceneObject* o = SceneObject::Create("Camera");
    o->GetTransform().SetPosition({0, 0, -5});
    Camera* c = o->AddComponent<Camera>();
    c->backgroundColor = {0, 0, 0, 1};
    c->orthographic = true;
    c->orthographicSize = 1.0f;
    return c;
}

// Takes the material as shared, so several quads can use one object and differ only by what is set
// on their renderers. At 16 pixels a unit the quad is about 13 pixels wide, so quads at -1 and 1
// do not touch.
MeshRenderer* QuadAt(const std::shared_ptr<Material>& material, float x)
{
    SceneObject* o = SceneObject::Create("quad");
    o->AddComponent<MeshFilter>()->sharedMesh = Quad(0.8f);
    auto* r = o->AddComponent<MeshRenderer>();
    r->SetSharedMaterial(material);
    o->GetTransform().SetPosition({x, 0, 0});
    return r;
}

class RendererProperties : public PictureTest {};

TEST_F(RendererProperties, SpritesSharingAMaterialDrawTheirOwnTextures)
{
    // UseScreen can only report that there is no device; the test body has to leave by itself.
    if (!UseScreen(64, 32))
        return;
    OrthoCamera();
    // Given no _MainTex, so the colours on screen can only come from the sprites.
    auto shared = std::make_shared<Material>(Shader::Find("Sprites/Default"));
    const Color32 red(255, 0, 0, 255), green(0, 255, 0, 255);
    auto left = SceneObject::Create("left")->AddComponent<SpriteRenderer>();
    left->sprite = Sprite::Create(Plain("red", red), {0, 0, 2, 2}, {0.5f, 0.5f});
    // Two texels at 2 pixels a unit make a sprite one unit wide, which covers screen pixels 8 to
    // 24 around x = -1.
    left->pixelsPerUnit = 2.0f;
    left->SetSharedMaterial(shared);
    left->GetTransform().SetPosition({-1, 0, 0});
    auto right = SceneObject::Create("right")->AddComponent<SpriteRenderer>();
    right->sprite = Sprite::Create(Plain("green", green), {0, 0, 2, 2}, {0.5f, 0.5f});
    right->pixelsPerUnit = 2.0f;
    right->SetSharedMaterial(shared);
    right->GetTransform().SetPosition({1, 0, 0});
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(16, 16), red);
    EXPECT_EQ(ScreenPixel(48, 16), green);
    // The shared material is left as it was given.
    EXPECT_EQ(shared->GetTexture("_MainTex"), nullptr);
    EXPECT_EQ(left->SharedMaterial(), shared);
}

TEST_F(RendererProperties, BlockOverridesOneRendererOnly)
{
    if (!UseScreen(64, 32))
        return;
    OrthoCamera();
    auto shared = std::make_shared<Material>(Shader::Find("Unlit/Texture"));
    shared->SetTexture("_MainTex", Plain("white", {255, 255, 255, 255}));
    // White leaves the texture's colours unchanged, so a block that sets just one of the two
    // properties shows up directly.
    shared->SetColor("_Color", {1, 1, 1, 1});
    MeshRenderer* plain = QuadAt(shared, -1.0f);
    MeshRenderer* tinted = QuadAt(shared, 1.0f);

    MaterialPropertyBlock block;
    EXPECT_TRUE(block.IsEmpty());
    block.SetColor("_Color", {0, 0, 1, 1});
    tinted->SetPropertyBlock(block);
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(16, 16), Color32(255, 255, 255, 255));
    EXPECT_EQ(ScreenPixel(48, 16), Color32(0, 0, 255, 255));

    // A texture and its offset: the right half of a red|green texture.
    std::vector<Color32> halves = {{255, 0, 0, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}};
    // Both rows are red then green, so only the horizontal coordinate decides the colour. Point
    // filtering keeps the two columns from mixing, and clamping keeps u = 1 from wrapping round to
    // red.
    auto split = std::make_shared<Texture>("split", 2, 2, halves);
    split->filterMode = FilterMode::Point;
    split->wrapMode = WrapMode::Clamp;
    block.Clear();
    block.SetTexture("_MainTex", split);
    block.SetTextureScale("_MainTex", {0.5f, 1.0f});
    // u becomes 0.5 + 0.5 * u, so the quad reads 0.5 to 1, the green column; its centre samples
    // 0.75.
    block.SetTextureOffset("_MainTex", {0.5f, 0.0f});
    plain->SetPropertyBlock(block);
    // The roles swap here: an empty block takes the override off, and the quad that was blue must
    // return to the shared white.
    tinted->SetPropertyBlock(MaterialPropertyBlock());
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(16, 16), Color32(0, 255, 0, 255));
    EXPECT_EQ(ScreenPixel(48, 16), Color32(255, 255, 255, 255));
    EXPECT_FALSE(tinted->HasPropertyBlock());

    // Read into a fresh block, so the values must come from the renderer and not from the block
    // filled above.
    MaterialPropertyBlock read;
    plain->GetPropertyBlock(read);
    EXPECT_EQ(read.GetTexture("_MainTex"), split);
    EXPECT_EQ(read.GetTextureScale("_MainTex"), Vector2(0.5f, 1.0f));
    EXPECT_EQ(read.GetTextureOffset("_MainTex"), Vector2(0.5f, 0.0f));
    // Nothing of it reached the shared material.
    EXPECT_EQ(shared->GetColor("_Color"), Color(1, 1, 1, 1));
    EXPECT_NE(shared->GetTexture("_MainTex"), split);
}

TEST_F(RendererProperties, WillRenderRunsPerCameraBeforeTheDraw)
{
    if (!UseScreen(32, 32))
        return;
    Camera* first = OrthoCamera();
    Camera* second = OrthoCamera();
    // The higher depth draws second, and clearing depth alone keeps the first camera's colour, so
    // both cameras draw the same quad onto the same pixels.
    second->depth = 1;
    second->clearFlags = int(CameraClearFlags::Depth);
    auto shared = std::make_shared<Material>(Shader::Find("Unlit/Color"));
    shared->SetColor("_Color", {1, 1, 1, 1});
    MeshRenderer* r = QuadAt(shared, 0.0f);
    std::vector<const Camera*> seen;
    const int id = r->AddWillRender([&](Renderer& self, const Camera& camera) {
        seen.push_back(&camera);
        // What the call sets is what this draw shows.
        MaterialPropertyBlock b;
        // Red for the first camera, green for the second. If a block took effect one draw late,
        // the second camera would paint red and the pixel check below would fail.
        b.SetColor("_Color", &camera == first ? Color(1, 0, 0, 1) : Color(0, 1, 0, 1));
        self.SetPropertyBlock(b);
    });
    // A renderer the cameras cannot see is not asked.
    MeshRenderer* away = QuadAt(shared, 50.0f);
    int awayCalls = 0;
    // The view reaches one unit either side of the centre, so a quad at x = 50 is culled and its
    // count must stay 0.
    away->AddWillRender([&](Renderer&, const Camera&) { ++awayCalls; });
    Graphics::RenderFrame();
    EXPECT_EQ(seen, (std::vector<const Camera*>{first, second}));
    EXPECT_EQ(awayCalls, 0);
    EXPECT_EQ(ScreenPixel(16, 16), Color32(0, 255, 0, 255));
    r->RemoveWillRender(id);
    Graphics::RenderFrame();
    // Still the two entries of the first frame: the removed callback did not run in this one.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(RendererProperties, RawImageShowsARenderTexture)
{
    if (!UseScreen(32, 32))
        return;
    // A camera draws blue into a render texture; a screen canvas shows it.
    auto rt = std::make_shared<RenderTexture>(8, 8, 0, "shown");
    Camera* into = OrthoCamera();
    into->backgroundColor = {0, 0, 1, 1};
    into->targetTexture = rt;
    // Draws before the screen camera, so the texture already holds this frame's blue when the
    // canvas shows it. Nothing is placed in the scene for it to draw; the blue is its clear
    // colour.
    into->depth = -1;
    Camera* screen = OrthoCamera();
    screen->backgroundColor = {0, 0, 0, 1};
    SceneObject* canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    SceneObject* o = SceneObject::Create("raw");
    o->GetTransform().SetParent(&canvas->GetTransform(), false);
    // Half the screen's width and height and centred, so the middle pixel shows the texture while
    // (2, 2) keeps the screen camera's black.
    o->AddComponent<UIRect>()->SetSizeDelta({16, 16});
    auto* raw = o->AddComponent<RawImage>();
    raw->SetTexture(rt);
    EXPECT_EQ(raw->MainTexture(), rt);
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(16, 16), Color32(0, 0, 255, 255));
    EXPECT_EQ(ScreenPixel(2, 2), Color32(0, 0, 0, 255));
}

} // namespace
