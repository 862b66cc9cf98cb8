#pragma once
// The root of a UI: UI rectangles below it are laid out in its space. Its
// object is tagged "Canvas" (unless the object already carries another tag),
// which is how code finds the UI to hang panels under.
#include "engine/scene/Component.h"

namespace Engine {

inline constexpr const char* CANVAS_TAG = "Canvas";

class Canvas : public Component {
public:
    static constexpr const char* TYPE_NAME = "Canvas";
    static void Declare(ComponentDeclaration<Canvas>& d);

    // Canvases with a higher order draw over lower ones.
    int sortingOrder = 0;
    float scaleFactor = 1.0f;

protected:
    void Awake() override;
};

} // namespace Engine
