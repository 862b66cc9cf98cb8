// The UI system: rectangles, the update cycle, layout, graphics, raycasts and
// the pointer events they lead to.
#include "EngineFixture.h"
#include "engine/input/Input.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Selectable.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using namespace Engine;
using ::testing::ElementsAre;

namespace {

// Each test starts from a fresh 800 x 600 screen holding one canvas and an event system with a
// pointer module. A test hangs rectangles under that canvas with Box, adds components, then runs
// an update or some frames before it reads positions, meshes, raycast hits or a log of events.
// Input is set through static calls and takes effect in the frame that follows, so each gesture is
// a setter and then Frames. The input state outlives a test, which is why it is reset on both
// sides of one.
class UiSystemTest : public EngineTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first and the base tear-down last, so everything made here lives
        // within the span of the base fixture.
        EngineTest::SetUp();
        Input::Reset();
        // The pixel positions in the tests rest on this size: the canvas becomes 800 x 600 units,
        // with its bottom-left corner at the world origin.
        Screen::SetResolution(800, 600);
        canvasObject = SceneObject::Create("Canvas");
        canvas = canvasObject->AddComponent<Canvas>();
        SceneObject* es = SceneObject::Create("EventSystem");
        es->AddComponent<EventSystem>();
        es->AddComponent<PointerInputModule>();
        // One update before the test body, so that a test adds its rectangles to a canvas that has
        // already been through a cycle.
        Canvas::ForceUpdateCanvases();
    }
    void TearDown() override
    {
        Input::Reset();
        EngineTest::TearDown();
    }

    // A rectangle under parent (the canvas by default) with its bottom-left
    // corner at (x, y) of the parent's bottom-left corner.
    UIRect* Box(const char* name, float x, float y, float w, float h, SceneObject* parent = nullptr)
    {
        SceneObject* o = SceneObject::Create(name);
        o->GetTransform().SetParent(&(parent ? parent : canvasObject)->GetTransform(), false);
        auto* r = o->AddComponent<UIRect>();
        // With both anchors and the pivot at the parent's bottom-left corner, the anchors span
        // nothing. sizeDelta is then the whole size and anchoredPosition the offset of the corner,
        // which is what the x, y, w and h of Box promise. Tests that need other anchors change
        // them on the returned rectangle.
        r->SetAnchorMin({0, 0});
        r->SetAnchorMax({0, 0});
        r->SetPivot({0, 0});
        r->SetSizeDelta({w, h});
        r->SetAnchoredPosition({x, y});
        return r;
    }

    // Set by SetUp before a test can call Box, which falls back on this object when no parent is
    // given.
    SceneObject* canvasObject = nullptr;
    Canvas* canvas = nullptr;
};

// Records the presses and clicks an object receives.
struct Clicker : Component, IPointerDownHandler, IPointerUpHandler, IPointerClickHandler {
    // Points at a vector owned by the test. Put does not check it, so it must be set before the
    // first event arrives. Several objects may share one vector, and the log then shows the order
    // of events between them as well.
    std::vector<std::string>* log = nullptr;
    void Put(const std::string& what) { log->push_back(Name() + ":" + what); }
    void OnPointerDown(PointerEventData&) override { Put("down"); }
    void OnPointerUp(PointerEventData&) override { Put("up"); }
    void OnPointerClick(PointerEventData& e) override { Put("click" + std::to_string(e.clickCount)); }
};

// Records the events an object receives.
struct Recorder : Component, IPointerDownHandler, IPointerUpHandler, IPointerClickHandler, IPointerEnterHandler,
                  IPointerExitHandler, IBeginDragHandler, IDragHandler, IEndDragHandler, IDropHandler, IScrollHandler {
    // As in Clicker, this must be set before any event comes. The two types write entries of the
    // same form, such as "List:drag", so one log can hold both.
    std::vector<std::string>* log = nullptr;
    void Put(const std::string& what) { log->push_back(Name() + ":" + what); }
    void OnPointerDown(PointerEventData&) override { Put("down"); }
    void OnPointerUp(PointerEventData&) override { Put("up"); }
    void OnPointerClick(PointerEventData& e) override { Put("click" + std::to_string(e.clickCount)); }
    void OnPointerEnter(PointerEventData&) override { Put("enter"); }
    void OnPointerExit(PointerEventData&) override { Put("exit"); }
    void OnBeginDrag(PointerEventData&) override { Put("begin"); }
    void OnDrag(PointerEventData&) override { Put("drag"); }
    void OnEndDrag(PointerEventData&) override { Put("end"); }
    void OnDrop(PointerEventData&) override { Put("drop"); }
    // The cast drops any fraction, so a scroll of -2.0 is logged as "scroll-2".
    void OnScroll(PointerEventData& e) override { Put("scroll" + std::to_string(int(e.scrollDelta.y))); }
};

TEST_F(UiSystemTest, AnchorsPivotsAndEdgesPlaceRectangles)
{
    Canvas::ForceUpdateCanvases();
    auto* canvasRect = canvasObject->GetComponent<UIRect>();
    ASSERT_NE(canvasRect, nullptr);
    EXPECT_EQ(canvasRect->Size(), Vector2(800, 600));

    // Stretched between the anchors, 10 units in on every side.
    UIRect* panel = Box("Panel", 0, 0, 0, 0);
    panel->SetAnchorMin({0, 0});
    panel->SetAnchorMax({1, 1});
    panel->SetPivot({0.5f, 0.5f});
    panel->SetSizeDelta({-20, -20});
    panel->SetAnchoredPosition({0, 0});
    // The anchors span the full 800 x 600, and the sizeDelta of -20 leaves 780 x 580. The
    // rectangle is measured from the pivot, here the centre, so it begins at -390, -290.
    EXPECT_EQ(panel->GetRect(), (Rect{-390, -290, 780, 580}));
    auto corners = panel->WorldCorners();
    // Corner 0 is the bottom-left and corner 2 the top-right. The centre stands at (400, 300), so
    // the corners are 400 - 390 = 10 and 400 + 390 = 790 across.
    EXPECT_EQ(corners[0], Vector3(10, 10, 0));
    EXPECT_EQ(corners[2], Vector3(790, 590, 0));

    // A size set along an axis keeps the anchors and takes the difference
    // into sizeDelta.
    panel->SetSizeWithCurrentAnchors(RectAxis::Horizontal, 500);
    // The anchors still span 800, so a width of 500 is stored as 500 - 800 = -300. The vertical
    // part is left alone.
    EXPECT_EQ(panel->SizeDelta(), Vector2(-300, -20));
    EXPECT_EQ(panel->Size().x, 500);

    // Hung from the top edge: anchors on that edge, inset down from it.
    UIRect* bar = Box("Bar", 0, 0, 10, 10, &panel->GetSceneObject());
    // The pivot is set before the inset because the anchored position depends on it: the pivot
    // sits 30 + 50 / 2 = 55 below the top edge, hence the -55 below.
    bar->SetPivot({0.5f, 0.5f});
    bar->SetInsetAndSizeFromParentEdge(RectEdge::Top, 30, 50);
    EXPECT_EQ(bar->AnchorMin().y, 1.0f);
    EXPECT_EQ(bar->AnchorMax().y, 1.0f);
    EXPECT_EQ(bar->AnchoredPosition().y, -55.0f);
    EXPECT_FLOAT_EQ(bar->WorldCorners()[1].y, 590.0f - 30.0f);

    // Moving the transform moves the anchored position with it, and the
    // anchored position survives a change of the parent's size.
    bar->SetLocalPosition(bar->LocalPosition() + Vector3(7, 0, 0));
    const Vector2 anchored = bar->AnchoredPosition();
    // The panel shrinks about its centre at height 300, so its top edge drops from 590 to 450. The
    // bar keeps its offset from that edge and its top follows to 420.
    panel->SetSizeWithCurrentAnchors(RectAxis::Vertical, 300);
    EXPECT_EQ(bar->AnchoredPosition(), anchored);
    EXPECT_FLOAT_EQ(bar->WorldCorners()[1].y, panel->WorldCorners()[1].y - 30.0f);
}

TEST_F(UiSystemTest, CanvasScalerMatchesWidthHeightOrBoth)
{
    auto* scaler = canvasObject->AddComponent<CanvasScaler>();
    scaler->uiScaleMode = CanvasScaler::SCALE_WITH_SCREEN_SIZE;
    scaler->referenceResolution = {400, 600};
    struct Case {
        float match;
        float scale;
    } cases[] = {{0.0f, 2.0f}, {1.0f, 1.0f}, {0.5f, std::sqrt(2.0f)}};
    for (const Case& c : cases) {
        scaler->matchWidthOrHeight = c.match;
        Canvas::ForceUpdateCanvases();
        EXPECT_FLOAT_EQ(canvas->scaleFactor, c.scale) << c.match;
        // The canvas size is in scaled units, so multiplying it by the scale must give back the
        // screen width: 400 units at scale 2, 800 at scale 1.
        EXPECT_NEAR(canvasObject->GetComponent<UIRect>()->Size().x * c.scale, 800.0f, 1e-3f);
    }
}

// Counts the steps it is rebuilt in, and in which order elements were.
struct StepElement : ICanvasElement {
    StepElement(std::string n, Transform* t, std::vector<std::string>* l) : name(std::move(n)), at(t), log(l) {}
    std::string name;
    Transform* at;
    std::vector<std::string>* log;
    // The number of the step goes into the log, so "p0" is the element p in step 0.
    void Rebuild(CanvasUpdate step) override { log->push_back(name + std::to_string(int(step))); }
    bool IsElementDestroyed() const override { return false; }
    Transform* ElementTransform() const override { return at; }
};

TEST_F(UiSystemTest, UpdateCycleRebuildsEachElementOncePerStepParentsFirst)
{
    std::vector<std::string> log;
    UIRect* parent = Box("Parent", 0, 0, 10, 10);
    UIRect* child = Box("Child", 0, 0, 10, 10, &parent->GetSceneObject());
    StepElement deep{"c", &child->GetTransform(), &log};
    StepElement shallow{"p", &parent->GetTransform(), &log};
    StepElement graphic{"g", &child->GetTransform(), &log};
    // The deeper element is registered first on purpose: if the log still shows the parent first,
    // the order comes from depth in the hierarchy and not from registration.
    EXPECT_TRUE(CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(&deep));
    EXPECT_TRUE(CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(&shallow));
    EXPECT_TRUE(CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(&deep)); // once only
    EXPECT_TRUE(CanvasUpdateRegistry::RegisterCanvasElementForGraphicRebuild(&graphic));
    Canvas::ForceUpdateCanvases();
    // All layout elements finish one step before any starts the next, and the graphic element gets
    // only the two later steps. The second registration of c returned true but added no second
    // entry.
    EXPECT_THAT(log, ElementsAre("p0", "c0", "p1", "c1", "p2", "c2", "g3", "g4"));
    log.clear();
    // A registration lasts for one cycle, so an update with nothing newly registered rebuilds
    // nothing.
    Canvas::ForceUpdateCanvases();
    EXPECT_TRUE(log.empty());
}

TEST_F(UiSystemTest, LayoutGroupsPlaceChildrenAndTheFitterSizesToThem)
{
    UIRect* row = Box("Row", 0, 0, 300, 50);
    auto* h = row->GetSceneObject().AddComponent<HorizontalLayoutGroup>();
    h->padding = {10, 10, 5, 5};
    h->spacing = 10;
    h->childForceExpandWidth = false;
    h->childForceExpandHeight = true;
    std::vector<UIRect*> kids;
    for (float w : {40.0f, 60.0f}) {
        UIRect* k = Box("K", 0, 0, 1, 1, &row->GetSceneObject());
        // The 1 x 1 size given to Box is only a start value. The group sizes the child from its
        // LayoutElement.
        k->GetSceneObject().AddComponent<LayoutElement>()->preferredWidth = w;
        kids.push_back(k);
    }
    UIRect* flex = Box("Flex", 0, 0, 1, 1, &row->GetSceneObject());
    flex->GetSceneObject().AddComponent<LayoutElement>()->flexibleWidth = 1;
    Frames(1);
    // 10 + 40 + 10 + 60 + 10 + the rest (300 - 10 - 40 - 10 - 60 - 10 - 10).
    EXPECT_EQ(kids[0]->WorldCorners()[0], Vector3(10, 5, 0));
    // The width is the preferred 40. The height is forced to fill the row within its padding, 50 -
    // 5 - 5 = 40.
    EXPECT_EQ(kids[0]->Size(), Vector2(40, 40));
    EXPECT_EQ(kids[1]->WorldCorners()[0].x, 60);
    EXPECT_EQ(flex->WorldCorners()[0].x, 130);
    EXPECT_EQ(flex->Size().x, 160);
    // The flag marks the width as driven by the group, not just set once to the right number.
    EXPECT_NE(kids[0]->DrivenByLayout() & DRIVEN_SIZE_DELTA_X, 0u);

    // A fitter on a vertical column grows it to the children's heights.
    UIRect* column = Box("Column", 400, 0, 100, 10);
    auto* v = column->GetSceneObject().AddComponent<VerticalLayoutGroup>();
    v->spacing = 4;
    v->childForceExpandHeight = false;
    column->GetSceneObject().AddComponent<ContentSizeFitter>()->verticalFit = int(FitMode::PreferredSize);
    for (int i = 0; i < 3; ++i)
        Box("Item", 0, 0, 1, 1, &column->GetSceneObject())->GetSceneObject().AddComponent<LayoutElement>()->preferredHeight = 20;
    Frames(1);
    // Spacing counts only between children: three items and two gaps make 68.
    EXPECT_EQ(column->Size().y, 3 * 20 + 2 * 4);
    // Switching a child off shrinks the column in the next update.
    column->GetTransform().GetChild(2)->GetSceneObject().SetActive(false);
    Frames(1);
    // The inactive child takes its gap with it as well as its height, so 68 becomes 44.
    EXPECT_EQ(column->Size().y, 2 * 20 + 4);
}

TEST_F(UiSystemTest, GridFillsCellsFromItsStartCorner)
{
    UIRect* grid = Box("Grid", 0, 0, 250, 400);
    auto* g = grid->GetSceneObject().AddComponent<GridLayoutGroup>();
    g->cellSize = {100, 50};
    g->spacing = {10, 10};
    g->startCorner = GridLayoutGroup::UPPER_RIGHT;
    for (int i = 0; i < 5; ++i)
        Box("Cell", 0, 0, 1, 1, &grid->GetSceneObject());
    Frames(1);
    auto cell = [&](int i) { return grid->GetTransform().GetChild(std::size_t(i))->GetSceneObject().GetComponent<UIRect>(); };
    // Two columns fit in 250; the first cell is top right, the third starts row two.
    EXPECT_EQ(cell(0)->WorldCorners()[1], Vector3(110, 400, 0));
    EXPECT_EQ(cell(1)->WorldCorners()[1], Vector3(0, 400, 0));
    EXPECT_EQ(cell(2)->WorldCorners()[1], Vector3(110, 340, 0));
    EXPECT_EQ(cell(4)->Size(), Vector2(100, 50));
}

TEST_F(UiSystemTest, ImagesBuildSimpleSlicedAndFilledMeshes)
{
    UIRect* r = Box("Img", 0, 0, 100, 100);
    auto* image = r->GetSceneObject().AddComponent<Image>();
    // Rebuilds the mesh on each call, so it always measures the current settings, then adds up
    // half the cross product of two sides of every triangle. The absolute value makes the winding
    // irrelevant, but triangles that overlap would count twice.
    auto area = [&] {
        image->UpdateGeometry();
        const UIMesh& m = image->Mesh();
        double a = 0;
        for (std::size_t i = 0; i + 2 < m.indices.size(); i += 3) {
            const Vector3 p = m.vertices[m.indices[i]].position, q = m.vertices[m.indices[i + 1]].position,
                          s = m.vertices[m.indices[i + 2]].position;
            a += std::fabs(double((q.x - p.x) * (s.y - p.y) - (s.x - p.x) * (q.y - p.y))) * 0.5;
        }
        return a;
    };
    EXPECT_NEAR(area(), 10000, 1e-3);
    image->SetImageType(Image::SLICED);
    image->border = {10, 10, 10, 10};
    EXPECT_NEAR(area(), 10000, 1e-3);
    // Three columns by three rows of patches, each with four vertices of its own, so 36 in all.
    // The area alone could not tell this from the simple mesh.
    EXPECT_EQ(image->Mesh().vertices.size(), 9u * 4u);

    image->SetImageType(Image::FILLED);
    // A radial amount of 0.125 is a 45 degree sector from the centre to a corner, a triangle with
    // legs of 50 and so an area of 1250. For 0.3 the sector ends between a corner and an axis, so
    // that row is only checked to exceed the 2500 of a full quarter.
    struct Case {
        int method;
        float amount;
        double area;
    } cases[] = {{Image::HORIZONTAL, 0.25f, 2500}, {Image::VERTICAL, 0.5f, 5000},   {Image::RADIAL360, 0.125f, 1250},
                 {Image::RADIAL360, 0.3f, 3000},   {Image::RADIAL360, 1.0f, 10000}, {Image::RADIAL90, 0.5f, 5000},
                 {Image::RADIAL180, 0.5f, 5000},  {Image::RADIAL360, 0.0f, 0}};
    for (const Case& c : cases) {
        image->SetFillMethod(c.method);
        image->SetFillAmount(c.amount);
        // The sector of a square from its centre is not proportional to the
        // angle between corners; these amounts end on a corner or an axis.
        if (c.method == Image::RADIAL360 && c.amount == 0.3f)
            EXPECT_GT(area(), 2500.0) << "radial 0.3";
        else
            EXPECT_NEAR(area(), c.area, 1e-2) << c.method << " " << c.amount;
    }
    // Radial fills start at their origin: a quarter clockwise from the top
    // covers the top-right quarter.
    image->SetFillMethod(Image::RADIAL360);
    image->SetFillOrigin(2);
    image->SetFillAmount(0.25f);
    image->UpdateGeometry();
    for (const UIVertex& v : image->Mesh().vertices)
        EXPECT_TRUE(v.position.x >= -1e-3f && v.position.y >= -1e-3f) << v.position.x << "," << v.position.y;
}

// A mesh effect that paints every vertex red.
struct RedEffect : BaseMeshEffect {
    void ModifyMesh(VertexHelper& vh) override
    {
        for (int i = 0; i < vh.CurrentVertCount(); ++i) {
            // This is a local copy, so the new colour reaches the mesh only through SetUIVertex.
            // The alpha stays at 255, which leaves the fade as the only thing that can make the
            // result transparent.
            UIVertex v = vh.GetUIVertex(i);
            v.color = {255, 0, 0, 255};
            vh.SetUIVertex(v, i);
        }
    }
};

TEST_F(UiSystemTest, GraphicsHandOverTrianglesAndMasksClipWhatIsHit)
{
    // Box counts from the parent's corner, so in the world the mask covers 100 to 300, Partly 250
    // to 350 on both axes, and Outside begins at x = 500. Partly therefore sticks out of the mask
    // and Outside never touches it.
    UIRect* mask = Box("Mask", 100, 100, 200, 200);
    mask->GetSceneObject().AddComponent<RectMask2D>();
    UIRect* partly = Box("Partly", 150, 150, 100, 100, &mask->GetSceneObject());
    partly->GetSceneObject().AddComponent<Image>();
    UIRect* outside = Box("Outside", 400, 0, 50, 50, &mask->GetSceneObject());
    outside->GetSceneObject().AddComponent<Image>();
    UIRect* top = Box("Top", 0, 0, 10, 10);
    auto* red = top->GetSceneObject().AddComponent<Image>();
    top->GetSceneObject().AddComponent<RedEffect>();
    Frames(1);

    Rect clip;
    ASSERT_TRUE(mask->GetSceneObject().GetComponent<RectMask2D>()->GetClipRect(clip));
    // The clip rectangle is in the mask's own space, so it starts at 0, 0 although the mask stands
    // at (100, 100).
    EXPECT_EQ(clip, (Rect{0, 0, 200, 200}));
    std::vector<RaycastResult> hits;
    EventSystem::RaycastAll({280, 280}, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].GameObject()->Name(), "Partly");
    EventSystem::RaycastAll({320, 320}, hits); // drawn there, but clipped away
    EXPECT_TRUE(hits.empty());
    // A graphic that lies wholly outside its mask has no place in the drawing order, shown by a
    // depth of -1.
    EXPECT_EQ(outside->GetSceneObject().GetComponent<Image>()->Depth(), -1);

    // The effect's colours reach the renderer, tinted by a fade.
    UIDrawList list;
    red->PopulateUIDraw(list);
    // The list holds plain triangles, so a simple image gives two of them with three vertices
    // each, none shared.
    ASSERT_EQ(list.Vertices().size(), 6u);
    for (const UIVertex& v : list.Vertices())
        EXPECT_EQ(v.color, Color32(255, 0, 0, 255));
    // With a duration of 0 the fade is complete at once. No frame runs before the list is filled
    // again, so the fade must be applied when the vertices are handed over.
    red->CrossFadeAlpha(0.0f, 0.0f, true);
    list.Clear();
    red->PopulateUIDraw(list);
    EXPECT_EQ(list.Vertices()[0].color, Color32(255, 0, 0, 0));
}

TEST_F(UiSystemTest, RaycastsHitTheTopmostGraphicAcrossCanvases)
{
    UIRect* back = Box("Back", 0, 0, 200, 200);
    back->GetSceneObject().AddComponent<Image>();
    UIRect* front = Box("Front", 50, 50, 100, 100);
    front->GetSceneObject().AddComponent<Image>();
    // Ghost is the last sibling and covers the same area as Back, so it would head the hits there
    // if it were still a raycast target.
    UIRect* ghost = Box("Ghost", 0, 0, 200, 200);
    ghost->GetSceneObject().AddComponent<Image>()->SetRaycastTarget(false);
    SceneObject* overlay = SceneObject::Create("Overlay");
    // Popup sits on a canvas of its own, whose higher sorting order puts it ahead of every graphic
    // on the first one.
    overlay->AddComponent<Canvas>()->sortingOrder = 5;
    Box("Popup", 140, 140, 40, 40, overlay)->GetSceneObject().AddComponent<Image>();
    Frames(1);

    std::vector<RaycastResult> hits;
    // Returns the names from the topmost hit down. The shared vector is replaced by each raycast,
    // so earlier hits do not leak into the next answer.
    auto names = [&](Vector2 p) {
        EventSystem::RaycastAll(p, hits);
        std::vector<std::string> n;
        for (auto& h : hits)
            n.push_back(h.GameObject()->Name());
        return n;
    };
    EXPECT_THAT(names({100, 100}), ElementsAre("Front", "Back"));
    EXPECT_THAT(names({145, 145}), ElementsAre("Popup", "Front", "Back"));
    EXPECT_THAT(names({10, 10}), ElementsAre("Back"));
    EXPECT_TRUE(names({300, 300}).empty());
    // Reordering siblings changes what is on top.
    front->GetTransform().SetAsFirstSibling();
    Frames(1);
    EXPECT_THAT(names({100, 100}), ElementsAre("Back", "Front"));
    // A graphic destroyed since the last update is not hit.
    DestroyImmediate(&back->GetSceneObject());
    // No frame runs between the destruction and this raycast, so the hit test itself has to cope
    // with a graphic that has gone since the last update.
    EXPECT_THAT(names({100, 100}), ElementsAre("Front"));
}

TEST_F(UiSystemTest, PointerEventsBubbleAndDragsStartPastTheThreshold)
{
    std::vector<std::string> log;
    UIRect* list = Box("List", 0, 0, 400, 400);
    // List has handlers but no graphic, so the pointer reaches it only by way of Label or Plain.
    // Clicker on Item handles presses and clicks but neither entering nor dragging, which is why
    // those entries in the log come from List.
    list->GetSceneObject().AddComponent<Recorder>()->log = &log;
    UIRect* item = Box("Item", 100, 100, 100, 100, &list->GetSceneObject());
    UIRect* label = Box("Label", 0, 0, 100, 100, &item->GetSceneObject());
    label->GetSceneObject().AddComponent<Image>();
    item->GetSceneObject().AddComponent<Clicker>()->log = &log;
    UIRect* plain = Box("Plain", 300, 300, 50, 50, &list->GetSceneObject());
    plain->GetSceneObject().AddComponent<Image>();
    Frames(1);

    // A tap on the item's label: the item, the nearest handler, takes the
    // press and the click; entering reaches every object on the path.
    Input::SetMousePosition({150, 150});
    Frames(1);
    Input::SetMouseButton(0, true);
    Frames(1);
    Input::SetMouseButton(0, false);
    Frames(1);
    EXPECT_THAT(log, ElementsAre("List:enter", "Item:down", "Item:up", "Item:click1"));
    log.clear();
    // A second tap soon after counts two, also when both halves come
    // between the same two frames.
    Input::SetMouseButton(0, true);
    Input::SetMouseButton(0, false);
    // Press and release are both set before this one frame, so the module has to work through them
    // as separate events; reading only the final button state would show no press.
    Frames(1);
    EXPECT_THAT(log, ElementsAre("Item:down", "Item:up", "Item:click2"));
    log.clear();

    // Moving 9 pixels is no drag; 10 is: the list drags, the item loses the
    // press and gets no click.
    Frames(20);
    Input::SetMouseButton(0, true);
    Frames(1);
    Input::SetMousePosition({159, 150});
    Frames(1);
    // The press was at x = 150, so 159 is still within the threshold and 160 in the next step
    // reaches it.
    EXPECT_THAT(log, ElementsAre("Item:down"));
    Input::SetMousePosition({160, 150});
    Frames(1);
    Input::SetMousePosition({320, 320}); // released over another object: a drop
    Frames(1);
    Input::SetMouseButton(0, false);
    Frames(1);
    // The drag begins on List, then Item gets its release, and the first drag event follows in the
    // same frame. The second comes from the move to (320, 320). On release the drop comes before
    // the end, and there is no click. Plain has no handler, so the drop goes up to List. The
    // pointer moved between two children of List, so List saw no exit.
    EXPECT_THAT(log, ElementsAre("Item:down", "List:begin", "Item:up", "List:drag", "List:drag", "List:drop", "List:end"));
    log.clear();

    // The wheel, and leaving everything.
    Input::AddScroll({0, -2});
    Frames(1);
    Input::SetMousePosition({700, 500});
    Frames(1);
    EXPECT_THAT(log, ElementsAre("List:scroll-2", "List:exit"));
}

TEST_F(UiSystemTest, ButtonsTintAndClickOnlyWhenInteractable)
{
    UIRect* r = Box("Ok", 0, 0, 100, 40);
    auto* image = r->GetSceneObject().AddComponent<Image>();
    auto* button = r->GetSceneObject().AddComponent<Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    Frames(1);
    Input::SetMousePosition({50, 20});
    Input::SetMouseButton(0, true);
    Frames(1);
    Frames(10); // the press tint fades in over 0.1 s
    // The tint shows in the renderer's colour.
    EXPECT_EQ(image->RendererColor(), button->colors.pressedColor);
    Input::SetMouseButton(0, false);
    Frames(1);
    EXPECT_EQ(clicks, 1);
    // The press also made the button the selected object.
    EXPECT_EQ(EventSystem::Current()->CurrentSelectedGameObject(), &r->GetSceneObject());

    button->SetInteractable(false);
    Frames(10);
    EXPECT_EQ(image->RendererColor(), button->colors.disabledColor);
    Input::SetMouseButton(0, true);
    Input::SetMouseButton(0, false);
    Frames(1);
    EXPECT_EQ(clicks, 1);
    // Secondary buttons never click.
    button->SetInteractable(true);
    // The pointer is still over the button and the button is interactable again, so only the
    // number of the mouse button can keep the count at 1.
    Input::SetMouseButton(1, true);
    Input::SetMouseButton(1, false);
    Frames(1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiSystemTest, SliderFollowsThePointerAndShowsItsValue)
{
    UIRect* r = Box("Slider", 100, 0, 200, 20);
    r->GetSceneObject().AddComponent<Image>();
    UIRect* fill = Box("Fill", 0, 0, 0, 0, &r->GetSceneObject());
    // The fill spans the full height and no width. Its sizeDelta is zero, so its extent is exactly
    // that of its anchors, and the slider shows a value by moving the right anchor.
    fill->SetAnchorMax({0, 1});
    auto* slider = r->GetSceneObject().AddComponent<Slider>();
    slider->fillRect = &fill->GetSceneObject();
    std::vector<float> values;
    slider->onValueChanged.AddListener([&](float v) { values.push_back(v); });
    Frames(1);
    Input::SetMousePosition({150, 10});
    Input::SetMouseButton(0, true);
    Frames(1);
    Input::SetMousePosition({250, 10});
    Frames(1);
    Input::SetMousePosition({900, 10});
    Frames(1);
    Input::SetMouseButton(0, false);
    Frames(1);
    // The slider runs from x = 100 to 300, so 150 gives 50 / 200 = 0.25 and 250 gives 0.75. At 900
    // the pointer is far outside, but the drag goes on and the value is held at 1. The release
    // reports no further value.
    EXPECT_THAT(values, ElementsAre(0.25f, 0.75f, 1.0f));
    EXPECT_EQ(fill->AnchorMax().x, 1.0f);
    // Navigation steps by a tenth.
    EventSystem::Current()->SetSelectedGameObject(&r->GetSceneObject());
    // The axis moves whatever object is selected, so the slider had to be selected first. One step
    // left from 1.0 gives 0.9.
    Input::SetAxis("Horizontal", -1);
    Frames(1);
    EXPECT_FLOAT_EQ(slider->Value(), 0.9f);
}

} // namespace
