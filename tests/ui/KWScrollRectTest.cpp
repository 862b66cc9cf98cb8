// KWScrollRect: its geometry, its motion and its item pool.
#include "UiFixture.h"
#include "engine/core/Scalar.h"
#include "ui/KWScrollRect.h"

#include <gmock/gmock.h>

#include <cmath>
#include <map>
#include <vector>

using namespace Engine;
using namespace KWFramework;

namespace {

class ScrollTest : public UiFixture {
protected:
    struct List {
        KWScrollRect* scroll = nullptr;
        UIRect* viewport = nullptr;
        UIRect* content = nullptr;
        SceneObject* tmpl = nullptr;
        std::map<SceneObject*, int> bound; // item -> last 1-based index
        std::vector<int> binds;
        std::vector<int> creates;
    };

    // A list of items of itemSize in a viewport of view at (100, 100).
    List& Make(bool vertical, int itemNumber, int total, Vector2 view = {300, 200}, Vector2 itemSize = {100, 50},
               Vector2 space = {0, 0})
    {
        List& l = list;
        UIRect* root = Box("Scroll", 100, 100, view.x, view.y);
        l.viewport = Box("Viewport", 0, 0, 0, 0, &root->GetSceneObject());
        l.viewport->SetAnchorMax({1, 1});
        l.viewport->SetPivot({0, 1});
        l.viewport->SetAnchoredPosition({0, 0});
        l.viewport->GetSceneObject().AddComponent<Image>(); // what the pointer hits
        l.viewport->GetSceneObject().AddComponent<RectMask2D>();
        l.content = Box("Content", 0, 0, view.x, view.y, &l.viewport->GetSceneObject());
        l.content->SetAnchorMin({0, 1});
        l.content->SetAnchorMax({0, 1});
        l.content->SetPivot({0, 1});
        l.content->SetAnchoredPosition({0, 0});
        UIRect* item = Box("Item", 0, 0, itemSize.x, itemSize.y, &root->GetSceneObject());
        item->SetAnchorMin({0, 1});
        item->SetAnchorMax({0, 1});
        item->SetPivot({0.5f, 0.5f});
        l.tmpl = &item->GetSceneObject();
        l.scroll = root->GetSceneObject().AddComponent<KWScrollRect>();
        l.scroll->m_Content = &l.content->GetSceneObject();
        l.scroll->m_Viewport = &l.viewport->GetSceneObject();
        l.scroll->itemTemplate = l.tmpl;
        l.scroll->m_Vertical = vertical;
        l.scroll->m_Horizontal = !vertical;
        l.scroll->itemNumber = itemNumber;
        l.scroll->totalCount = total;
        l.scroll->itemSpace = space;
        l.scroll->createCallback = [&l](SceneObject*, int slot) { l.creates.push_back(slot); };
        l.scroll->changeCallback = [&l](SceneObject* go, int index) {
            l.bound[go] = index;
            l.binds.push_back(index);
        };
        return l;
    }

    // Every shown item sits where its bound index belongs.
    void ExpectWindowConsistent()
    {
        KWScrollRect& s = *list.scroll;
        for (int slot = 0; slot < s.ItemCount(); ++slot) {
            SceneObject* item = s.ItemAt(slot);
            if (!item || !item->ActiveSelf())
                continue;
            const int index = list.bound[item];
            EXPECT_GE(index, 1);
            EXPECT_LE(index, s.totalCount);
            EXPECT_EQ(item->GetTransform().LocalPosition(), s.getLocalPositionByIndex(index - 1)) << index;
            const int d = index - 1;
            EXPECT_GE(d, s.CurTopIndex());
            EXPECT_LT(d, s.CurTopIndex() + s.ItemCount());
            EXPECT_EQ(d % s.ItemCount(), slot);
        }
    }

    std::vector<int> Hidden() const
    {
        std::vector<int> hidden;
        for (int slot = 0; slot < list.scroll->ItemCount(); ++slot)
            if (!list.scroll->ItemAt(slot)->ActiveSelf())
                hidden.push_back(slot);
        return hidden;
    }

    List list;
};

TEST_F(ScrollTest, IndicesMapToItemCentresAndBack)
{
    // Three columns of 100x50 with gaps of 10 and 5 in a 330 wide view:
    // the columns are centred, 5 units in.
    auto& l = Make(true, 3, 30, {330, 200}, {100, 50}, {10, 5});
    l.scroll->padding.y = 4;
    l.scroll->RefreshList();
    EXPECT_FLOAT_EQ(l.scroll->padding.x, 5.0f);
    struct Case {
        int index;
        Vector3 centre;
    } cases[] = {{0, {55, -29, 0}}, {2, {275, -29, 0}}, {4, {165, -84, 0}}, {9, {55, -194, 0}}};
    for (const Case& c : cases) {
        EXPECT_EQ(l.scroll->getLocalPositionByIndex(c.index), c.centre) << c.index;
        EXPECT_EQ(l.scroll->getIndexByLocalPosition(c.centre.x, c.centre.y), c.index);
    }
    for (int i = 0; i < 30; ++i) {
        const Vector3 p = l.scroll->getLocalPositionByIndex(i);
        // Anywhere within the item's cell finds it.
        EXPECT_EQ(l.scroll->getIndexByLocalPosition(p.x + 45, p.y - 20), i) << i;
    }
    // Above the first line the line coordinate rounds away from zero.
    EXPECT_EQ(l.scroll->getIndexByLocalPosition(55, 10), -3);

    // A horizontal list swaps the roles: lines are columns.
    l.scroll->m_Vertical = false;
    EXPECT_EQ(l.scroll->getLocalPositionByIndex(4), Vector3(5 + 150 + 10, -4 - 75 - 5, 0));
    EXPECT_EQ(l.scroll->getIndexByLocalPosition(165, -84), 4);

    EXPECT_NEAR(KWScrollRect::RubberDelta(100, 200), (1 - 1 / 1.275f) * 200, 1e-4f);
    EXPECT_NEAR(KWScrollRect::RubberDelta(-100, 200), -(1 - 1 / 1.275f) * 200, 1e-4f);
}

TEST_F(ScrollTest, PoolIsMadeOnceAndHidesWhatIsPastTheEnd)
{
    // 150 high: 3 visible lines + 1 spare, 3 columns: 12 items for 10 entries.
    auto& l = Make(true, 3, 10, {300, 150}, {100, 50});
    l.scroll->RefreshList();
    EXPECT_TRUE(l.scroll->IsInit());
    EXPECT_EQ(l.scroll->ItemCount(), 12);
    EXPECT_FALSE(l.tmpl->ActiveSelf());
    EXPECT_EQ(l.scroll->ItemAt(0)->Name(), "Item1");
    EXPECT_EQ(l.scroll->ItemAt(11)->Name(), "Item12");
    EXPECT_EQ(l.creates, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(l.binds, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(Hidden(), (std::vector<int>{10, 11}));
    EXPECT_EQ(l.content->Size().y, 4 * 50);
    ExpectWindowConsistent();

    // More entries: the position stays and the new ones are bound.
    l.binds.clear();
    l.scroll->totalCount = 12;
    l.scroll->RefreshList();
    EXPECT_TRUE(Hidden().empty());
    EXPECT_EQ(l.binds.size(), 12u);
    // Fewer: the rest hides and the content shrinks.
    l.scroll->totalCount = 5;
    l.scroll->RefreshList();
    EXPECT_EQ(Hidden(), (std::vector<int>{5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(l.content->Size().y, 2 * 50);
    // The current top again: nothing moves, everything is bound again.
    l.binds.clear();
    const Vector3 at = l.content->LocalPosition();
    l.scroll->RefreshList(l.scroll->CurTopIndex());
    EXPECT_EQ(l.content->LocalPosition(), at);
    EXPECT_EQ(l.binds.size(), 5u);
    EXPECT_EQ(l.creates.size(), 12u); // never made again

    // None at all, or fewer than none: every item hidden, the content is
    // only its padding.
    for (int count : {0, -3}) {
        l.scroll->padding.y = 7;
        l.scroll->totalCount = count;
        l.scroll->RefreshList();
        EXPECT_EQ(int(Hidden().size()), 12);
        EXPECT_EQ(l.content->Size().y, 14);
    }
}

TEST_F(ScrollTest, RefreshListWithoutItsPartsIsRefused)
{
    auto& l = Make(true, 1, 10);
    l.scroll->itemTemplate = nullptr;
    l.scroll->RefreshList();
    EXPECT_FALSE(l.scroll->IsInit());
    EXPECT_TRUE(log->Contains(LogLevel::Error, "RefreshList needs itemTemplate, viewport and content (no itemTemplate)"));
    l.scroll->itemTemplate = l.tmpl;
    l.scroll->itemNumber = 0;
    l.scroll->RefreshList();
    EXPECT_FALSE(l.scroll->IsInit());
    // Without callbacks a list still lays itself out.
    l.scroll->itemNumber = 1;
    l.scroll->changeCallback = nullptr;
    l.scroll->createCallback = nullptr;
    l.scroll->RefreshList(3);
    EXPECT_TRUE(l.scroll->IsInit());
    EXPECT_EQ(l.scroll->CurTopIndex(), 3);
    EXPECT_FLOAT_EQ(l.content->LocalPosition().y, 150);
}

TEST_F(ScrollTest, FastDragsRecycleManyLinesAndTheTopNeverBindsBelowOne)
{
    auto& l = Make(true, 1, 100, {300, 200}, {100, 50});
    l.scroll->RefreshList();
    ASSERT_EQ(l.scroll->ItemCount(), 5);
    Frames(1);
    // The drag begins 11 pixels up, then jumps 160 in one event: the three
    // lines now wholly above the view are recycled at once.
    Input::SetMousePosition({250, 120});
    Input::SetMouseButton(0, true);
    Frames(1);
    Input::SetMousePosition({250, 131});
    Frames(1);
    EXPECT_EQ(l.scroll->CurTopIndex(), 0);
    l.binds.clear();
    Input::SetMousePosition({250, 291});
    Frames(1);
    EXPECT_EQ(l.scroll->CurTopIndex(), 3);
    EXPECT_EQ(l.binds, (std::vector<int>{6, 7, 8}));
    ExpectWindowConsistent();
    Input::SetMouseButton(0, false);
    Frames(1);
    ExpectWindowConsistent();
    Frames(250); // the fling runs out
    EXPECT_EQ(l.scroll->Velocity(), Vector2(0, 0));
    ExpectWindowConsistent();
    const int top = l.scroll->CurTopIndex();
    EXPECT_GT(top, 3);

    // Back to the top and beyond: elastic overscroll binds nothing below 1.
    l.scroll->RefreshList(0);
    Frames(1);
    l.binds.clear();
    Drag({250, 250}, {250, 120}, 4);
    Frames(60);
    for (int i : l.binds)
        EXPECT_GE(i, 1);
    EXPECT_EQ(l.scroll->CurTopIndex(), 0);
    EXPECT_NEAR(l.content->AnchoredPosition().y, 0, 0.5f); // sprung back
    ExpectWindowConsistent();

    // An item destroyed by a script leaves a hole that scrolling skips.
    DestroyImmediate(l.scroll->ItemAt(1));
    Drag({250, 120}, {250, 290}, 2);
    Frames(30);
    ExpectWindowConsistent();
}

TEST_F(ScrollTest, FreeMotionDeceleratesAndEdgesSpringBack)
{
    auto& l = Make(true, 1, 100);
    l.scroll->RefreshList();
    Frames(1);
    // Free motion: the velocity falls by the deceleration rate per second.
    l.scroll->SetVelocity({0, 1000});
    const float y0 = l.content->AnchoredPosition().y;
    Frames(1, 0.02);
    const float v1 = 1000 * std::pow(0.135f, 0.02f);
    EXPECT_NEAR(l.scroll->Velocity().y, v1, 1e-2f);
    EXPECT_NEAR(l.content->AnchoredPosition().y - y0, v1 * 0.02f, 1e-3f);
    l.scroll->StopMovement();

    // Pulled 100 past the top edge and let go: a critically damped return.
    l.content->SetAnchoredPosition({0, -100});
    Frames(1, 0.02);
    float speed = 0;
    const float expected = SmoothDamp(-100.0f, 0.0f, speed, 0.1f, INFINITY_F, 0.02f);
    EXPECT_NEAR(l.content->AnchoredPosition().y, expected, 1e-3f);
    EXPECT_NEAR(l.scroll->Velocity().y, speed, 1e-2f);
    Frames(50);
    EXPECT_NEAR(l.content->AnchoredPosition().y, 0, 0.01f);

    // A drag with a secondary button neither moves the list nor stops a fling.
    l.scroll->SetVelocity({0, 500});
    Drag({250, 150}, {250, 250}, 3, 1);
    EXPECT_GT(l.scroll->Velocity().y, 100);
}

TEST_F(ScrollTest, CentringSnapsExactlyAndStepsStopAtTheEnds)
{
    auto& l = Make(true, 1, 20, {300, 200}, {100, 50});
    std::vector<int> centred;
    l.scroll->onCenter = [&](int i) { centred.push_back(i); };
    l.scroll->centerOnChild = true;
    l.scroll->RefreshList();
    EXPECT_EQ(centred, (std::vector<int>{3})); // reported after every refresh
    // Between items, elastic: pulled onto the nearest, then set exactly.
    l.content->SetAnchoredPosition({0, 117});
    l.scroll->SetVelocity({0, 1});
    Frames(120);
    const float centreY = l.scroll->CenterY();
    const int index = l.scroll->getIndexByLocalPosition(l.scroll->CenterX(), centreY);
    EXPECT_FLOAT_EQ(centreY, l.scroll->getLocalPositionByIndex(index).y);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "index 4 pos.x 150 pos.y -225"));
    EXPECT_TRUE(log->Contains(LogLevel::Info, "centerX 150 centerY -22"));

    // Next and Previous step by one and stop at the ends.
    EXPECT_EQ(l.scroll->Next(), index + 2);
    Frames(120);
    EXPECT_EQ(l.scroll->Destination(), Vector2(0, 0)); // reached
    EXPECT_EQ(l.scroll->getIndexByLocalPosition(l.scroll->CenterX(), l.scroll->CenterY()), index + 1);
    // The last item at the centre (free of edges): Next stays on it.
    l.scroll->m_MovementType = int(KWScrollRect::MovementType::Unrestricted);
    l.content->SetAnchoredPosition({0, 19 * 50 + 25 - 100});
    EXPECT_EQ(l.scroll->Next(), 20);
    EXPECT_EQ(l.scroll->Destination(), Vector2(150, -975));
    l.content->SetAnchoredPosition({0, -75});
    EXPECT_EQ(l.scroll->Previous(), 1);
    l.scroll->m_MovementType = int(KWScrollRect::MovementType::Elastic);

    // Clamped: content at rest between items stays where it is.
    l.scroll->m_MovementType = int(KWScrollRect::MovementType::Clamped);
    l.scroll->m_Inertia = false;
    l.content->SetAnchoredPosition({0, 117});
    Frames(10);
    EXPECT_FLOAT_EQ(l.content->AnchoredPosition().y, 117);

    // Unrestricted: no edges, no centring, no reports.
    centred.clear();
    l.scroll->m_MovementType = int(KWScrollRect::MovementType::Unrestricted);
    l.scroll->m_Inertia = true;
    l.content->SetAnchoredPosition({0, -300});
    Frames(1);
    std::vector<RaycastResult> hits;
    EventSystem::RaycastAll({250, 150}, hits);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].GameObject()->Name(), "Viewport");
    Drag({250, 150}, {250, 120}, 3);
    Frames(30);
    EXPECT_TRUE(centred.empty());
    EXPECT_LT(l.content->AnchoredPosition().y, -300);
}

TEST_F(ScrollTest, ValueChangedIsRaisedOncePerMovingFrameOnly)
{
    auto& l = Make(true, 1, 100);
    int events = 0;
    l.scroll->m_OnValueChanged.AddListener([&](Vector2) { ++events; });
    l.scroll->RefreshList();
    Frames(5);
    events = 0;
    Frames(5);
    EXPECT_EQ(events, 0);
    l.scroll->SetVelocity({0, 800});
    Frames(10);
    EXPECT_EQ(events, 10);
    // Normalized position: 0 at the bottom of the content, 1 at its top.
    l.scroll->StopMovement();
    l.scroll->SetVerticalNormalizedPosition(1);
    EXPECT_NEAR(l.content->AnchoredPosition().y, 0, 1e-3f);
    l.scroll->SetVerticalNormalizedPosition(0);
    EXPECT_NEAR(l.content->AnchoredPosition().y, 100 * 50 - 200, 1e-2f);
    EXPECT_NEAR(l.scroll->VerticalNormalizedPosition(), 0, 1e-5f);
    // Content smaller than the view is 0 or 1.
    l.scroll->totalCount = 2;
    l.scroll->RefreshList(0);
    l.content->SetAnchoredPosition({0, 0});
    EXPECT_EQ(l.scroll->VerticalNormalizedPosition(), 0.0f);
    l.content->SetAnchoredPosition({0, -10});
    EXPECT_EQ(l.scroll->VerticalNormalizedPosition(), 1.0f);
}

} // namespace

// One event recycles exactly the lines that are wholly outside the view: a
// line whose edge still shows stays in place, or the list would show a gap.
TEST_F(ScrollTest, ARecycleMovesOnlyLinesWhollyOutOfView)
{
    // Items 50 long with 10 between them: stride 60, half an item 25.
    struct Case {
        bool vertical;
        int startTop;
        float d; // the first line's centre past the leading edge
        int top;
    } cases[] = {
        {true, 0, 35, 1},   // line 0 ends 10 above the view
        {true, 0, 72, 1},   // 1.2 strides: line 1 still shows 13 pixels
        {true, 0, 84, 1},   // 1.4 strides: line 1 still shows 1 pixel
        {true, 0, 86, 2},   // line 1 ends 1 above the view
        {true, 0, 200, 3},  // a fast jump
        {true, 10, -72, 9}, // the other way, to the head
        {true, 10, -84, 9},
        {true, 10, -86, 8},
        {false, 0, 72, 1},
        {false, 10, -72, 9},
    };
    for (const Case& c : cases) {
        list = {};
        auto& l = c.vertical ? Make(true, 1, 100, {300, 200}, {100, 50}, {0, 10})
                             : Make(false, 1, 100, {200, 300}, {50, 100}, {10, 0});
        l.scroll->RefreshList(c.startTop);
        ASSERT_EQ(l.scroll->CurTopIndex(), c.startTop);
        const float centre = float(c.startTop) * 60 + 25;
        Vector3 at = l.content->LocalPosition();
        if (c.vertical)
            at.y = centre + c.d;
        else
            at.x = -centre - c.d;
        l.content->SetLocalPosition(at);
        l.scroll->handleScrollRectValueChange({0, 0});
        EXPECT_EQ(l.scroll->CurTopIndex(), c.top) << "vertical " << c.vertical << " d " << c.d;
        ExpectWindowConsistent();
    }
}
