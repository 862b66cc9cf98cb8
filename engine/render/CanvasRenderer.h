#pragma once
// Draws canvases: the UI's triangles (UIDraw.h) merged into as few draws as
// textures, materials, clip rectangles and overlaps allow. Each canvas keeps
// its batches and their vertex buffer on the device, draws them again while
// nothing in its tree changed, and rewrites in place the vertices of what
// moved or changed while the batches stay as they were.
#include "engine/render/Device.h"

#include <functional>
#include <optional>

namespace Engine {

class Canvas;
class Component;

// A drawable as the walk of its canvas listed it, in drawing order.
struct UIListedDrawable {
    Component* component;
    const Matrix4x4& toCanvas;       // its object's matrix into canvas space
    const std::optional<Rect>& clip; // what clips its object, its own regions included
};

class CanvasRenderer {
public:
    // The one walk of a canvas's tree in a frame, in the canvas update: it
    // brings the canvas's batches up to date for the draws that follow and
    // lists every active and enabled drawable, in drawing order, to listed.
    // A canvas drawn with no walk since its last draw is walked by its draw.
    static void Walk(const Canvas& canvas, const std::function<void(const UIListedDrawable&)>& listed);
    // Draws one canvas into the target's viewport (0: the screen), its space
    // centred on the viewport.
    static void Draw(const Canvas& canvas, TargetHandle target, PixelRect viewport);
    // Draws a world canvas in a camera's view of the world.
    static void DrawInWorld(const Canvas& canvas, TargetHandle target, PixelRect viewport, const Matrix4x4& view,
                            const Matrix4x4& projection);
    // The draws the last Draw made.
    static int LastBatchCount();
    // Whether the last Draw drew the batches kept from the canvas's draw
    // before, nothing in its tree having changed since.
    static bool LastDrawKept();
    // Whether the last Draw kept the canvas's batches but wrote the
    // vertices of the drawables that changed over their old ones.
    static bool LastDrawPatched();

private:
    struct WorldView {
        Matrix4x4 view, projection;
    };
    static void DrawWith(const Canvas& canvas, TargetHandle target, PixelRect viewport, const WorldView* world);
};

} // namespace Engine
