/*
 * Once per frame, before rendering, the hook set up here ticks the colour tweens and runs
 * PerformUpdate. That call fits the root canvases to their screen or camera viewport, empties the
 * layout queue, then the graphics queue, and last has the root canvases rebuild their raycast
 * tables. The order matters: layout works on final canvas sizes, graphics on finished layout, and
 * the tables on the resulting rectangles. Queues and the list of enabled canvases are statics
 * shared by the whole process, with no locking.
 */
#include "engine/ui/Canvas.h"

#include "engine/core/Log.h"
#include "engine/core/Matrix.h"
#include "engine/core/Vectors.h"
#include "engine/render/Camera.h"
#include "engine/render/CanvasRenderer.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

namespace Engine {

namespace detail {
void ReleaseLayoutRebuilders();
}

namespace {

// An ordered list of elements with a set beside it for quick membership tests. The set decides
// what is queued; items may also hold null holes left by Remove, so whoever walks it must check
// for null.
struct Queue {
    std::vector<ICanvasElement*> items;
    std::unordered_set<const ICanvasElement*> members;
    bool running = false;

    bool Add(ICanvasElement* e)
    {
        // Nothing can join while the queue is being walked, so a rebuild cannot queue itself again
        // without end. The caller learns of the refusal from the false result.
        if (running || !e || e->IsElementDestroyed())
            return false;
        // An element already queued keeps its first place and the call still returns true.
        if (members.insert(e).second)
            items.push_back(e);
        return true;
    }
    void Remove(ICanvasElement* e)
    {
        if (members.erase(e) == 0)
            return;
        // Left as a hole while a rebuild walks the queue.
        for (auto& item : items)
            if (item == e)
                item = nullptr;
    }
    void Clear()
    {
        items.clear();
        members.clear();
    }
};

// The two queues run at different times, so an element rebuilding its layout can still enter the
// graphics queue and be handled in the same update. A layout request made while graphics are
// rebuilt waits for the next update.
struct Registry {
    Queue layout, graphics;
    bool updating = false;
};

std::vector<Canvas*>& Canvases()
{
    static std::vector<Canvas*> canvases;
    return canvases;
}

void InstallHook();

Registry& R()
{
    static Registry registry;
    InstallHook();
    return registry;
}

// Reached both from R() and from Canvas::Awake, so the hook also exists when a canvas is there but
// no element was ever registered. The flag keeps it to one hook.
void InstallHook()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    FrameLoop::AddHook(FrameHook::BeforeRender, [] {
        // The tweens go first, so whatever they queue is rebuilt in this same frame.
        ColorTweenRunner::Tick();
        CanvasUpdateRegistry::PerformUpdate();
    });
}

// Depth in the transform tree: 0 for a root or an element without a transform, 1 for a root's
// child, and so on.
int ParentCount(const ICanvasElement* e)
{
    int n = 0;
    for (const Transform* t = e->ElementTransform(); t && t->Parent(); t = t->Parent())
        ++n;
    return n;
}

// Takes one step through the whole queue, so every element has had its turn at a step before any
// starts the next. Null and destroyed entries are tested again each time, because an earlier
// Rebuild may have removed or destroyed them.
void RunStep(Queue& q, CanvasUpdate step)
{
    for (std::size_t i = 0; i < q.items.size(); ++i) {
        ICanvasElement* e = q.items[i];
        if (!e || e->IsElementDestroyed())
            continue;
        // Caught per element: one that throws loses this step only, and the rest of the queue
        // still runs.
        try {
            e->Rebuild(step);
        } catch (const std::exception& ex) {
            Log::Errorf("A canvas element failed to rebuild: {}", ex.what());
        }
    }
}

// No rotation or shear in the xy plane: the bounds are the rectangle itself.
bool AxisAligned(const Matrix4x4& m) { return std::fabs(m[0][1]) < 1e-6f && std::fabs(m[1][0]) < 1e-6f; }

} // namespace

// CanvasUpdateRegistry

bool CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(ICanvasElement* element)
{
    return R().layout.Add(element);
}

bool CanvasUpdateRegistry::RegisterCanvasElementForGraphicRebuild(ICanvasElement* element)
{
    return R().graphics.Add(element);
}

void CanvasUpdateRegistry::UnRegisterCanvasElementForRebuild(ICanvasElement* element)
{
    R().layout.Remove(element);
    R().graphics.Remove(element);
}

bool CanvasUpdateRegistry::IsRebuildingLayout() { return R().layout.running; }
bool CanvasUpdateRegistry::IsRebuildingGraphics() { return R().graphics.running; }
bool CanvasUpdateRegistry::IsQueuedForLayout(const ICanvasElement* e) { return R().layout.members.count(e) > 0; }
bool CanvasUpdateRegistry::IsQueuedForGraphics(const ICanvasElement* e) { return R().graphics.members.count(e) > 0; }

void CanvasUpdateRegistry::PerformUpdate()
{
    Registry& r = R();
    // A call made from inside a rebuild returns at once instead of walking the queues a second
    // time.
    if (r.updating)
        return;
    r.updating = true;
    detail::ReleaseLayoutRebuilders();
    const auto roots = Canvas::RootCanvases();
    for (Canvas* c : roots)
        c->ApplyScreenSize();

    // Parents first, so a child's layout sees its parent's final size.
    auto& layout = r.layout;
    // After this, items and ordered have equal length, which the copy back by index below relies
    // on.
    std::erase_if(layout.items, [](ICanvasElement* e) { return !e || e->IsElementDestroyed(); });
    std::vector<std::pair<int, ICanvasElement*>> ordered;
    ordered.reserve(layout.items.size());
    for (auto* e : layout.items)
        ordered.push_back({ParentCount(e), e});
    // Stable, so elements of equal depth keep the order in which they were queued.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < ordered.size(); ++i)
        layout.items[i] = ordered[i].second;
    layout.running = true;
    for (auto step : {CanvasUpdate::Prelayout, CanvasUpdate::Layout, CanvasUpdate::PostLayout})
        RunStep(layout, step);
    for (auto* e : layout.items)
        if (e && !e->IsElementDestroyed())
            e->LayoutComplete();
    // Emptied while still marked as running, so that LayoutComplete cannot add an entry that would
    // then be lost here.
    layout.Clear();
    layout.running = false;

    auto& graphics = r.graphics;
    graphics.running = true;
    for (auto step : {CanvasUpdate::PreRender, CanvasUpdate::LatePreRender})
        RunStep(graphics, step);
    for (auto* e : graphics.items)
        if (e && !e->IsElementDestroyed())
            e->GraphicUpdateComplete();
    graphics.Clear();
    graphics.running = false;

    // Asked for afresh, since the rebuilds may have disabled, destroyed or added canvases since
    // roots was taken.
    for (Canvas* c : Canvas::RootCanvases())
        c->BuildLists();
    detail::ReleaseLayoutRebuilders();
    r.updating = false;
}

// Canvas

void Canvas::Declare(ComponentDeclaration<Canvas>& d)
{
    d.Field("sortingOrder", &Canvas::sortingOrder);
    d.Field("scaleFactor", &Canvas::scaleFactor);
    d.Field("renderMode", &Canvas::renderMode);
    d.Field("worldCamera", &Canvas::worldCamera);
    d.Field("planeDistance", &Canvas::planeDistance);
}

void Canvas::Awake()
{
    SceneObject& o = GetSceneObject();
    if (o.CompareTag(UNTAGGED))
        o.SetTag(CANVAS_TAG);
    InstallHook();
}

void Canvas::OnEnable() { Canvases().push_back(this); }

void Canvas::OnDisable()
{
    std::erase(Canvases(), this);
    m_Raycast.clear();
    m_RaycastRects.clear();
}

// Only active, enabled canvases above count, so disabling a parent canvas turns the nested one
// into a root.
bool Canvas::IsRootCanvas() const
{
    for (const Transform* t = GetTransform().Parent(); t; t = t->Parent())
        if (auto* c = t->GetSceneObject().GetComponent<Canvas>(); c && c->IsActiveAndEnabled())
            return false;
    return true;
}

std::vector<Canvas*> Canvas::RootCanvases()
{
    std::vector<Canvas*> roots;
    for (Canvas* c : Canvases())
        if (c->IsActiveAndEnabled() && c->IsRootCanvas())
            roots.push_back(c);
    // Canvases of equal sortingOrder stay in the order they were enabled.
    std::stable_sort(roots.begin(), roots.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return roots;
}

// Goes camera by camera in rising depth: first the world canvases that camera sees, then those
// bound to it. Canvases without a usable camera come last, with a null camera, and so lie on top.
// A world canvas appears once for each camera whose mask has its layer's bit; layer 5 needs bit
// value 32.
std::vector<Canvas::Drawn> Canvas::DrawOrder()
{
    const std::vector<Canvas*> roots = RootCanvases();
    std::vector<Camera*> cameras = Camera::AllCameras();
    std::stable_sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    std::vector<Drawn> drawn;
    for (Camera* camera : cameras) {
        for (Canvas* c : roots) {
            const int layer = c->GetSceneObject().Layer();
            if (c->IsWorldSpace() && layer >= 0 && layer < 32 && (std::uint32_t(camera->cullingMask) & (1u << layer)))
                drawn.push_back({c, camera});
        }
        for (Canvas* c : roots)
            if (c->RenderCamera() == camera)
                drawn.push_back({c, camera});
    }
    for (Canvas* c : roots)
        if (!c->IsWorldSpace() && !c->RenderCamera())
            drawn.push_back({c, nullptr});
    return drawn;
}

// Null unless the mode is ScreenSpaceCamera and the camera is active and enabled; such a canvas
// then falls back to the full screen here and in DrawOrder.
Camera* Canvas::RenderCamera() const
{
    if (renderMode != int(RenderMode::ScreenSpaceCamera))
        return nullptr;
    SceneObject* o = worldCamera.Get();
    Camera* camera = o ? o->GetComponent<Camera>() : nullptr;
    return camera && camera->IsActiveAndEnabled() ? camera : nullptr;
}

void Canvas::ApplyScreenSize()
{
    if (renderMode == int(RenderMode::WorldSpace))
        return;
    Vector2 screen{float(Screen::Width()), float(Screen::Height())};
    Vector2 corner{0.0f};
    if (const Camera* camera = RenderCamera()) {
        const PixelRect v = camera->PixelViewport();
        screen = {float(std::max(v.width, 1)), float(std::max(v.height, 1))};
        corner = {float(v.x), float(v.y)};
    }
    // An active scaler overwrites the canvas's own scaleFactor on every update.
    if (auto* scaler = GetComponent<CanvasScaler>(); scaler && scaler->IsActiveAndEnabled())
        scaleFactor = scaler->ScaleFor(screen);
    const float k = scaleFactor > 0 ? scaleFactor : 1.0f;
    UIRect* rect = GetComponent<UIRect>();
    if (!rect)
        rect = GetSceneObject().AddComponent<UIRect>();
    Transform& t = GetTransform();
    // Only a root canvas is placed: world units on it are screen pixels.
    if (t.Parent())
        return;
    if (rect->AnchorMin() != Vector2(0.5f) || rect->AnchorMax() != Vector2(0.5f)) {
        rect->SetAnchorMin(Vector2(0.5f));
        rect->SetAnchorMax(Vector2(0.5f));
    }
    if (rect->Pivot() != Vector2(0.5f))
        rect->SetPivot(Vector2(0.5f));
    // Size times scale gives back the pixels: a 1920x1080 screen with k = 2 gets a 960x540
    // rectangle scaled by 2, centred at (960, 540). Comparing first spares the setter calls while
    // the screen is unchanged.
    if (rect->SizeDelta() != screen / k)
        rect->SetSizeDelta(screen / k);
    t.SetLocalScale({k, k, k});
    t.SetLocalRotation(Quaternion(1, 0, 0, 0));
    t.SetLocalPosition({corner.x + screen.x * 0.5f, corner.y + screen.y * 0.5f, 0.0f});
}

// Rebuilds the two raycast lists, which run in parallel: entry i of one belongs to entry i of the
// other.
void Canvas::BuildLists()
{
    m_Raycast.clear();
    m_RaycastRects.clear();
    // The table is in screen pixels; a world canvas's in its own space.
    const Transform& t = GetTransform();
    const Matrix4x4 toTable = IsWorldSpace() ? Matrix4x4(1.0f) : t.LocalToWorldMatrix();
    int depth = 0;
    CanvasRenderer::Walk(*this, [&](const UIListedDrawable& d) {
        auto* g = dynamic_cast<Graphic*>(d.component);
        if (!g)
            return;
        // Stays -1 for a graphic that has no rectangle or is clipped away entirely. With three
        // graphics and the second clipped out, the depths are 0, -1 and 1.
        g->m_Depth = -1;
        const UIRect* rect = g->GetUIRect();
        if (!rect)
            return;
        const Matrix4x4 m = toTable * d.toCanvas;
        const Rect local = rect->GetRect();
        Rect bounds = UIBounds(m, local);
        if (d.clip) {
            const Rect clip = UIBounds(toTable, *d.clip);
            // Tested before the intersection is dereferenced below, which needs the two rectangles
            // to meet.
            if (!bounds.Overlaps(clip))
                return;
            bounds = *IntersectClip(clip, bounds);
        }
        // Counted before the raycast test, so graphics that take no raycasts use up a depth too.
        g->m_Depth = depth++;
        if (!g->RaycastTarget())
            return;
        UIRaycastEntry e;
        e.graphic = g;
        e.id = g->InstanceId();
        e.screenRect = bounds;
        e.axisAligned = AxisAligned(m);
        // The inverse is worked out only for rotated or sheared graphics, whose bounds are larger
        // than their true shape.
        if (!e.axisAligned)
            e.worldToLocal = Inverse(m);
        e.localRect = local;
        e.depth = g->m_Depth;
        m_Raycast.push_back(e);
        m_RaycastRects.push_back(bounds);
    });
}

// CanvasScaler

void CanvasScaler::Declare(ComponentDeclaration<CanvasScaler>& d)
{
    d.Field("uiScaleMode", &CanvasScaler::uiScaleMode);
    d.Field("scaleFactor", &CanvasScaler::scaleFactor);
    d.Field("referenceResolution", &CanvasScaler::referenceResolution);
    d.Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
}

float CanvasScaler::ScaleFor(Vector2 screen) const
{
    if (uiScaleMode != SCALE_WITH_SCREEN_SIZE)
        return scaleFactor > 0 ? scaleFactor : 1.0f;
    // Keeps zero and negative sizes out of the divisions and logarithms below.
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0)
        return 1.0f;
    // Blending in log space: a screen twice as wide and half as high as the
    // reference scales by 1 at a match of 0.5, not by 1.25.
    const float w = std::log2(screen.x / referenceResolution.x);
    const float h = std::log2(screen.y / referenceResolution.y);
    // A match of 0 follows the width, 1 the height. For a 1920x1080 reference on a 3840x1080
    // screen, w = 1 and h = 0, giving a scale of 2 at match 0, 1 at match 1 and about 1.41 at 0.5.
    return std::pow(2.0f, LerpUnclamped(w, h, Clamp01(matchWidthOrHeight)));
}

} // namespace Engine
