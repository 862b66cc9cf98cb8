#include "engine/ui/Canvas.h"

#include "engine/core/Log.h"
#include "engine/core/Matrix.h"
#include "engine/core/Vectors.h"
#include "engine/render/Camera.h"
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

struct Queue {
    std::vector<ICanvasElement*> items;
    std::unordered_set<const ICanvasElement*> members;
    bool running = false;

    bool Add(ICanvasElement* e)
    {
        if (running || !e || e->IsElementDestroyed())
            return false;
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

void InstallHook()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    FrameLoop::AddHook(FrameHook::BeforeRender, [] {
        ColorTweenRunner::Tick();
        CanvasUpdateRegistry::PerformUpdate();
    });
}

int ParentCount(const ICanvasElement* e)
{
    int n = 0;
    for (const Transform* t = e->ElementTransform(); t && t->Parent(); t = t->Parent())
        ++n;
    return n;
}

void RunStep(Queue& q, CanvasUpdate step)
{
    for (std::size_t i = 0; i < q.items.size(); ++i) {
        ICanvasElement* e = q.items[i];
        if (!e || e->IsElementDestroyed())
            continue;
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

// The raycast table's walk, with a stack of its own: a UI nests as deep as
// it likes.
struct CanvasListBuilder {
    std::vector<UIRaycastEntry>& raycast;
    std::vector<Rect>& rects;
    int depth = 0;

    struct Step {
        const Transform* transform;
        Matrix4x4 parent;
        std::optional<Rect> clip;
    };

    // From the root, whose own matrix into the table's space is rootMatrix.
    void Walk(const Transform& root, const Matrix4x4& rootMatrix)
    {
        static std::vector<Step> stack;
        stack.clear();
        stack.push_back({&root, rootMatrix, std::nullopt});
        while (!stack.empty()) {
            const Step step = stack.back();
            stack.pop_back();
            const Transform& t = *step.transform;
            const SceneObject& o = t.GetSceneObject();
            if (!o.ActiveInHierarchy())
                continue;
            const Matrix4x4 m =
                &t == &root ? step.parent : step.parent * TRS(t.LocalPosition(), t.LocalRotation(), t.LocalScale());
            std::optional<Rect> clip = step.clip;
            const UIRect* rect = o.GetComponent<UIRect>();
            for (std::size_t i = 0; i < o.ComponentCount(); ++i) {
                Component* c = o.GetComponentAt(i);
                auto* region = dynamic_cast<UIClipRegion*>(c);
                Rect local;
                if (region && c->IsActiveAndEnabled() && region->GetClipRect(local))
                    clip = IntersectClip(clip, UIBounds(m, local));
            }
            for (std::size_t i = 0; i < o.ComponentCount(); ++i)
                Visit(dynamic_cast<Graphic*>(o.GetComponentAt(i)), rect, m, clip);
            for (std::size_t i = t.ChildCount(); i-- > 0;)
                stack.push_back({t.GetChild(i), m, clip});
        }
    }

    void Visit(Graphic* g, const UIRect* rect, const Matrix4x4& m, const std::optional<Rect>& clip)
    {
        if (!g || !g->IsActiveAndEnabled())
            return;
        g->BeforeDraw();
        if (g->m_VertsDirty)
            g->UpdateGeometry();
        g->m_Depth = -1;
        if (!rect)
            return;
        const Rect local = rect->GetRect();
        Rect bounds = UIBounds(m, local);
        if (clip) {
            if (!bounds.Overlaps(*clip))
                return;
            bounds = *IntersectClip(clip, bounds);
        }
        g->m_Depth = depth++;
        if (g->RaycastTarget()) {
            UIRaycastEntry e;
            e.graphic = g;
            e.id = g->InstanceId();
            e.screenRect = bounds;
            e.axisAligned = AxisAligned(m);
            if (!e.axisAligned)
                e.worldToLocal = Inverse(m);
            e.localRect = local;
            e.depth = g->m_Depth;
            raycast.push_back(e);
            rects.push_back(bounds);
        }
    }
};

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
    if (r.updating)
        return;
    r.updating = true;
    detail::ReleaseLayoutRebuilders();
    const auto roots = Canvas::RootCanvases();
    for (Canvas* c : roots)
        c->ApplyScreenSize();

    // Parents first, so a child's layout sees its parent's final size.
    auto& layout = r.layout;
    std::erase_if(layout.items, [](ICanvasElement* e) { return !e || e->IsElementDestroyed(); });
    std::vector<std::pair<int, ICanvasElement*>> ordered;
    ordered.reserve(layout.items.size());
    for (auto* e : layout.items)
        ordered.push_back({ParentCount(e), e});
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < ordered.size(); ++i)
        layout.items[i] = ordered[i].second;
    layout.running = true;
    for (auto step : {CanvasUpdate::Prelayout, CanvasUpdate::Layout, CanvasUpdate::PostLayout})
        RunStep(layout, step);
    for (auto* e : layout.items)
        if (e && !e->IsElementDestroyed())
            e->LayoutComplete();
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
    std::stable_sort(roots.begin(), roots.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return roots;
}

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
    if (rect->SizeDelta() != screen / k)
        rect->SetSizeDelta(screen / k);
    t.SetLocalScale({k, k, k});
    t.SetLocalRotation(Quaternion(1, 0, 0, 0));
    t.SetLocalPosition({corner.x + screen.x * 0.5f, corner.y + screen.y * 0.5f, 0.0f});
}

void Canvas::BuildLists()
{
    m_Raycast.clear();
    m_RaycastRects.clear();
    // Screen pixels; a world canvas's own space.
    const Transform& t = GetTransform();
    CanvasListBuilder b{m_Raycast, m_RaycastRects};
    b.Walk(t, IsWorldSpace() ? Matrix4x4(1.0f) : t.LocalToWorldMatrix());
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
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screen.x <= 0 || screen.y <= 0)
        return 1.0f;
    // Blending in log space: a screen twice as wide and half as high as the
    // reference scales by 1 at a match of 0.5, not by 1.25.
    const float w = std::log2(screen.x / referenceResolution.x);
    const float h = std::log2(screen.y / referenceResolution.y);
    return std::pow(2.0f, LerpUnclamped(w, h, Clamp01(matchWidthOrHeight)));
}

} // namespace Engine
