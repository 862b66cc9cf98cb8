// Texts and UI drawn through the canvas, headless.
#include "PictureTest.h"

#include "engine/render/Camera.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/render/Font.h"
#include "engine/render/Material.h"
#include "engine/render/Shader.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIRect.h"

#include <fstream>
#include <functional>

using namespace Engine;

namespace {

UIRect* Rect(SceneObject* o, Vector2 size, Vector2 at = {0, 0})
{
    auto* r = o->GetComponent<UIRect>() ? o->GetComponent<UIRect>() : o->AddComponent<UIRect>();
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(at);
    return r;
}

SceneObject* Child(SceneObject* parent, const char* name)
{
    SceneObject* o = SceneObject::Create(name);
    o->GetTransform().SetParent(&parent->GetTransform(), false);
    return o;
}

class UIPicture : public PictureTest {
protected:
    SceneObject* MakeCanvas()
    {
        SceneObject* o = SceneObject::Create("Canvas");
        o->AddComponent<Canvas>();
        return o;
    }
};

// Counts pixels of the picture near a colour.
int CountNear(const Texture& t, Color32 c, int tolerance = 40)
{
    int n = 0;
    for (const Color32& p : t.Pixels())
        if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance)
            ++n;
    return n;
}

TEST_F(UIPicture, TextLineWithAColourSpanAndChinese)
{
    if (!UseScreen(160, 32))
        return;
    SceneObject* canvas = MakeCanvas();
    SceneObject* o = Child(canvas, "Label");
    Rect(o, {150, 24});
    auto* label = o->AddComponent<TextLabel>();
    label->fontSize = 16;
    label->alignment = int(TextAnchor::MiddleLeft);
    label->SetText("Hi <color=#ff2020>red</color> 中文");
    ExpectPicture("text_colour_span");
    auto shot = Screen::Capture();
    ASSERT_TRUE(shot);
    // White glyphs on the left, red ones after them, the Chinese in white
    // again (from the fallback font): every part drew something.
    Texture left("l", 24, 32), middle("m", 32, 32), right("r", 44, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 160; ++x) {
            const Color32 p = shot->GetPixel(x, y);
            if (x < 24)
                left.SetPixel(x, y, p);
            else if (x < 56)
                middle.SetPixel(x - 24, y, p);
            else if (x < 100)
                right.SetPixel(x - 56, y, p);
        }
    EXPECT_GT(CountNear(left, {255, 255, 255}), 10);
    EXPECT_EQ(CountNear(left, {255, 32, 32}, 30), 0);
    EXPECT_GT(CountNear(middle, {255, 32, 32}, 30), 10);
    EXPECT_GT(CountNear(right, {255, 255, 255}), 20);
}

TEST_F(UIPicture, ClippedAreaAndBatches)
{
    if (!UseScreen(64, 64))
        return;
    SceneObject* canvas = MakeCanvas();
    SceneObject* back = Child(canvas, "Back");
    Rect(back, {60, 60});
    back->AddComponent<Image>()->SetColor({0, 0, 1, 1});
    SceneObject* mask = Child(canvas, "Mask");
    Rect(mask, {24, 24}, {8, 8});
    mask->AddComponent<RectMask2D>();
    SceneObject* inside = Child(mask, "Big");
    Rect(inside, {100, 100});
    inside->AddComponent<Image>()->SetColor({1, 0, 0, 1});
    ExpectPicture("ui_clipped");
    // Red only inside the mask's 24x24 square around (40, 40).
    EXPECT_EQ(ScreenPixel(40, 40), Color32(255, 0, 0, 255));
    EXPECT_EQ(ScreenPixel(29, 29), Color32(255, 0, 0, 255));
    EXPECT_EQ(ScreenPixel(26, 26), Color32(0, 0, 255, 255));
    EXPECT_EQ(ScreenPixel(54, 54), Color32(0, 0, 255, 255));
    EXPECT_EQ(ScreenPixel(0, 0), Color32(0, 0, 0, 255));
}

TEST_F(UIPicture, ImagesOfOneTextureMergeUnlessOverlapsForbid)
{
    if (!UseScreen(64, 64))
        return;
    SceneObject* canvas = MakeCanvas();
    auto tex = [](Color32 c) { return std::make_shared<Texture>("t", 1, 1, std::vector<Color32>{c}); };
    auto a = Sprite::Create(tex({255, 0, 0, 255}), {0, 0, 1, 1}, {0.5f, 0.5f});
    auto b = Sprite::Create(tex({0, 255, 0, 255}), {0, 0, 1, 1}, {0.5f, 0.5f});
    auto image = [&](const char* name, const std::shared_ptr<Sprite>& s, Vector2 at) {
        SceneObject* o = Child(canvas, name);
        Rect(o, {10, 10}, at);
        o->AddComponent<Image>()->SetSprite(s);
    };
    // a b a b side by side: two draws, one per texture.
    image("a1", a, {-25, 0});
    image("b1", b, {-12, 0});
    image("a2", a, {1, 0});
    image("b2", b, {14, 0});
    Graphics::RenderFrame();
    EXPECT_EQ(Graphics::LastFrameStats().drawCalls, 2u);
    // An 'a' over 'b2' must draw after it: a third draw.
    image("a3", a, {16, 2});
    Graphics::RenderFrame();
    EXPECT_EQ(Graphics::LastFrameStats().drawCalls, 3u);
    EXPECT_EQ(ScreenPixel(32 + 19, 32 + 5), Color32(255, 0, 0, 255));
}

TEST_F(UIPicture, InterleavedTexturesThatLieApartDrawOncePerTexture)
{
    if (!UseScreen(64, 64))
        return;
    SceneObject* canvas = MakeCanvas();
    const Color32 colours[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    std::shared_ptr<Sprite> sprites[3];
    for (int t = 0; t < 3; ++t)
        sprites[t] = Sprite::Create(std::make_shared<Texture>("t", 1, 1, std::vector<Color32>{colours[t]}),
                                    {0, 0, 1, 1}, {0.5f, 0.5f});
    // A 4 x 4 grid of touching cells, the three textures in turn: every row
    // and column mixes them, so no texture's cells can be fenced off from
    // the others by one rectangle.
    for (int i = 0; i < 16; ++i) {
        SceneObject* o = Child(canvas, "cell");
        Rect(o, {12, 12}, {-18.0f + float(i % 4) * 12.0f, 18.0f - float(i / 4) * 12.0f});
        o->AddComponent<Image>()->SetSprite(sprites[i % 3]);
    }
    Graphics::RenderFrame();
    EXPECT_EQ(Graphics::LastFrameStats().drawCalls, 3u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(ScreenPixel(32 - 18 + (i % 4) * 12, 32 + 18 - (i / 4) * 12), colours[i % 3]) << "cell " << i;
    // A fourth texture over the middle, then the first texture over that:
    // each must draw after what it covers.
    auto cover = [&](const std::shared_ptr<Sprite>& s, Vector2 size) {
        SceneObject* o = Child(canvas, "cover");
        Rect(o, size, {0, 0});
        o->AddComponent<Image>()->SetSprite(s);
    };
    cover(Sprite::Create(std::make_shared<Texture>("w", 1, 1, std::vector<Color32>{Color32(255, 255, 255, 255)}),
                         {0, 0, 1, 1}, {0.5f, 0.5f}),
          {20, 20});
    cover(sprites[0], {8, 8});
    Graphics::RenderFrame();
    EXPECT_EQ(Graphics::LastFrameStats().drawCalls, 5u);
    EXPECT_EQ(ScreenPixel(32, 32), colours[0]);
    EXPECT_EQ(ScreenPixel(32 + 7, 32 + 7), Color32(255, 255, 255, 255));
}

// A canvas that did not change draws what it kept; each kind of change made
// after such a frame, with no canvas update between, shows in the next one.
TEST_F(UIPicture, ChangesAfterAKeptFrameShowInTheNextFrame)
{
    if (!UseScreen(64, 64))
        return;
    auto sprite = [](Color32 c) {
        return Sprite::Create(std::make_shared<Texture>("t", 1, 1, std::vector<Color32>{c}), {0, 0, 1, 1},
                              {0.5f, 0.5f});
    };
    const Color32 red(255, 0, 0, 255), white(255, 255, 255, 255);
    // A red square under a white one that sits inside a clip region
    // covering the screen; the label beside them starts empty.
    struct Parts {
        SceneObject *canvas, *back, *mask, *front, *label, *stray;
    };
    auto build = [&] {
        Parts p;
        p.canvas = MakeCanvas();
        p.back = Child(p.canvas, "Back");
        Rect(p.back, {40, 40});
        p.back->AddComponent<Image>()->SetSprite(sprite(red));
        p.mask = Child(p.canvas, "Mask");
        Rect(p.mask, {64, 64});
        p.mask->AddComponent<RectMask2D>();
        p.front = Child(p.mask, "Front");
        Rect(p.front, {20, 20});
        p.front->AddComponent<Image>()->SetSprite(sprite(white));
        p.label = Child(p.canvas, "Label");
        Rect(p.label, {20, 40}, {-22, 0});
        auto* label = p.label->AddComponent<TextLabel>();
        label->fontSize = 30;
        label->alignment = int(TextAnchor::MiddleCenter);
        // A white square on no canvas, drawn nowhere.
        p.stray = SceneObject::Create("Stray");
        Rect(p.stray, {20, 20});
        p.stray->AddComponent<Image>()->SetSprite(sprite(white));
        return p;
    };
    struct Case {
        const char* what;
        std::function<void(Parts&)> change;
        int x, y;
        Color32 expected;
    };
    auto image = [](SceneObject* o) { return o->GetComponent<Image>(); };
    const Case cases[] = {
        {"colour", [&](Parts& p) { image(p.front)->SetColor({0, 0, 1, 1}); }, 32, 32, {0, 0, 255, 255}},
        {"sprite", [&](Parts& p) { image(p.front)->SetSprite(sprite({0, 255, 0, 255})); }, 32, 32, {0, 255, 0, 255}},
        {"material",
         [&](Parts& p) {
             auto m = std::make_shared<Material>(Shader::Find("UI/Default"));
             m->SetColor("_Color", {1, 1, 0, 1});
             image(p.front)->SetMaterial(m);
         },
         32, 32, {255, 255, 0, 255}},
        {"fade", [&](Parts& p) { image(p.front)->CrossFadeAlpha(0, 0, true); }, 32, 32, red},
        {"transform", [&](Parts& p) { p.front->GetTransform().SetLocalPosition({15, 0, 0}); }, 32, 32, red},
        {"size", [&](Parts& p) { Rect(p.front, {36, 36}); }, 47, 32, white},
        {"sibling order", [&](Parts& p) { p.mask->GetTransform().SetAsFirstSibling(); }, 32, 32, red},
        {"enabled", [&](Parts& p) { image(p.front)->SetEnabled(false); }, 32, 32, red},
        {"active", [&](Parts& p) { p.front->SetActive(false); }, 32, 32, red},
        {"clip rectangle", [&](Parts& p) { Rect(p.mask, {8, 8}); }, 40, 32, red},
        {"moved onto the canvas, then recoloured",
         [&](Parts& p) {
             p.stray->GetTransform().SetParent(&p.canvas->GetTransform(), false);
             Graphics::RenderFrame();
             Graphics::RenderFrame();
             image(p.stray)->SetColor({0, 0, 1, 1});
         },
         32, 32, {0, 0, 255, 255}},
        {"text field", [&](Parts& p) { p.label->GetComponent<TextLabel>()->text = "\u2588"; }, 10, 32, white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parts parts = build();
        Graphics::RenderFrame();
        const auto made = Screen::Capture();
        // The frame after a change collects once more to see that nothing
        // changes any longer; the one after draws what it kept.
        Graphics::RenderFrame();
        Graphics::RenderFrame();
        EXPECT_TRUE(CanvasRenderer::LastDrawKept());
        const auto kept = Screen::Capture();
        ASSERT_TRUE(made && kept);
        EXPECT_TRUE(made->Pixels() == kept->Pixels()) << "the kept batches draw another picture";
        EXPECT_NE(ScreenPixel(c.x, c.y), c.expected);
        c.change(parts);
        Graphics::RenderFrame();
        EXPECT_FALSE(CanvasRenderer::LastDrawKept());
        EXPECT_EQ(ScreenPixel(c.x, c.y), c.expected);
        parts.canvas->SetActive(false);
        parts.stray->SetActive(false);
    }
}

TEST_F(UIPicture, WhatMovesIsRewrittenInPlaceUnlessAnOverlapAppearsOrGoes)
{
    if (!UseScreen(64, 64))
        return;
    auto sprite = [](Color32 c) {
        return Sprite::Create(std::make_shared<Texture>("t", 1, 1, std::vector<Color32>{c}), {0, 0, 1, 1},
                              {0.5f, 0.5f});
    };
    const auto red = sprite({255, 0, 0, 255}), white = sprite({255, 255, 255, 255});
    const Color32 redPixel(255, 0, 0, 255), whitePixel(255, 255, 255, 255), black(0, 0, 0, 255);
    // Red A, white B and red C in a row, apart: A and C share one draw,
    // before B's. C drawn over B needs a draw of its own after B's.
    struct Parts {
        SceneObject *canvas, *a, *b, *c;
    };
    auto build = [&] {
        Parts p;
        p.canvas = MakeCanvas();
        p.a = Child(p.canvas, "A");
        Rect(p.a, {10, 10}, {-20, 0});
        p.a->AddComponent<Image>()->SetSprite(red);
        p.b = Child(p.canvas, "B");
        Rect(p.b, {10, 10}, {0, 0});
        p.b->AddComponent<Image>()->SetSprite(white);
        p.c = Child(p.canvas, "C");
        Rect(p.c, {10, 10}, {20, 0});
        p.c->AddComponent<Image>()->SetSprite(red);
        return p;
    };
    struct Case {
        const char* what;
        std::function<void(Parts&)> change;
        bool patched;
        int x, y;
        Color32 expected;
    };
    const Case cases[] = {
        {"moved apart", [](Parts& p) { Rect(p.c, {10, 10}, {20, 10}); }, true, 52, 42, redPixel},
        {"moved down", [](Parts& p) { Rect(p.a, {10, 10}, {-20, -12}); }, true, 12, 20, redPixel},
        {"recoloured", [](Parts& p) { p.b->GetComponent<Image>()->SetColor({0, 0, 1, 1}); }, true, 32, 32,
         Color32(0, 0, 255, 255)},
        {"moved onto another", [](Parts& p) { Rect(p.c, {10, 10}, {2, 0}); }, false, 36, 32, redPixel},
        {"moved off another",
         [&](Parts& p) {
             Rect(p.c, {10, 10}, {2, 0});
             Graphics::RenderFrame();
             Rect(p.c, {10, 10}, {20, 0});
         },
         false, 34, 32, whitePixel},
        {"hidden", [](Parts& p) { p.c->SetActive(false); }, false, 52, 32, black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parts parts = build();
        Graphics::RenderFrame();
        Graphics::RenderFrame();
        ASSERT_TRUE(CanvasRenderer::LastDrawKept());
        c.change(parts);
        Graphics::RenderFrame();
        EXPECT_EQ(CanvasRenderer::LastDrawPatched(), c.patched);
        EXPECT_EQ(ScreenPixel(c.x, c.y), c.expected);
        // The same state collected and merged from scratch draws the same.
        const auto patched = Screen::Capture();
        UIDrawMembers::Changed();
        Graphics::RenderFrame();
        EXPECT_FALSE(CanvasRenderer::LastDrawKept() || CanvasRenderer::LastDrawPatched());
        const auto fresh = Screen::Capture();
        ASSERT_TRUE(patched && fresh);
        EXPECT_TRUE(patched->Pixels() == fresh->Pixels());
        parts.canvas->SetActive(false);
    }
}

TEST_F(UIPicture, MinifiedMipmappedTextureSamplesTheSmallerLevel)
{
    if (!UseScreen(32, 32))
        return;
    // Red and blue columns one pixel wide: every smaller level is their
    // average, purple; the full level point-sampled at an eighth of its size
    // hits a red or a blue column.
    std::vector<Color32> columns;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            columns.push_back(x % 2 ? Color32(0, 0, 255, 255) : Color32(255, 0, 0, 255));
    struct Case {
        bool mipmaps;
        FilterMode filter;
        bool purple;
    };
    for (const Case c : {Case{true, FilterMode::Point, true}, Case{true, FilterMode::Trilinear, true},
                         Case{false, FilterMode::Point, false}}) {
        SceneObject* canvas = MakeCanvas();
        auto texture = std::make_shared<Texture>("columns", 64, 64, columns);
        texture->mipmaps = c.mipmaps;
        texture->filterMode = c.filter;
        SceneObject* o = Child(canvas, "Raw");
        Rect(o, {8, 8});
        o->AddComponent<RawImage>()->SetTexture(texture);
        Graphics::RenderFrame();
        auto shot = Screen::Capture();
        ASSERT_TRUE(shot);
        int purple = 0;
        for (int y = 12; y < 20; ++y)
            for (int x = 12; x < 20; ++x) {
                const Color32 p = shot->GetPixel(x, y);
                purple += std::abs(p.r - 128) <= 8 && std::abs(p.b - 128) <= 8 && p.g <= 8;
            }
        EXPECT_EQ(purple, c.purple ? 64 : 0) << "mipmaps " << c.mipmaps << ", filter " << int(c.filter);
        canvas->SetActive(false);
    }
}

TEST_F(UIPicture, CameraCanvasCoversItsCameraViewportOverItsScene)
{
    if (!UseScreen(64, 32))
        return;
    auto camera = [](const char* name, Engine::Rect viewport, Color background, float depth) {
        SceneObject* o = SceneObject::Create(name);
        o->GetTransform().SetPosition({0, 0, -5});
        Camera* c = o->AddComponent<Camera>();
        c->rect = viewport;
        c->backgroundColor = background;
        c->depth = depth;
        return c;
    };
    camera("whole", {0, 0, 1, 1}, {0, 1, 0, 1}, 0);
    Camera* right = camera("right", {0.5f, 0, 0.5f, 1}, {0, 0, 1, 1}, 1);
    SceneObject* canvasObject = MakeCanvas();
    auto* canvas = canvasObject->GetComponent<Canvas>();
    canvas->renderMode = int(RenderMode::ScreenSpaceCamera);
    canvas->worldCamera = &right->GetSceneObject();
    SceneObject* box = Child(canvasObject, "Box");
    Rect(box, {8, 8});
    box->AddComponent<Image>()->SetColor({1, 0, 0, 1});
    Canvas::ForceUpdateCanvases();
    Graphics::RenderFrame();
    // The canvas is the right half's: the box at its centre, over the blue.
    EXPECT_EQ(ScreenPixel(48, 16), Color32(255, 0, 0, 255));
    EXPECT_EQ(ScreenPixel(32, 16), Color32(0, 0, 255, 255));
    EXPECT_EQ(ScreenPixel(16, 16), Color32(0, 255, 0, 255));
    // Pointers hit it where it is drawn.
    std::vector<RaycastResult> hits;
    EventSystem::RaycastAll({48, 16}, hits);
    ASSERT_EQ(hits.size(), 1u);
    EventSystem::RaycastAll({32, 16}, hits);
    EXPECT_TRUE(hits.empty());
    // Without its camera it is an overlay of the whole screen again.
    right->SetEnabled(false);
    Canvas::ForceUpdateCanvases();
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(32, 16), Color32(255, 0, 0, 255));
    EXPECT_EQ(ScreenPixel(48, 16), Color32(0, 255, 0, 255));
}

TEST_F(UIPicture, PointersHitTheCanvasDrawnOnTop)
{
    if (!UseScreen(32, 32))
        return;
    // Overlays draw over every camera, and a camera of greater depth over
    // one of less, whatever the canvases' sorting orders say.
    auto camera = [](const char* name, float depth) {
        SceneObject* o = SceneObject::Create(name);
        o->GetTransform().SetPosition({0, 0, -5});
        Camera* c = o->AddComponent<Camera>();
        c->depth = depth;
        c->clearFlags = int(depth == 0 ? CameraClearFlags::SolidColor : CameraClearFlags::Depth);
        return c;
    };
    auto canvas = [&](const char* name, Camera* drawnBy, int order, Color colour) {
        SceneObject* o = MakeCanvas();
        auto* c = o->GetComponent<Canvas>();
        c->sortingOrder = order;
        if (drawnBy) {
            c->renderMode = int(RenderMode::ScreenSpaceCamera);
            c->worldCamera = &drawnBy->GetSceneObject();
        }
        SceneObject* box = Child(o, name);
        Rect(box, {8, 8});
        box->AddComponent<Image>()->SetColor(colour);
        return box;
    };
    Camera* low = camera("low", 0);
    Camera* high = camera("high", 1);
    canvas("on the low camera", low, 9, {1, 0, 0, 1});
    SceneObject* onHigh = canvas("on the high camera", high, 5, {0, 1, 0, 1});
    Canvas::ForceUpdateCanvases();
    Graphics::RenderFrame();
    std::vector<RaycastResult> hits;
    EventSystem::RaycastAll({16, 16}, hits);
    EXPECT_EQ(ScreenPixel(16, 16), Color32(0, 255, 0, 255));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].gameObject.Get(), onHigh);
    SceneObject* overlay = canvas("overlay", nullptr, 0, {0, 0, 1, 1});
    Canvas::ForceUpdateCanvases();
    Graphics::RenderFrame();
    EventSystem::RaycastAll({16, 16}, hits);
    EXPECT_EQ(ScreenPixel(16, 16), Color32(0, 0, 255, 255));
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].gameObject.Get(), overlay);
    EXPECT_EQ(hits[1].gameObject.Get(), onHigh);
}

TEST_F(UIPicture, ADepthOnlyCameraWithAnEffectKeepsThePictureBelowIt)
{
    if (!UseScreen(32, 32))
        return;
    SceneObject* below = SceneObject::Create("below");
    Camera* first = below->AddComponent<Camera>();
    first->backgroundColor = {0, 1, 0, 1};
    SceneObject* above = SceneObject::Create("above");
    Camera* second = above->AddComponent<Camera>();
    second->depth = 1;
    second->clearFlags = int(CameraClearFlags::Depth);
    above->AddComponent<ImageEffect>();
    SceneObject* canvas = MakeCanvas();
    canvas->GetComponent<Canvas>()->renderMode = int(RenderMode::ScreenSpaceCamera);
    canvas->GetComponent<Canvas>()->worldCamera = above;
    SceneObject* box = Child(canvas, "Box");
    Rect(box, {8, 8});
    box->AddComponent<Image>()->SetColor({1, 0, 0, 1});
    Canvas::ForceUpdateCanvases();
    Graphics::RenderFrame();
    // The second camera's box through its effect, over the first's green.
    EXPECT_EQ(ScreenPixel(16, 16), Color32(255, 0, 0, 255));
    EXPECT_EQ(ScreenPixel(3, 3), Color32(0, 255, 0, 255));
}

TEST_F(UIPicture, AUITreeOfAHundredThousandLevelsDrawsAndIsHit)
{
    if (!UseScreen(32, 32))
        return;
    SceneObject* canvas = MakeCanvas();
    SceneObject* at = canvas;
    for (int i = 0; i < 100'000; ++i) {
        at = Child(at, "Level");
        Rect(at, {10, 10});
    }
    at->AddComponent<Image>()->SetColor({1, 0, 0, 1});
    Canvas::ForceUpdateCanvases();
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(16, 16), Color32(255, 0, 0, 255));
    std::vector<RaycastResult> hits;
    EventSystem::RaycastAll({16, 16}, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].gameObject.Get(), at);
}

TEST_F(UIPicture, AWorldCanvasIsDrawnAndHitThroughThePerspectiveCameraThatSeesIt)
{
    if (!UseScreen(96, 64))
        return;
    SceneObject* eye = SceneObject::Create("Eye");
    eye->GetTransform().SetPosition({0, 0, -6});
    Camera* camera = eye->AddComponent<Camera>();
    camera->backgroundColor = {0.1f, 0.1f, 0.3f, 1};
    camera->fieldOfView = 60;
    // A panel of 400 x 300 units at a hundredth of a unit each, turned away
    // on its left side: a red board with a clipped list of three bars.
    SceneObject* canvasObject = MakeCanvas();
    canvasObject->GetComponent<Canvas>()->renderMode = int(RenderMode::WorldSpace);
    Rect(canvasObject, {400, 300});
    canvasObject->GetTransform().SetLocalScale({0.01f, 0.01f, 0.01f});
    canvasObject->GetTransform().SetLocalEulerAngles({0, 35, 0});
    canvasObject->AddComponent<Image>()->SetColor({0.8f, 0.1f, 0.1f, 1});
    SceneObject* list = Child(canvasObject, "List");
    Rect(list, {300, 200});
    list->AddComponent<RectMask2D>();
    const Color colours[] = {{1, 1, 1, 1}, {1, 0.8f, 0, 1}, {0.2f, 0.9f, 0.3f, 1}};
    SceneObject* bars[3];
    for (int i = 0; i < 3; ++i) {
        bars[i] = Child(list, "Bar");
        Rect(bars[i], {360, 50}, {40, 70.0f - 70.0f * float(i)});
        bars[i]->AddComponent<Image>()->SetColor(colours[i]);
    }
    Canvas::ForceUpdateCanvases();
    ExpectPicture("world_canvas_tilted_camera");
    // In the world: where the camera puts it, not over the screen.
    const Vector3 middle = camera->WorldToScreenPoint(bars[1]->GetTransform().Position());
    EXPECT_EQ(ScreenPixel(int(middle.x), int(middle.y)), Color32(255, 204, 0, 255));
    EXPECT_EQ(ScreenPixel(2, 2), Color32(26, 26, 76, 255));
    // Hit along the camera's ray: the middle bar on top of the board.
    std::vector<RaycastResult> hits;
    EventSystem::RaycastAll({middle.x, middle.y}, hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].gameObject.Get(), bars[1]);
    EXPECT_EQ(hits[1].gameObject.Get(), canvasObject);
    EventSystem::RaycastAll({2, 2}, hits);
    EXPECT_TRUE(hits.empty());
    // A camera that does not see the canvas's layer neither draws nor hits it.
    camera->cullingMask = 0;
    Canvas::ForceUpdateCanvases();
    Graphics::RenderFrame();
    EXPECT_EQ(ScreenPixel(int(middle.x), int(middle.y)), Color32(26, 26, 76, 255));
    EventSystem::RaycastAll({middle.x, middle.y}, hits);
    EXPECT_TRUE(hits.empty());
}

// An image that counts the times a walk asks it what it draws.
class CountedImage : public Image {
public:
    static constexpr const char* TYPE_NAME = "TestCountedImage";
    std::uint64_t PrepareUIDraw() override
    {
        ++asked;
        return Image::PrepareUIDraw();
    }
    int asked = 0;
};

TEST_F(UIPicture, ACanvasIsWalkedOnceAFrameForItsHitsAndForEveryCameraThatDrawsIt)
{
    if (!UseScreen(32, 32))
        return;
    // Two cameras see one world canvas: the second draws over the first's
    // picture with its own depth only.
    auto camera = [](float depth) {
        SceneObject* o = SceneObject::Create("Eye");
        o->GetTransform().SetPosition({0, 0, -5});
        Camera* c = o->AddComponent<Camera>();
        c->depth = depth;
        c->clearFlags = int(depth == 0 ? CameraClearFlags::SolidColor : CameraClearFlags::Depth);
        c->orthographic = true;
        c->orthographicSize = 1;
        return c;
    };
    camera(0);
    camera(1);
    SceneObject* canvasObject = MakeCanvas();
    canvasObject->GetComponent<Canvas>()->renderMode = int(RenderMode::WorldSpace);
    Rect(canvasObject, {200, 200});
    canvasObject->GetTransform().SetLocalScale({0.01f, 0.01f, 0.01f});
    SceneObject* box = Child(canvasObject, "Box");
    Rect(box, {100, 100});
    auto* image = box->AddComponent<CountedImage>();
    image->SetColor({1, 0, 0, 1});
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        if (frame == 2)
            Rect(box, {100, 100}, {50, 50}); // into the top right quarter
        image->asked = 0;
        Canvas::ForceUpdateCanvases();
        Graphics::RenderFrame();
        EXPECT_EQ(image->asked, 1);
        const Vector2 inside = frame == 2 ? Vector2(24, 24) : Vector2(16, 16);
        EXPECT_EQ(ScreenPixel(int(inside.x), int(inside.y)), Color32(255, 0, 0, 255));
        std::vector<RaycastResult> hits;
        EventSystem::RaycastAll(inside, hits);
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits[0].gameObject.Get(), box);
    }
    // A frame drawn with no canvas update since the last one is walked by
    // its first draw: what changed shows.
    Rect(box, {100, 100}, {-50, -50});
    image->asked = 0;
    Graphics::RenderFrame();
    EXPECT_EQ(image->asked, 1);
    EXPECT_EQ(ScreenPixel(8, 8), Color32(255, 0, 0, 255));
    EXPECT_NE(ScreenPixel(24, 24), Color32(255, 0, 0, 255));
}

TEST(TextLayout, WrapsMeasuresAndAligns)
{
    TextSettings s;
    s.fontSize = 20;
    s.area = {0, 0, 1000, 200};
    const float one = TextGenerator::PreferredWidth("word", s);
    ASSERT_GT(one, 20.0f);
    const float two = TextGenerator::PreferredWidth("word word", s);
    EXPECT_GT(two, 2 * one);
    // Wrapped at a width that holds one word: two lines, twice the height.
    const float lineHeight = TextGenerator::PreferredHeight("word", s);
    s.area.width = one + 4;
    EXPECT_FLOAT_EQ(TextGenerator::PreferredHeight("word word", s), 2 * lineHeight);
    // Chinese breaks between any two characters.
    const float han = TextGenerator::PreferredWidth("中文中文", s);
    s.area.width = han * 0.6f;
    EXPECT_FLOAT_EQ(TextGenerator::PreferredHeight("中文中文", s), 2 * lineHeight);
    // After a character the text's own font lacks (DejaVu Sans Mono has no
    // U+01C4, the fallback DejaVu Sans has), letters are the own font's
    // again, not the fallback's: they measure as they do alone.
    {
        TextSettings mono = s;
        mono.area.width = 1000;
        mono.fontSize = 40;
        mono.font = Font::LoadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "mono");
        ASSERT_TRUE(mono.font);
        EXPECT_NEAR(TextGenerator::PreferredWidth("\u01C4iiii", mono),
                    TextGenerator::PreferredWidth("\u01C4", mono) + TextGenerator::PreferredWidth("iiii", mono), 2.0f);
    }
    // Colour tags take no room, unknown tags do.
    s.area.width = 1000;
    EXPECT_FLOAT_EQ(TextGenerator::PreferredWidth("<color=#00ff00aa>word</color>", s), one);
    EXPECT_GT(TextGenerator::PreferredWidth("<b>word</b>", s), one);
    EXPECT_EQ(TextGenerator::StripColorTags("a<color=#112233>b</color>c<color=#12>d"), "abc<color=#12>d");

    // Truncation: a box one line high shows one line of two.
    TextGenerator g;
    s.area = {0, 0, one + 4, lineHeight};
    ASSERT_TRUE(g.Populate("word word", s));
    EXPECT_EQ(g.LineCount(), 1);
    s.verticalOverflow = VerticalWrapMode::Overflow;
    ASSERT_TRUE(g.Populate("word word", s));
    EXPECT_EQ(g.LineCount(), 2);
    // Right alignment ends the glyphs at the area's right edge.
    s.alignment = TextAnchor::UpperRight;
    s.area = {0, 0, 300, 100};
    ASSERT_TRUE(g.Populate("word", s));
    float right = 0;
    for (const GlyphQuad& q : g.Quads())
        right = std::max(right, q.rect.xMax());
    EXPECT_NEAR(right, 300.0f, 3.0f);
}

TEST(FontLoad, ThingsThatAreNotFontsAreRefused)
{
    std::string error;
    EXPECT_FALSE(Font::Load({'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}, "bad", &error));
    EXPECT_NE(error.find("not a font"), std::string::npos) << error;
    EXPECT_FALSE(Font::Load({}, "empty", &error));
    EXPECT_FALSE(Font::LoadFile("/nonexistent/font.ttf", "gone", &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
    ASSERT_FALSE(Font::Fallbacks().empty());
    EXPECT_TRUE(Font::Default()->HasGlyph('A'));
    // The fallback chain has Chinese somewhere.
    bool han = false;
    for (auto& f : Font::Fallbacks())
        han = han || f->HasGlyph(U'中');
    EXPECT_TRUE(han);
}

} // namespace
