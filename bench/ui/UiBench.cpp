// The UI's per-frame costs.
//
// A KWScrollRect flung through 100,000 entries for 600 frames against the
// same fling through 100 entries: the fling covers the same distance in both
// (well inside the shorter list), so the ratio shows what the list's length
// adds; recycling should make it nothing.
//
// A pointer raycast over 5,000 graphics against a plain loop of rectangle
// containment tests over the same screen rectangles.
//
// A layout rebuild of a 1,000-cell grid, as a figure.
#include "kwbench.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "ui/KWScrollRect.h"

#include <chrono>
#include <vector>

namespace {

using namespace Engine;

SceneObject* Canvas0()
{
    Log::SetConsoleEnabled(false);
    FrameLoop::Reset();
    Screen::SetResolution(1280, 720);
    SceneObject* canvas = SceneObject::Create("Canvas");
    canvas->AddComponent<Canvas>();
    Canvas::ForceUpdateCanvases();
    return canvas;
}

UIRect* Box(SceneObject* parent, float x, float y, float w, float h, Vector2 anchor = {0, 0}, Vector2 pivot = {0, 0})
{
    SceneObject* o = SceneObject::Create("Box");
    o->GetTransform().SetParent(&parent->GetTransform(), false);
    auto* r = o->AddComponent<UIRect>();
    r->SetAnchorMin(anchor);
    r->SetAnchorMax(anchor);
    r->SetPivot(pivot);
    r->SetSizeDelta({w, h});
    r->SetAnchoredPosition({x, y});
    return r;
}

void Fling(benchmark::State& state, int entries)
{
    SceneObject* canvas = Canvas0();
    UIRect* root = Box(canvas, 40, 60, 400, 600);
    UIRect* viewport = Box(&root->GetSceneObject(), 0, 0, 400, 600, {0, 0}, {0, 1});
    viewport->SetAnchoredPosition({0, 600});
    viewport->GetSceneObject().AddComponent<RectMask2D>();
    UIRect* content = Box(&viewport->GetSceneObject(), 0, 0, 400, 600, {0, 1}, {0, 1});
    UIRect* item = Box(&root->GetSceneObject(), 0, 0, 380, 60, {0, 1}, {0.5f, 0.5f});
    item->GetSceneObject().AddComponent<Image>();
    auto* scroll = root->GetSceneObject().AddComponent<KWFramework::KWScrollRect>();
    scroll->m_Content = &content->GetSceneObject();
    scroll->m_Viewport = &viewport->GetSceneObject();
    scroll->itemTemplate = &item->GetSceneObject();
    scroll->itemSpace = {0, 8};
    scroll->totalCount = entries;
    long binds = 0;
    scroll->changeCallback = [&binds](SceneObject*, int) { ++binds; };
    scroll->RefreshList();
    FrameLoop::Step(1.0 / 30);
    for (auto _ : state) {
        scroll->RefreshList(0);
        content->SetAnchoredPosition({0, 0});
        // About 3,400 pixels (50 lines) before it comes to rest, within the
        // 6,800 pixels of the shorter list.
        scroll->SetVelocity({0, 7000});
        for (int frame = 0; frame < 600; ++frame)
            FrameLoop::Step(1.0 / 30);
        benchmark::DoNotOptimize(binds);
    }
    state.counters["top"] = scroll->CurTopIndex();
    // Both lists come to rest at the same entry and place.
    const Vector2 at = content->AnchoredPosition();
    KwCheckClose(state, "ScrollRectFling600Frames100000vs100Entries", {double(scroll->CurTopIndex()), at.x, at.y}, 1e-5);
    FrameLoop::Reset();
}

void FlingLongList(benchmark::State& state) { Fling(state, 100'000); }
void FlingShortList(benchmark::State& state) { Fling(state, 100); }
KW_COMPARE("ScrollRectFling600Frames100000vs100Entries", FlingLongList, FlingShortList);

constexpr int GRAPHICS = 5'000;

// 100 columns by 50 rows of 12x14 graphics over the screen, one in four
// nested a level deeper, so the point below hits one of them.
std::vector<Rect> Graphics(SceneObject* canvas, std::vector<const Graphic*>* made = nullptr)
{
    std::vector<Rect> rects;
    SceneObject* group = nullptr;
    for (int i = 0; i < GRAPHICS; ++i) {
        const float x = float(i % 100) * 12.8f, y = float(i / 100) * 14.4f;
        SceneObject* parent = (i % 4 != 0 && group) ? group : canvas;
        // A nested graphic is placed from its group's corner.
        const Vector2 offset = parent == canvas ? Vector2(0.0f) : parent->GetComponent<UIRect>()->AnchoredPosition();
        UIRect* r = Box(parent, x - offset.x, y - offset.y, 12, 14);
        const Graphic* image = r->GetSceneObject().AddComponent<Image>();
        if (made)
            made->push_back(image);
        if (i % 4 == 0)
            group = &r->GetSceneObject();
        rects.push_back({x, y, 12, 14});
    }
    Canvas::ForceUpdateCanvases();
    return rects;
}

const Vector2 POINT{641.0f, 361.0f};

void RaycastProject(benchmark::State& state)
{
    SceneObject* canvas = Canvas0();
    std::vector<const Graphic*> graphics;
    Graphics(canvas, &graphics);
    std::vector<RaycastResult> hits;
    for (auto _ : state) {
        EventSystem::RaycastAll(POINT, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = double(hits.size());
    // Which graphics were hit, by their place in the list.
    std::vector<int> which;
    for (const RaycastResult& hit : hits)
        which.push_back(int(std::find(graphics.begin(), graphics.end(), hit.graphic.Get()) - graphics.begin()));
    std::sort(which.begin(), which.end());
    KwCheck(state, "PointerRaycast5000Graphics", KwChecksum(which.data(), which.size() * sizeof(int)));
    FrameLoop::Reset();
}

void RaycastBaseline(benchmark::State& state)
{
    SceneObject* canvas = Canvas0();
    const std::vector<Rect> rects = Graphics(canvas);
    std::vector<int> hits;
    for (auto _ : state) {
        hits.clear();
        for (int i = 0; i < int(rects.size()); ++i)
            if (rects[std::size_t(i)].Contains(POINT))
                hits.push_back(i);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = double(hits.size());
    KwCheck(state, "PointerRaycast5000Graphics", KwChecksum(hits.data(), hits.size() * sizeof(int)));
    FrameLoop::Reset();
}
KW_COMPARE("PointerRaycast5000Graphics", RaycastProject, RaycastBaseline);

void GridRebuild(benchmark::State& state)
{
    SceneObject* canvas = Canvas0();
    UIRect* grid = Box(canvas, 0, 0, 1280, 720);
    auto* g = grid->GetSceneObject().AddComponent<GridLayoutGroup>();
    g->cellSize = {30, 20};
    g->spacing = {2, 2};
    for (int i = 0; i < 1000; ++i)
        Box(&grid->GetSceneObject(), 0, 0, 1, 1)->GetSceneObject().AddComponent<Image>();
    double seconds = 0;
    long rounds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        LayoutRebuilder::ForceRebuildLayoutImmediate(*grid);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++rounds;
    }
    KwFigure(state, "layout_rebuild_grid_1000_cells", seconds / double(rounds) * 1e6, "us");
    FrameLoop::Reset();
}
static auto* const GRID = benchmark::RegisterBenchmark("LayoutRebuildGrid1000", GridRebuild)->Unit(benchmark::kMicrosecond);

} // namespace
