#include "engine/render/CanvasRenderer.h"

#include "engine/core/Matrix.h"
#include "engine/render/Material.h"
#include "engine/render/UIDraw.h"
#include "engine/render/detail/Draw.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <typeinfo>

namespace Engine {

namespace {

// One draw: its vertices are all[first, first + count).
struct Batch {
    UIDrawState state;
    std::optional<Rect> clip;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

int g_LastBatches = 0;
bool g_LastKept = false;

bool Overlap(const Rect& a, const Rect& b)
{
    return a.xMin() < b.xMax() && b.xMin() < a.xMax() && a.yMin() < b.yMax() && b.yMin() < a.yMax();
}

std::optional<Rect> Intersect(const std::optional<Rect>& a, const Rect& b)
{
    if (!a)
        return b;
    const float x0 = std::max(a->xMin(), b.xMin()), y0 = std::max(a->yMin(), b.yMin());
    const float x1 = std::min(a->xMax(), b.xMax()), y1 = std::min(a->yMax(), b.yMax());
    return Rect::MinMax(x0, y0, std::max(x0, x1), std::max(y0, y1));
}

// Which components draw or clip, by their type: the canvas asks every
// component of its tree every frame, and a cross-cast is the slowest cast
// there is (a failed one most of all), so each type is asked once. An
// interface lies at the same distance from the component in every object of
// one most-derived type, so that distance is kept and stands in for the
// cast.
struct Roles {
    const std::type_info* type;
    bool drawable, clips;
    std::ptrdiff_t drawableAt, clipsAt;
};

std::ptrdiff_t Distance(const void* from, const void* to)
{
    return to ? reinterpret_cast<const char*>(to) - reinterpret_cast<const char*>(from) : 0;
}

const Roles& RolesOf(Component* c)
{
    static std::vector<Roles> known;
    const std::type_info* type = &typeid(*c);
    for (const Roles& r : known)
        if (r.type == type)
            return r;
    auto* drawable = dynamic_cast<UIDrawable*>(c);
    auto* region = dynamic_cast<UIClipRegion*>(c);
    known.push_back({type, drawable != nullptr, region != nullptr, Distance(c, drawable), Distance(c, region)});
    return known.back();
}

template <typename Interface>
Interface* At(Component* c, bool is, std::ptrdiff_t distance)
{
    return is ? reinterpret_cast<Interface*>(reinterpret_cast<char*>(c) + distance) : nullptr;
}

UIDrawable* AsDrawable(Component* c, const Roles& r) { return At<UIDrawable>(c, r.drawable, r.drawableAt); }
UIClipRegion* AsClipRegion(Component* c, const Roles& r) { return At<UIClipRegion>(c, r.clips, r.clipsAt); }

// What a canvas's triangles are made from, as one list of words: the
// canvas's world matrix and its inverse; for every object of the tree in
// canvas order whether it is active, its local position, rotation and scale
// and its number of children; then for each drawable and clip region, in
// canvas order, the component with its draw version or clip rectangle. Equal
// keys draw equal batches, so a canvas whose key is as it was draws what it
// kept (the materials' own values are still read at every draw). Asking the
// drawables for their versions also brings their meshes up to date, as
// asking for their triangles would.
class Key {
public:
    void Clear() { m_Words.clear(); }
    void Word(std::uint32_t w) { m_Words.push_back(w); }
    void Wide(std::uint64_t w)
    {
        Word(std::uint32_t(w));
        Word(std::uint32_t(w >> 32));
    }
    void Pointer(const void* p) { Wide(std::uint64_t(std::uintptr_t(p))); }
    void Floats(const float* f, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            Word(std::bit_cast<std::uint32_t>(f[i]));
    }
    void Matrix(const Matrix4x4& m) { Floats(&m[0][0], 16); }
    void Append(const Key& other) { m_Words.insert(m_Words.end(), other.m_Words.begin(), other.m_Words.end()); }
    friend bool operator==(const Key&, const Key&) = default;
    void Swap(Key& other) { m_Words.swap(other.m_Words); }

private:
    std::vector<std::uint32_t> m_Words;
};

// An enabled drawable or clip region of the tree (or both in one).
struct Member {
    const Component* component;
    UIDrawable* drawable;
    UIClipRegion* region;
};

// The object's words of the key; false for an inactive one, whose subtree
// has no words.
bool ObjectWords(const SceneObject& object, Key& key)
{
    key.Pointer(&object);
    if (!object.ActiveInHierarchy()) {
        key.Word(0);
        return false;
    }
    const Transform& t = object.GetTransform();
    const Vector3 p = t.LocalPosition(), s = t.LocalScale();
    const Quaternion r = t.LocalRotation();
    const float local[10] = {p.x, p.y, p.z, r.w, r.x, r.y, r.z, s.x, s.y, s.z};
    key.Word(1);
    key.Floats(local, 10);
    return true;
}

// A member's words: the version a drawable had when it was asked, the clip
// rectangle a region gave.
void MemberWords(const Member& m, std::uint64_t version, bool clips, const Rect& local, Key& key)
{
    key.Pointer(m.component);
    if (m.drawable)
        key.Wide(version);
    if (m.region) {
        key.Word(clips);
        if (clips) {
            const float area[4] = {local.x, local.y, local.width, local.height};
            key.Floats(area, 4);
        }
    }
}

// The tree's words of the key; with members, also lists the drawables and
// clip regions in canvas order.
void TreeKey(const SceneObject& object, Key& key, std::vector<Member>* members)
{
    if (!ObjectWords(object, key))
        return;
    if (members)
        for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
            Component* c = object.GetComponentAt(i);
            if (!c || c->IsDestroyed() || !c->IsActiveAndEnabled())
                continue;
            const Roles& roles = RolesOf(c);
            if (roles.drawable || roles.clips)
                members->push_back({c, AsDrawable(c, roles), AsClipRegion(c, roles)});
        }
    const Transform& t = object.GetTransform();
    const std::size_t children = t.ChildCount();
    key.Word(std::uint32_t(children));
    for (std::size_t i = 0; i < children; ++i)
        TreeKey(t.GetChild(i)->GetSceneObject(), key, members);
}

void MembersKey(const std::vector<Member>& members, Key& key)
{
    for (const Member& m : members) {
        const std::uint64_t version = m.drawable ? m.drawable->PrepareUIDraw() : 0;
        Rect local;
        const bool clips = m.region && m.region->GetClipRect(local);
        MemberWords(m, version, clips, local, key);
    }
}

// Asks every drawable for its triangles, and makes the key on the way (the
// tree's words into key, the members' into tail), each drawable's version
// taken as it is asked.
struct Collector {
    UIDrawList& list;
    Key& key;
    Key& tail;
    std::vector<Member>& members;

    void Visit(const SceneObject& object, const Matrix4x4& canvasFromWorld, std::optional<Rect> clip)
    {
        if (!ObjectWords(object, key))
            return;
        const Matrix4x4 toCanvas = canvasFromWorld * object.GetTransform().LocalToWorldMatrix();
        std::optional<Rect> childClip = clip;
        for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
            Component* c = object.GetComponentAt(i);
            if (!c || c->IsDestroyed() || !c->IsActiveAndEnabled())
                continue;
            const Roles& roles = RolesOf(c);
            if (!roles.drawable && !roles.clips)
                continue;
            const Member m{c, AsDrawable(c, roles), AsClipRegion(c, roles)};
            members.push_back(m);
            std::uint64_t version = 0;
            if (m.drawable) {
                version = m.drawable->PrepareUIDraw();
                list.SetTransform(toCanvas);
                list.SetClip(clip);
                m.drawable->PopulateUIDraw(list);
            }
            // A region clips what lies below it, not its own graphic.
            Rect local;
            const bool clips = m.region && m.region->GetClipRect(local);
            if (clips) {
                float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
                for (Vector2 corner : {local.Position(), Vector2(local.xMax(), local.yMin()),
                                       Vector2(local.xMin(), local.yMax()), Vector2(local.xMax(), local.yMax())}) {
                    const Vector4 p = toCanvas * Vector4(corner, 0.0f, 1.0f);
                    x0 = std::min(x0, p.x);
                    y0 = std::min(y0, p.y);
                    x1 = std::max(x1, p.x);
                    y1 = std::max(y1, p.y);
                }
                childClip = Intersect(childClip, Rect::MinMax(x0, y0, x1, y1));
            }
            MemberWords(m, version, clips, local, tail);
        }
        const Transform& t = object.GetTransform();
        const std::size_t children = t.ChildCount();
        key.Word(std::uint32_t(children));
        // A nested canvas draws as part of this one, in its place.
        for (std::size_t i = 0; i < children; ++i)
            Visit(t.GetChild(i)->GetSceneObject(), canvasFromWorld, childClip);
    }
};

// Batching. Each run gets a depth: one more than the deepest earlier run of
// another state (material, texture, clip) that it overlaps, or as deep as an
// overlapped earlier run of its own state. Runs of one depth never overlap
// runs of another state at that depth, so drawing by depth, and within a
// depth by state, keeps every overlap in canvas order while runs of a state
// that lie apart, however they interleave, share one draw.
//
// Overlaps are found through a grid of cells over the runs' bounds, so a
// run is tested only against the earlier runs that share a cell with it,
// latest first, until none left in the cell could make it deeper (a stack
// of overlapping runs costs one test each).
struct Depths {
    std::vector<std::vector<std::uint32_t>> cells;
    std::vector<int> deepest; // per cell, the deepest run in it
    std::vector<std::uint32_t> seen; // the run that last tested each run
    int columns = 1, rows = 1;
    float x0 = 0, y0 = 0, cellW = 1, cellH = 1;

    void Cells(const Rect& r, int& c0, int& r0, int& c1, int& r1) const
    {
        auto clampTo = [](float v, int n) { return std::clamp(int(std::floor(v)), 0, n - 1); };
        c0 = clampTo((r.xMin() - x0) / cellW, columns);
        c1 = clampTo((r.xMax() - x0) / cellW, columns);
        r0 = clampTo((r.yMin() - y0) / cellH, rows);
        r1 = clampTo((r.yMax() - y0) / cellH, rows);
    }
};

bool SameBatch(const UIDrawList::Run& a, const UIDrawList::Run& b) { return a.state == b.state && a.clip == b.clip; }

void Merge(const UIDrawList& list, std::vector<Batch>& batches, std::vector<UIVertex>& all)
{
    static Depths grid;
    static std::vector<const UIDrawList::Run*> runs;
    static std::vector<int> depth;
    static std::vector<std::uint32_t> order;
    static std::vector<std::uint32_t> batchOf;
    batches.clear();
    all.clear();
    runs.clear();
    for (const auto& run : list.Runs())
        if (run.count)
            runs.push_back(&run);
    if (runs.empty())
        return;

    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto* run : runs) {
        x0 = std::min(x0, run->bounds.xMin());
        y0 = std::min(y0, run->bounds.yMin());
        x1 = std::max(x1, run->bounds.xMax());
        y1 = std::max(y1, run->bounds.yMax());
    }
    // About two runs to a cell, at most 64 cells a side.
    const int side = std::clamp(int(std::sqrt(double(runs.size()) / 2.0)), 1, 64);
    grid.columns = grid.rows = side;
    grid.x0 = x0;
    grid.y0 = y0;
    grid.cellW = std::max((x1 - x0) / float(side), 1e-3f);
    grid.cellH = std::max((y1 - y0) / float(side), 1e-3f);
    grid.cells.resize(std::size_t(side) * std::size_t(side));
    for (auto& cell : grid.cells)
        cell.clear();
    grid.deepest.assign(grid.cells.size(), 0);
    grid.seen.assign(runs.size(), ~0u);
    depth.assign(runs.size(), 0);

    for (std::uint32_t i = 0; i < runs.size(); ++i) {
        const UIDrawList::Run& run = *runs[i];
        int c0, r0, c1, r1;
        grid.Cells(run.bounds, c0, r0, c1, r1);
        int d = 0;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const std::size_t cell = std::size_t(r * side + c);
                const auto& in = grid.cells[cell];
                for (auto j = in.rbegin(); j != in.rend() && d <= grid.deepest[cell]; ++j) {
                    if (grid.seen[*j] == i)
                        continue;
                    grid.seen[*j] = i;
                    if (Overlap(runs[*j]->bounds, run.bounds))
                        d = std::max(d, depth[*j] + (SameBatch(*runs[*j], run) ? 0 : 1));
                }
            }
        depth[i] = d;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const std::size_t cell = std::size_t(r * side + c);
                grid.cells[cell].push_back(i);
                grid.deepest[cell] = std::max(grid.deepest[cell], d);
            }
    }

    // By depth; within a depth, each state's runs in canvas order, the
    // states in the order they first appear.
    order.resize(runs.size());
    for (std::uint32_t i = 0; i < runs.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [](std::uint32_t a, std::uint32_t b) { return depth[a] < depth[b]; });
    // Each run's batch, and each batch's size, first; then every run's
    // vertices straight to their batch's place in the one vertex list.
    batchOf.resize(runs.size());
    std::size_t depthStart = 0;
    int currentDepth = -1;
    for (std::uint32_t i : order) {
        const UIDrawList::Run& run = *runs[i];
        if (depth[i] != currentDepth) {
            currentDepth = depth[i];
            depthStart = batches.size();
        }
        std::size_t target = batches.size();
        for (std::size_t b = depthStart; b < batches.size(); ++b)
            if (batches[b].state == run.state && batches[b].clip == run.clip) {
                target = b;
                break;
            }
        if (target == batches.size())
            batches.push_back({run.state, run.clip, 0, 0});
        batches[target].count += run.count;
        batchOf[i] = std::uint32_t(target);
    }
    std::uint32_t next = 0;
    for (Batch& b : batches) {
        b.first = next;
        next += b.count;
        b.count = 0;
    }
    all.resize(next);
    const auto& vertices = list.Vertices();
    for (std::uint32_t i : order) {
        const UIDrawList::Run& run = *runs[i];
        Batch& b = batches[batchOf[i]];
        std::copy_n(vertices.begin() + run.first, run.count, all.begin() + b.first + b.count);
        b.count += run.count;
    }
}

Material& DefaultUIMaterial()
{
    static Material material(Shader::Find("UI/Default"));
    return material;
}

// A canvas's batches and their vertices on the device, as of the key they
// were made from, and its drawables and clip regions as of the member count
// when they were listed.
struct Kept {
    ObjectId canvas = NO_OBJECT;
    Key key;
    std::vector<Batch> batches;
    BufferHandle buffer;
    std::uint64_t generation = 0;
    std::vector<Member> members;
    std::uint64_t memberCount = 0;
    // The last draw collected anew and found a change: a canvas that
    // changes every frame is collected without a key check first.
    bool changing = false;
};

// The canvas's entry; entries of canvases that are gone leave, with their
// buffers (unless the device they were made on is gone too).
Kept& KeptFor(const Canvas& canvas)
{
    static std::vector<Kept> kept;
    const ObjectId id = canvas.InstanceId();
    std::erase_if(kept, [id](const Kept& k) {
        if (k.canvas == id || Object::Find(k.canvas))
            return false;
        if (k.buffer && k.generation == GraphicsDevice::Generation())
            GraphicsDevice::Current().DestroyBuffer(k.buffer);
        return true;
    });
    for (Kept& k : kept)
        if (k.canvas == id)
            return k;
    kept.emplace_back().canvas = id;
    return kept.back();
}

} // namespace

int CanvasRenderer::LastBatchCount() { return g_LastBatches; }
bool CanvasRenderer::LastDrawKept() { return g_LastKept; }

void CanvasRenderer::Draw(const Canvas& canvas, TargetHandle target, PixelRect viewport)
{
    static UIDrawList list;
    static std::vector<UIVertex> all;
    static Key key, tail;
    static std::vector<Member> members;
    static const VertexLayout layout = [] {
        VertexLayout l;
        l.Set(VertexAttribute::Position, 0, sizeof(UIVertex));
        l.Set(VertexAttribute::TexCoord0, offsetof(UIVertex, uv), sizeof(UIVertex));
        l.Set(VertexAttribute::Color, offsetof(UIVertex, color), sizeof(UIVertex));
        return l;
    }();

    g_LastBatches = 0;
    g_LastKept = false;
    if (!canvas.IsAttached() || viewport.width <= 0 || viewport.height <= 0)
        return;
    GraphicsDevice& device = GraphicsDevice::Current();
    Kept& kept = KeptFor(canvas);
    const Matrix4x4 canvasToWorld = canvas.GetTransform().LocalToWorldMatrix();
    const Matrix4x4 canvasFromWorld = Inverse(canvasToWorld);
    const bool onDevice = kept.buffer && kept.generation == GraphicsDevice::Generation();
    const std::uint64_t memberCount = UIDrawMembers::Count();
    auto begin = [&] {
        key.Clear();
        key.Matrix(canvasToWorld);
        key.Matrix(canvasFromWorld);
        members.clear();
    };
    if (onDevice && !kept.changing) {
        // With the member count as it was, the kept list is still the
        // tree's (unless the tree itself changed, which its words show) and
        // its components are alive.
        const bool listed = kept.memberCount == memberCount;
        begin();
        TreeKey(canvas.GetSceneObject(), key, listed ? nullptr : &members);
        if (!listed) {
            kept.members.swap(members);
            kept.memberCount = memberCount;
        }
        MembersKey(kept.members, key);
        g_LastKept = key == kept.key;
    }
    if (!g_LastKept) {
        begin();
        tail.Clear();
        list.Clear();
        Collector{list, key, tail, members}.Visit(canvas.GetSceneObject(), canvasFromWorld, std::nullopt);
        key.Append(tail);
        const bool same = onDevice && key == kept.key;
        if (!same) {
            Merge(list, kept.batches, all);
            if (!onDevice) {
                kept.buffer = device.CreateBuffer(false, all.size() * sizeof(UIVertex), all.data(), true);
                kept.generation = GraphicsDevice::Generation();
            } else {
                device.UpdateBuffer(kept.buffer, all.size() * sizeof(UIVertex), all.data());
            }
        }
        kept.changing = !same;
        kept.key.Swap(key);
        kept.members.swap(members);
        kept.memberCount = memberCount;
    }
    const std::vector<Batch>& batches = kept.batches;
    if (batches.empty())
        return;
    const BufferHandle buffer = kept.buffer;

    device.BeginTarget(target, viewport, {});

    const float scale = canvas.scaleFactor > 0.0f ? canvas.scaleFactor : 1.0f;
    detail::FrameUniforms frame;
    frame.projection = Matrix4x4(1.0f);
    frame.projection[0][0] = 2.0f * scale / float(viewport.width);
    frame.projection[1][1] = 2.0f * scale / float(viewport.height);
    frame.projection[2][2] = 0.0f;
    frame.screen = Vector4(float(viewport.width), float(viewport.height), 1.0f + 1.0f / float(viewport.width),
                           1.0f + 1.0f / float(viewport.height));
    const int mainTex = Shader::PropertyToID("_MainTex");
    for (const Batch& b : batches) {
        const std::uint32_t count = b.count;
        if (b.clip) {
            // Canvas space to the target's pixels, rounded outwards.
            const float cx = float(viewport.x) + float(viewport.width) * 0.5f;
            const float cy = float(viewport.y) + float(viewport.height) * 0.5f;
            const int x0 = int(std::floor(cx + b.clip->xMin() * scale)), y0 = int(std::floor(cy + b.clip->yMin() * scale));
            const int x1 = int(std::ceil(cx + b.clip->xMax() * scale)), y1 = int(std::ceil(cy + b.clip->yMax() * scale));
            const PixelRect area{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
            device.SetScissor(&area);
        } else {
            device.SetScissor(nullptr);
        }
        detail::ObjectUniforms object;
        object.overrideTextureId = mainTex;
        object.overrideTexture = b.state.texture.get();
        Material* material = b.state.material ? b.state.material.get() : &DefaultUIMaterial();
        if (!b.state.texture && material->GetTexture(mainTex))
            object.overrideTexture = material->GetTexture(mainTex).get();
        detail::DrawWithMaterial(material, -1, {buffer, &layout, {}, false, b.first, count}, frame, object);
        ++g_LastBatches;
    }
    device.SetScissor(nullptr);
}

namespace detail {

namespace {
void FindCanvases(const SceneObject& object, std::vector<const Canvas*>& out)
{
    if (!object.ActiveInHierarchy())
        return;
    if (const Canvas* canvas = object.GetComponent<Canvas>(); canvas && canvas->IsActiveAndEnabled()) {
        out.push_back(canvas);
        return;
    }
    const Transform& t = object.GetTransform();
    for (std::size_t i = 0; i < t.ChildCount(); ++i)
        FindCanvases(t.GetChild(i)->GetSceneObject(), out);
}
} // namespace

// The root canvases drawn by camera (null: over the screen), by sorting order.
std::vector<const Canvas*> CanvasesOf(const Camera* camera)
{
    std::vector<const Canvas*> canvases;
    auto scan = [&](const Scene& scene) {
        for (const SceneObject* root : scene.Roots())
            FindCanvases(*root, canvases);
    };
    for (std::size_t i = 0; i < SceneManager::SceneCount(); ++i)
        scan(*SceneManager::GetSceneAt(i));
    scan(SceneManager::SurvivorScene());
    std::erase_if(canvases, [camera](const Canvas* c) { return c->RenderCamera() != camera; });
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return canvases;
}

void DrawScreenCanvases()
{
    GraphicsDevice& device = GraphicsDevice::Current();
    for (const Canvas* canvas : CanvasesOf(nullptr))
        CanvasRenderer::Draw(*canvas, {}, {0, 0, device.ScreenWidth(), device.ScreenHeight()});
}

void DrawCameraCanvases(const Camera& camera, TargetHandle target, PixelRect viewport)
{
    for (const Canvas* canvas : CanvasesOf(&camera))
        CanvasRenderer::Draw(*canvas, target, viewport);
}

} // namespace detail

} // namespace Engine
