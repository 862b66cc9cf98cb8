#pragma once
// Text drawn straight onto the screen for developer read-outs (frame rate,
// memory), with no canvas or scene object: a label asked for during a frame
// is drawn once, over everything else, at the end of that frame's
// rendering, and forgotten (also when the frame is not drawn).
//
// Boxes are in screen pixels from the top-left corner, y growing downwards,
// the way such read-outs are usually laid out; the text starts at the box's
// top-left corner, wraps at its width and is cut at its height.
#include "engine/core/Math.h"

#include <string>
#include <string_view>

namespace Engine {

class ScreenText {
public:
    static void Label(Rect box, std::string_view text, Color color = Color(1, 1, 1, 1), int fontSize = 14);
    // Labels asked for in this frame and not drawn yet.
    static std::size_t Pending();
    // Forgets the pending labels (tests start from nothing).
    static void Clear();
};

namespace detail {
// The frame's labels onto the screen; the renderer calls it last.
void DrawScreenText();
}

} // namespace Engine
