#pragma once
// The meeting point of the UI model and the canvas renderer.
//
// A UI component that shows something implements UIDrawable: when the canvas
// renderer rebuilds a canvas it walks the canvas's tree in canvas order
// (depth first, children in sibling order, so later siblings draw over
// earlier ones) and asks every active and enabled drawable for its triangles.
// The drawable adds them to the UIDrawList in its own object's local space
// (the space of UIRect::GetRect()); the renderer moves them into the
// canvas's space, merges runs that share a material, texture and clip
// rectangle into as few draws as the overlaps allow, and draws them.
//
// A component that clips what lies below it in the tree (a rectangle mask)
// implements UIClipRegion; the clip rectangles of nested regions intersect.
//
// The canvas's own space: the origin at the centre of its target (the
// screen, or the camera's viewport), y up, one unit = Canvas::scaleFactor
// pixels.
//
// Every frame the renderer first asks each drawable for its draw version
// (PrepareUIDraw). When the versions, the clip rectangles, the transforms and
// the tree are all as they were for the canvas's last draw, the renderer
// draws the batches it kept from then, without asking for triangles, merging
// or uploading; otherwise it asks every drawable for its triangles again.
// Drawables should keep what is costly to make (a text keeps its shaped
// glyphs) and only copy vertices in PopulateUIDraw.
#include "engine/core/Math.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace Engine {

class Material;
class Resource;
class Canvas;

struct UIVertex {
    Vector3 position;
    Vector2 uv;
    Color32 color;
};

// What a run of triangles is drawn with. A null material is the built-in
// UI material (vertex colour times the texture); a null texture is white.
struct UIDrawState {
    std::shared_ptr<Material> material;
    std::shared_ptr<Resource> texture; // a Texture or a RenderTexture
    friend bool operator==(const UIDrawState&, const UIDrawState&) = default;
};

// The clipping of the canvas's walks, drawing and raycasting alike: the
// axis-aligned bounds of a local rectangle through a matrix, and the clip
// rectangle below a region (none above it: the region's bounds).
Rect UIBounds(const Matrix4x4& localToSpace, const Rect& local);
std::optional<Rect> IntersectClip(const std::optional<Rect>& clip, const Rect& region);

class UIDrawList {
public:
    // Triangles added from now on use this state. Positions are in the local
    // space of the object whose drawable is being asked.
    void SetState(UIDrawState state);
    // A triangle list: every three vertices one triangle.
    void AddTriangles(std::span<const UIVertex> vertices);
    // Corners in order bottom left, top left, top right, bottom right.
    void AddQuad(const UIVertex& bl, const UIVertex& tl, const UIVertex& tr, const UIVertex& br);
    // An axis-aligned quad of one colour with the UV rectangle uv.
    void AddRect(const Rect& rect, const Rect& uv, Color32 color);

    // ---- for the canvas renderer ---------------------------------------
    struct Run {
        UIDrawState state;
        std::optional<Rect> clip; // canvas space
        std::uint32_t first = 0;  // into Vertices()
        std::uint32_t count = 0;
        Rect bounds;              // canvas space, of the run's vertices
    };
    void Clear();
    // From local to canvas space, for the drawable asked next.
    void SetTransform(const Matrix4x4& localToCanvas) { m_Transform = localToCanvas; }
    void SetClip(std::optional<Rect> clip) { m_Clip = clip; }
    // The next triangles start a run of their own (each drawable's runs
    // are its own, so they can be replaced alone).
    void BreakRun() { m_NewRun = true; }
    const std::vector<UIVertex>& Vertices() const { return m_Vertices; }
    const std::vector<Run>& Runs() const { return m_Runs; }

private:
    Run& CurrentRun();

    std::vector<UIVertex> m_Vertices;
    std::vector<Run> m_Runs;
    UIDrawState m_State;
    std::optional<Rect> m_Clip;
    Matrix4x4 m_Transform{1.0f};
    bool m_NewRun = true;
};

class UIDrawable {
public:
    virtual ~UIDrawable() = default;
    // Brings what the drawable shows up to date and returns a number that
    // changes whenever the triangles, material or texture PopulateUIDraw
    // adds would change; two drawables never share one (NewDrawVersion).
    // The default, a new number on every call, redraws the canvas each frame.
    virtual std::uint64_t PrepareUIDraw() { return NewDrawVersion(); }
    virtual void PopulateUIDraw(UIDrawList& list) = 0;
    // A number no earlier call returned.
    static std::uint64_t NewDrawVersion();
};

class UIClipRegion {
public:
    virtual ~UIClipRegion() = default;
    // The clipping rectangle in the object's own local space; false when the
    // region clips nothing at the moment (disabled).
    virtual bool GetClipRect(Rect& localRect) const = 0;
};

// Counts the times a drawable or clip region anywhere started or stopped
// taking part in drawing. A component that is a UIDrawable or UIClipRegion
// calls Changed from its OnEnable and OnDisable (every destruction of an
// enabled component runs OnDisable first): while the count stays, each
// canvas keeps the list of its drawables and regions from the walk before
// and reads only them, not every component of its tree.
struct UIDrawMembers {
    static void Changed();
    static std::uint64_t Count();
};

} // namespace Engine
