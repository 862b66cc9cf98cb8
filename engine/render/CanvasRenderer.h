#pragma once
// Draws canvases: the UI's triangles (UIDraw.h) merged into as few draws as
// textures, materials, clip rectangles and overlaps allow.
#include "engine/render/Device.h"

namespace Engine {

class Canvas;

class CanvasRenderer {
public:
    // Draws one canvas into the target's viewport (0: the screen), its space
    // centred on the viewport.
    static void Draw(const Canvas& canvas, TargetHandle target, PixelRect viewport);
    // The draws the last Draw made.
    static int LastBatchCount();
};

} // namespace Engine
