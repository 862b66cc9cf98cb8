#include "engine/render/CanvasRenderer.h"

#include "engine/core/Matrix.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/UIDraw.h"
#include "engine/render/detail/Draw.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <typeinfo>
#include <utility>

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
bool g_LastPatched = false;

bool Overlap(const Rect& a, const Rect& b)
{
    return a.xMin() < b.xMax() && b.xMin() < a.xMax() && a.yMin() < b.yMax() && b.yMin() < a.yMax();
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

// ---- the walk ---------------------------------------------------------------
//
// A canvas keeps its tree as of its last draw, in canvas order (depth first,
// children in sibling order): every object with its local place and its
// matrix into canvas space, and every enabled drawable and clip region with
// what it drew. The next frame walks the tree against these records, with a
// stack of its own (a UI nests as deep as it likes): while the objects, their
// activity, their children and the members are as they were, only the
// drawables whose draw version moved, or whose object or an ancestor moved,
// are asked for their triangles again, and their vertices replace the old
// ones in the kept vertex buffer when they keep their runs and every overlap
// between runs stays as it was (the batches do not change). Anything else
// collects and merges the whole canvas again.

constexpr std::uint32_t NONE = ~0u;

struct ObjectRecord {
    const SceneObject* object;
    std::uint32_t parent;   // record index; NONE for the canvas's own object
    std::uint32_t children; // 0 while inactive: an inactive subtree is not walked
    bool active;
    float local[10];        // position, rotation, scale
};

struct MemberRecord {
    Component* component = nullptr;
    UIDrawable* drawable = nullptr;
    UIClipRegion* region = nullptr;
    std::uint32_t object = 0;
    std::uint64_t version = 0;
    bool clips = false;
    Rect localClip;
    std::optional<Rect> clipIn; // the clip rectangle its triangles had
    std::uint32_t runFirst = 0, runEnd = 0;
};

void LocalOf(const Transform& t, float (&out)[10])
{
    const Vector3 p = t.LocalPosition(), s = t.LocalScale();
    const Quaternion r = t.LocalRotation();
    const float local[10] = {p.x, p.y, p.z, r.w, r.x, r.y, r.z, s.x, s.y, s.z};
    std::memcpy(out, local, sizeof local);
}

Matrix4x4 LocalMatrix(const float (&l)[10])
{
    return TRS({l[0], l[1], l[2]}, Quaternion(l[3], l[4], l[5], l[6]), {l[7], l[8], l[9]});
}

bool SameRect(const Rect& a, const Rect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

struct Depths {
    std::vector<std::vector<std::uint32_t>> cells;
    std::vector<int> deepest;        // per cell, the deepest run in it
    std::vector<std::uint32_t> seen; // the run that last tested each run
    int columns = 1, rows = 1;
    float x0 = 0, y0 = 0, cellW = 1, cellH = 1;

    // A rectangle beyond the grid's area clamps to its border cells, which
    // keeps two overlapping rectangles in at least one common cell.
    void Cells(const Rect& r, int& c0, int& r0, int& c1, int& r1) const
    {
        auto clampTo = [](float v, int n) { return std::clamp(int(std::floor(v)), 0, n - 1); };
        c0 = clampTo((r.xMin() - x0) / cellW, columns);
        c1 = clampTo((r.xMax() - x0) / cellW, columns);
        r0 = clampTo((r.yMin() - y0) / cellH, rows);
        r1 = clampTo((r.yMax() - y0) / cellH, rows);
    }

    // The runs other than run whose bounds overlap r, sorted.
    void Overlapping(std::uint32_t run, const Rect& r, const std::vector<UIDrawList::Run>& runs,
                     std::vector<std::uint32_t>& out) const
    {
        out.clear();
        int c0, r0, c1, r1;
        Cells(r, c0, r0, c1, r1);
        for (int y = r0; y <= r1; ++y)
            for (int x = c0; x <= c1; ++x)
                for (std::uint32_t j : cells[std::size_t(y * columns + x)])
                    if (j != run && Overlap(runs[j].bounds, r))
                        out.push_back(j);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

    void Move(std::uint32_t run, const Rect& from, const Rect& to)
    {
        int a0, b0, a1, b1, c0, d0, c1, d1;
        Cells(from, a0, b0, a1, b1);
        Cells(to, c0, d0, c1, d1);
        if (a0 == c0 && b0 == d0 && a1 == c1 && b1 == d1)
            return;
        for (int y = b0; y <= b1; ++y)
            for (int x = a0; x <= a1; ++x)
                std::erase(cells[std::size_t(y * columns + x)], run);
        for (int y = d0; y <= d1; ++y)
            for (int x = c0; x <= c1; ++x)
                cells[std::size_t(y * columns + x)].push_back(run);
    }
};

bool SameBatch(const UIDrawList::Run& a, const UIDrawList::Run& b) { return a.state == b.state && a.clip == b.clip; }

// A run wholly outside its clip rectangle (a list's rows scrolled away)
// draws nothing: it has no place in the batches.
bool Hidden(const UIDrawList::Run& r) { return r.clip && !Overlap(r.bounds, *r.clip); }

// How a walk brought the batches up to date, the least work first.
enum class Walked { Kept, Patched, Merged };

// A canvas's batches and their vertices on the device, with the records of
// the walk that made them.
struct Kept {
    ObjectId canvas = NO_OBJECT;
    std::vector<ObjectRecord> objects;
    std::vector<Matrix4x4> matrices;            // per object, local to canvas space
    std::vector<std::optional<Rect>> clipBelow; // per object, its own regions' clip included
    std::vector<MemberRecord> members;
    std::uint64_t memberCount = 0;
    std::vector<UIDrawList::Run> runs; // as collected, with their bounds now
    std::vector<std::uint32_t> runAt;  // per run, where its vertices are in all; NONE when hidden
    Depths grid;                       // the runs by their bounds
    std::vector<Batch> batches;
    std::vector<UIVertex> all; // the buffer's contents
    BufferHandle buffer;
    std::uint64_t generation = 0;
    // What the walks since the last draw did, and what they left for the
    // device: the whole buffer, or the vertex ranges they rewrote.
    Walked sinceDraw = Walked::Merged;
    bool uploadAll = true;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> patches;
    // Walked by the canvas update since the last draw: the draw uses that
    // walk. Otherwise the first draw of a frame walks; later draws of that
    // frame (a world canvas seen by several cameras) draw what it made.
    bool fresh = false;
    bool walked = false;
    std::uint64_t drawnFrame = ~std::uint64_t(0);
};

// Batching. Each run gets a depth: one more than the deepest earlier run of
// another state (material, texture, clip) that it overlaps, or as deep as an
// overlapped earlier run of its own state. Runs of one depth never overlap
// runs of another state at that depth, so drawing by depth, and within a
// depth by state, keeps every overlap in canvas order while runs of a state
// that lie apart, however they interleave, share one draw. The batches
// follow from which runs overlap which alone: while that stays, runs that
// move keep their places in the vertex buffer.
//
// Overlaps are found through a grid of cells over the runs' bounds, so a
// run is tested only against the earlier runs that share a cell with it,
// latest first, until none left in the cell could make it deeper (a stack
// of overlapping runs costs one test each).
void Merge(const UIDrawList& list, Kept& k)
{
    static std::vector<int> depth;
    static std::vector<std::uint32_t> order;
    static std::vector<std::uint32_t> batchOf;
    Depths& grid = k.grid;
    std::vector<Batch>& batches = k.batches;
    std::vector<UIVertex>& all = k.all;
    const std::vector<UIDrawList::Run>& runs = k.runs;
    k.runs = list.Runs();
    batches.clear();
    all.clear();
    k.runAt.assign(runs.size(), NONE);
    grid.cells.clear();
    grid.columns = grid.rows = 1;
    if (runs.empty())
        return;

    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    std::size_t visible = 0;
    for (const auto& run : runs) {
        if (Hidden(run))
            continue;
        ++visible;
        x0 = std::min(x0, run.bounds.xMin());
        y0 = std::min(y0, run.bounds.yMin());
        x1 = std::max(x1, run.bounds.xMax());
        y1 = std::max(y1, run.bounds.yMax());
    }
    if (!visible)
        return;
    // About two runs to a cell, at most 64 cells a side.
    const int side = std::clamp(int(std::sqrt(double(visible) / 2.0)), 1, 64);
    grid.columns = grid.rows = side;
    grid.x0 = x0;
    grid.y0 = y0;
    grid.cellW = std::max((x1 - x0) / float(side), 1e-3f);
    grid.cellH = std::max((y1 - y0) / float(side), 1e-3f);
    grid.cells.resize(std::size_t(side) * std::size_t(side));
    grid.deepest.assign(grid.cells.size(), 0);
    grid.seen.assign(runs.size(), ~0u);
    depth.assign(runs.size(), 0);

    for (std::uint32_t i = 0; i < runs.size(); ++i) {
        const UIDrawList::Run& run = runs[i];
        if (Hidden(run))
            continue;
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
                    if (Overlap(runs[*j].bounds, run.bounds))
                        d = std::max(d, depth[*j] + (SameBatch(runs[*j], run) ? 0 : 1));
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
    order.clear();
    for (std::uint32_t i = 0; i < runs.size(); ++i)
        if (!Hidden(runs[i]))
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [](std::uint32_t a, std::uint32_t b) { return depth[a] < depth[b]; });
    // Each run's batch, and each batch's size, first; then every run's
    // vertices straight to their batch's place in the one vertex list.
    batchOf.resize(runs.size());
    std::size_t depthStart = 0;
    int currentDepth = -1;
    for (std::uint32_t i : order) {
        const UIDrawList::Run& run = runs[i];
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
        const UIDrawList::Run& run = runs[i];
        Batch& b = batches[batchOf[i]];
        k.runAt[i] = b.first + b.count;
        std::copy_n(vertices.begin() + run.first, run.count, all.begin() + b.first + b.count);
        b.count += run.count;
    }
}

// Walks the whole tree into the records and every drawable's triangles into
// list.
void Collect(const SceneObject& root, Kept& k, UIDrawList& list)
{
    struct Step {
        const Transform* transform;
        std::uint32_t parent;
        std::optional<Rect> clip;
    };
    static std::vector<Step> stack;
    k.objects.clear();
    k.matrices.clear();
    k.clipBelow.clear();
    k.members.clear();
    stack.clear();
    stack.push_back({&root.GetTransform(), NONE, std::nullopt});
    while (!stack.empty()) {
        const Step step = std::move(stack.back());
        stack.pop_back();
        const Transform& t = *step.transform;
        const SceneObject& object = t.GetSceneObject();
        const auto index = std::uint32_t(k.objects.size());
        ObjectRecord record{&object, step.parent, 0, object.ActiveInHierarchy(), {}};
        LocalOf(t, record.local);
        // The canvas's own object is the origin of canvas space.
        const Matrix4x4 toCanvas =
            step.parent == NONE ? Matrix4x4(1.0f) : k.matrices[step.parent] * LocalMatrix(record.local);
        k.matrices.push_back(toCanvas);
        if (!record.active) {
            k.objects.push_back(record);
            k.clipBelow.push_back(step.clip);
            continue;
        }
        std::optional<Rect> childClip = step.clip;
        for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
            Component* c = object.GetComponentAt(i);
            if (!c || c->IsDestroyed() || !c->IsActiveAndEnabled())
                continue;
            const Roles& roles = RolesOf(c);
            if (!roles.drawable && !roles.clips)
                continue;
            MemberRecord m;
            m.component = c;
            m.drawable = AsDrawable(c, roles);
            m.region = AsClipRegion(c, roles);
            m.object = index;
            if (m.drawable) {
                m.version = m.drawable->PrepareUIDraw();
                m.clipIn = step.clip;
                list.SetTransform(toCanvas);
                list.SetClip(step.clip);
                list.BreakRun();
                m.runFirst = std::uint32_t(list.Runs().size());
                m.drawable->PopulateUIDraw(list);
                m.runEnd = std::uint32_t(list.Runs().size());
            }
            // A region clips what lies below it, not its own graphic.
            if (m.region && (m.clips = m.region->GetClipRect(m.localClip)))
                childClip = IntersectClip(childClip, UIBounds(toCanvas, m.localClip));
            k.members.push_back(m);
        }
        const std::size_t children = t.ChildCount();
        record.children = std::uint32_t(children);
        k.objects.push_back(record);
        k.clipBelow.push_back(childClip);
        for (std::size_t i = children; i-- > 0;)
            stack.push_back({t.GetChild(i), index, childClip});
    }
}

// Walks the tree against the records: false when an object, its activity
// or its children differ. Brings the matrices of the objects that moved, or
// whose ancestor did, up to date and marks them in moved.
bool Recheck(const SceneObject& root, Kept& k, std::vector<std::uint8_t>& moved)
{
    static std::vector<std::pair<const Transform*, std::uint32_t>> stack;
    moved.assign(k.objects.size(), 0);
    stack.clear();
    stack.push_back({&root.GetTransform(), NONE});
    std::uint32_t index = 0;
    while (!stack.empty()) {
        const auto [t, parent] = stack.back();
        stack.pop_back();
        if (index >= k.objects.size())
            return false;
        ObjectRecord& r = k.objects[index];
        const SceneObject& object = t->GetSceneObject();
        const bool active = object.ActiveInHierarchy();
        if (r.object != &object || r.parent != parent || r.active != active)
            return false;
        if (parent != NONE) {
            float local[10];
            LocalOf(*t, local);
            bool move = moved[parent] != 0;
            if (std::memcmp(local, r.local, sizeof local) != 0) {
                std::memcpy(r.local, local, sizeof local);
                move = true;
            }
            if (move) {
                k.matrices[index] = k.matrices[parent] * LocalMatrix(r.local);
                moved[index] = 1;
            }
        }
        ++index;
        if (!active)
            continue;
        const std::size_t children = t->ChildCount();
        if (children != r.children)
            return false;
        for (std::size_t i = children; i-- > 0;)
            stack.push_back({t->GetChild(i), index - 1});
    }
    return index == k.objects.size();
}

// Asks the members for their versions and clip rectangles: false when a
// clip region changed (what it clips changes). The drawables to ask for
// their triangles again go to changed.
bool RecheckMembers(Kept& k, const std::vector<std::uint8_t>& moved, std::vector<std::uint32_t>& changed)
{
    changed.clear();
    for (std::uint32_t i = 0; i < k.members.size(); ++i) {
        MemberRecord& m = k.members[i];
        if (m.drawable) {
            const std::uint64_t version = m.drawable->PrepareUIDraw();
            if (version != m.version || moved[m.object]) {
                m.version = version;
                changed.push_back(i);
            }
        }
        if (m.region) {
            Rect local;
            const bool clips = m.region->GetClipRect(local);
            if (clips != m.clips || (clips && (moved[m.object] || !SameRect(local, m.localClip))))
                return false;
        }
    }
    return true;
}

// Asks the changed drawables for their triangles and, when each keeps its
// runs (their states and vertex counts) and no overlap between runs
// appears or goes, writes their vertices over their old ones and notes the
// ranges for the device. False when the canvas must be merged anew.
bool Patch(Kept& k, const std::vector<std::uint32_t>& changed, UIDrawList& scratch)
{
    struct Moved {
        std::uint32_t run, from; // a kept run, and the scratch run replacing it
    };
    static std::vector<Moved> moves;
    static std::vector<std::uint32_t> overlaps, offsets, now;
    scratch.Clear();
    moves.clear();
    for (std::uint32_t i : changed) {
        const MemberRecord& m = k.members[i];
        scratch.SetTransform(k.matrices[m.object]);
        scratch.SetClip(m.clipIn);
        scratch.BreakRun();
        const auto before = std::uint32_t(scratch.Runs().size());
        m.drawable->PopulateUIDraw(scratch);
        const auto made = std::uint32_t(scratch.Runs().size()) - before;
        if (made != m.runEnd - m.runFirst)
            return false;
        for (std::uint32_t j = 0; j < made; ++j) {
            const UIDrawList::Run& to = scratch.Runs()[before + j];
            const UIDrawList::Run& from = k.runs[m.runFirst + j];
            if (to.count != from.count || !(to.state == from.state))
                return false;
            moves.push_back({m.runFirst + j, before + j});
        }
    }
    // Every overlap of a moving run before the move, then after it.
    overlaps.clear();
    offsets.clear();
    // A hidden run stays hidden, out of the grid.
    for (const Moved& mv : moves)
        if ((k.runAt[mv.run] == NONE) != Hidden(scratch.Runs()[mv.from]))
            return false;
    for (const Moved& mv : moves) {
        offsets.push_back(std::uint32_t(overlaps.size()));
        if (k.runAt[mv.run] == NONE)
            continue;
        k.grid.Overlapping(mv.run, k.runs[mv.run].bounds, k.runs, now);
        overlaps.insert(overlaps.end(), now.begin(), now.end());
    }
    offsets.push_back(std::uint32_t(overlaps.size()));
    for (const Moved& mv : moves) {
        const Rect to = scratch.Runs()[mv.from].bounds;
        if (k.runAt[mv.run] != NONE)
            k.grid.Move(mv.run, k.runs[mv.run].bounds, to);
        k.runs[mv.run].bounds = to;
    }
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (k.runAt[moves[i].run] == NONE)
            continue;
        k.grid.Overlapping(moves[i].run, k.runs[moves[i].run].bounds, k.runs, now);
        if (!std::equal(now.begin(), now.end(), overlaps.begin() + offsets[i], overlaps.begin() + offsets[i + 1]))
            return false;
    }
    const auto& vertices = scratch.Vertices();
    for (const Moved& mv : moves) {
        const UIDrawList::Run& to = scratch.Runs()[mv.from];
        const std::uint32_t at = k.runAt[mv.run];
        if (at == NONE)
            continue;
        std::copy_n(vertices.begin() + to.first, to.count, k.all.begin() + at);
        k.patches.push_back({at, at + to.count});
    }
    return true;
}

// Brings the canvas's records, batches and vertices up to date with its
// tree: the one walk of a canvas in a frame.
void WalkTree(const SceneObject& root, Kept& k)
{
    static UIDrawList list, scratch;
    static std::vector<std::uint8_t> moved;
    static std::vector<std::uint32_t> changed;
    // With the member count as it was, the kept members are still the
    // tree's (unless the tree itself changed, which its walk shows) and
    // their components are alive.
    const std::uint64_t memberCount = UIDrawMembers::Count();
    Walked how = Walked::Merged;
    if (k.walked && k.memberCount == memberCount && Recheck(root, k, moved) && RecheckMembers(k, moved, changed)) {
        if (changed.empty())
            how = Walked::Kept;
        else if (Patch(k, changed, scratch))
            how = Walked::Patched;
    }
    if (how == Walked::Merged) {
        list.Clear();
        Collect(root, k, list);
        Merge(list, k);
        k.memberCount = memberCount;
        k.walked = true;
        k.uploadAll = true;
        k.patches.clear();
    }
    k.sinceDraw = std::max(k.sinceDraw, how);
}

// Sends what the walks changed to the device; false when the whole buffer
// went up.
bool Upload(Kept& k, GraphicsDevice& device)
{
    const bool onDevice = k.buffer && k.generation == GraphicsDevice::Generation();
    if (!onDevice || k.uploadAll) {
        if (!onDevice) {
            k.buffer = device.CreateBuffer(false, k.all.size() * sizeof(UIVertex), k.all.data(), true);
            k.generation = GraphicsDevice::Generation();
        } else {
            device.UpdateBuffer(k.buffer, k.all.size() * sizeof(UIVertex), k.all.data());
        }
        k.uploadAll = false;
        k.patches.clear();
        return false;
    }
    // Neighbouring ranges go up as one.
    auto& ranges = k.patches;
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 0; i < ranges.size();) {
        auto [first, end] = ranges[i];
        for (++i; i < ranges.size() && ranges[i].first <= end + 64; ++i)
            end = std::max(end, ranges[i].second);
        device.PatchBuffer(k.buffer, first * sizeof(UIVertex), (end - first) * sizeof(UIVertex), &k.all[first]);
    }
    ranges.clear();
    return true;
}

Material& DefaultUIMaterial()
{
    static Material material(Shader::Find("UI/Default"));
    return material;
}

// The canvas's entry; entries of canvases that are gone leave, with their
// buffers (unless the device they were made on is gone too).
Kept& KeptFor(const Canvas& canvas)
{
    static std::vector<std::unique_ptr<Kept>> kept;
    const ObjectId id = canvas.InstanceId();
    std::erase_if(kept, [id](const std::unique_ptr<Kept>& k) {
        if (k->canvas == id || Object::Find(k->canvas))
            return false;
        if (k->buffer && k->generation == GraphicsDevice::Generation())
            GraphicsDevice::Current().DestroyBuffer(k->buffer);
        return true;
    });
    for (auto& k : kept)
        if (k->canvas == id)
            return *k;
    kept.push_back(std::make_unique<Kept>());
    kept.back()->canvas = id;
    return *kept.back();
}

// The pixels of the target a clip rectangle covers through a camera's view,
// rounded outwards; false when a corner lies behind the camera (the
// rectangle then clips nothing).
bool ProjectedArea(const Matrix4x4& canvasToClip, const Rect& clip, PixelRect viewport, PixelRect& area)
{
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (Vector2 corner : {clip.Position(), Vector2(clip.xMax(), clip.yMin()), Vector2(clip.xMin(), clip.yMax()),
                           Vector2(clip.xMax(), clip.yMax())}) {
        const Vector4 p = canvasToClip * Vector4(corner, 0.0f, 1.0f);
        if (p.w <= 0.0f)
            return false;
        const float x = float(viewport.x) + (p.x / p.w * 0.5f + 0.5f) * float(viewport.width);
        const float y = float(viewport.y) + (p.y / p.w * 0.5f + 0.5f) * float(viewport.height);
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    const int ax = int(std::floor(x0)), ay = int(std::floor(y0));
    area = {ax, ay, std::max(int(std::ceil(x1)) - ax, 0), std::max(int(std::ceil(y1)) - ay, 0)};
    return true;
}

} // namespace

int CanvasRenderer::LastBatchCount() { return g_LastBatches; }
bool CanvasRenderer::LastDrawKept() { return g_LastKept; }
bool CanvasRenderer::LastDrawPatched() { return g_LastPatched; }

void CanvasRenderer::Draw(const Canvas& canvas, TargetHandle target, PixelRect viewport)
{
    DrawWith(canvas, target, viewport, nullptr);
}

void CanvasRenderer::DrawInWorld(const Canvas& canvas, TargetHandle target, PixelRect viewport, const Matrix4x4& view,
                                 const Matrix4x4& projection)
{
    const WorldView world{view, projection};
    DrawWith(canvas, target, viewport, &world);
}

void CanvasRenderer::Walk(const Canvas& canvas, const std::function<void(const UIListedDrawable&)>& listed)
{
    if (!canvas.IsAttached())
        return;
    Kept& kept = KeptFor(canvas);
    WalkTree(canvas.GetSceneObject(), kept);
    kept.fresh = true;
    if (!listed)
        return;
    for (const MemberRecord& m : kept.members)
        if (m.drawable)
            listed({m.component, kept.matrices[m.object], kept.clipBelow[m.object]});
}

void CanvasRenderer::DrawWith(const Canvas& canvas, TargetHandle target, PixelRect viewport, const WorldView* world)
{
    static const VertexLayout layout = [] {
        VertexLayout l;
        l.Set(VertexAttribute::Position, 0, sizeof(UIVertex));
        l.Set(VertexAttribute::TexCoord0, offsetof(UIVertex, uv), sizeof(UIVertex));
        l.Set(VertexAttribute::Color, offsetof(UIVertex, color), sizeof(UIVertex));
        return l;
    }();

    g_LastBatches = 0;
    g_LastKept = g_LastPatched = false;
    if (!canvas.IsAttached() || viewport.width <= 0 || viewport.height <= 0)
        return;
    GraphicsDevice& device = GraphicsDevice::Current();
    Kept& kept = KeptFor(canvas);
    const std::uint64_t frameIndex = Graphics::RenderFrameIndex();
    Walked how = Walked::Kept;
    if (kept.drawnFrame != frameIndex || !kept.walked) {
        if (!kept.fresh)
            WalkTree(canvas.GetSceneObject(), kept);
        kept.fresh = false;
        kept.drawnFrame = frameIndex;
        how = std::exchange(kept.sinceDraw, Walked::Kept);
    }
    if (Upload(kept, device)) {
        g_LastKept = how == Walked::Kept;
        g_LastPatched = how == Walked::Patched;
    }
    const std::vector<Batch>& batches = kept.batches;
    if (batches.empty())
        return;
    const BufferHandle buffer = kept.buffer;

    device.BeginTarget(target, viewport, {});

    const float scale = canvas.scaleFactor > 0.0f ? canvas.scaleFactor : 1.0f;
    detail::FrameUniforms frame;
    Matrix4x4 canvasToWorld(1.0f);
    if (world) {
        frame.view = world->view;
        frame.projection = world->projection;
        canvasToWorld = canvas.GetTransform().LocalToWorldMatrix();
    } else {
        frame.projection = Matrix4x4(1.0f);
        frame.projection[0][0] = 2.0f * scale / float(viewport.width);
        frame.projection[1][1] = 2.0f * scale / float(viewport.height);
        frame.projection[2][2] = 0.0f;
    }
    const Matrix4x4 canvasToClip = frame.projection * frame.view * canvasToWorld;
    frame.screen = Vector4(float(viewport.width), float(viewport.height), 1.0f + 1.0f / float(viewport.width),
                           1.0f + 1.0f / float(viewport.height));
    const int mainTex = Shader::PropertyToID("_MainTex");
    for (const Batch& b : batches) {
        const std::uint32_t count = b.count;
        PixelRect area;
        if (b.clip && !world) {
            // Canvas space to the target's pixels, rounded outwards.
            const float cx = float(viewport.x) + float(viewport.width) * 0.5f;
            const float cy = float(viewport.y) + float(viewport.height) * 0.5f;
            const int x0 = int(std::floor(cx + b.clip->xMin() * scale)), y0 = int(std::floor(cy + b.clip->yMin() * scale));
            const int x1 = int(std::ceil(cx + b.clip->xMax() * scale)), y1 = int(std::ceil(cy + b.clip->yMax() * scale));
            area = {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
            device.SetScissor(&area);
        } else if (b.clip && ProjectedArea(canvasToClip, *b.clip, viewport, area)) {
            device.SetScissor(&area);
        } else {
            device.SetScissor(nullptr);
        }
        detail::ObjectUniforms object;
        object.objectToWorld = canvasToWorld;
        object.overrideTextureId = mainTex;
        object.overrideTexture = b.state.texture.get();
        Material* material = b.state.material ? b.state.material.get() : &DefaultUIMaterial();
        if (!b.state.texture && material->GetTexture(mainTex))
            object.overrideTexture = material->GetTexture(mainTex).get();
        detail::DrawWithMaterial(material, -1, {buffer, &layout, {}, false, b.first, count, {}}, frame, object);
        ++g_LastBatches;
    }
    device.SetScissor(nullptr);
}


namespace detail {

void DrawScreenCanvases()
{
    GraphicsDevice& device = GraphicsDevice::Current();
    for (const Canvas::Drawn& d : Canvas::DrawOrder())
        if (!d.camera)
            CanvasRenderer::Draw(*d.canvas, {}, {0, 0, device.ScreenWidth(), device.ScreenHeight()});
}

// The world canvases the camera sees, in its view, then its own canvases.
void DrawCameraCanvases(const Camera& camera, TargetHandle target, PixelRect viewport)
{
    for (const Canvas::Drawn& d : Canvas::DrawOrder()) {
        if (d.camera != &camera)
            continue;
        if (d.canvas->IsWorldSpace())
            CanvasRenderer::DrawInWorld(*d.canvas, target, viewport, camera.WorldToCameraMatrix(),
                                        camera.ProjectionMatrix());
        else
            CanvasRenderer::Draw(*d.canvas, target, viewport);
    }
}

} // namespace detail

} // namespace Engine
