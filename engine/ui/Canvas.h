#pragma once
// The root of a UI: UI rectangles below it are laid out in its space. Its
// object is tagged "Canvas" (unless the object already carries another tag),
// which is how code finds the UI to hang panels under.
//
// A screen canvas (overlay or camera mode) sizes its rectangle to the screen
// divided by its scale factor and scales its transform by that factor, so
// world units on it are screen pixels from the bottom-left corner. A camera
// canvas (camera mode with a camera, see RenderCamera) covers its camera's
// viewport instead and is drawn by that camera after its scene, before its
// image effects; a world canvas keeps the rectangle it was given and is
// drawn in the world by every camera that sees its layer, after the
// camera's scene and before its camera canvases. After each canvas update it
// holds the table that pointer raycasts test: what is drawn, in drawing
// order, with the rectangle it covers inside its clip regions (in screen
// pixels; a world canvas's in its own space, where raycasts meet it along
// the ray of the camera that draws it).
#include "engine/core/Math.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIBehaviour.h"

#include <memory>
#include <vector>

namespace Engine {

class Camera;

inline constexpr const char* CANVAS_TAG = "Canvas";

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

// A graphic that pointer raycasts can hit, as of the last canvas update.
struct UIRaycastEntry {
    Graphic* graphic = nullptr;
    ObjectId id = NO_OBJECT;
    Rect screenRect;          // axis-aligned bounds, clipped
    bool axisAligned = true;  // screenRect is exact; else test in local space
    Matrix4x4 worldToLocal{1.0f};
    Rect localRect;
    int depth = 0;
};

class Canvas : public UIBehaviour {
public:
    static constexpr const char* TYPE_NAME = "Canvas";
    static void Declare(ComponentDeclaration<Canvas>& d);

    // Canvases with a higher order draw over lower ones.
    int sortingOrder = 0;
    float scaleFactor = 1.0f;
    int renderMode = int(RenderMode::ScreenSpaceOverlay);
    // The camera object of a camera canvas, and its distance in front of it.
    ObjectRef worldCamera;
    float planeDistance = 100.0f;

    bool IsRootCanvas() const;
    // The camera that draws this canvas: in camera mode, the enabled camera
    // on worldCamera's object; null otherwise (a camera canvas without one
    // draws over the screen as an overlay does).
    Camera* RenderCamera() const;
    // Every canvas update now, outside the frame's own.
    static void ForceUpdateCanvases() { CanvasUpdateRegistry::PerformUpdate(); }
    // The enabled root canvases, lowest sorting order first.
    static std::vector<Canvas*> RootCanvases();
    // A root canvas as one camera draws it (camera null: over the screen).
    struct Drawn {
        Canvas* canvas;
        Camera* camera;
    };
    // The root canvases in the order they are drawn, the first at the
    // bottom: each camera by depth with the world canvases it sees, then its
    // own canvases, each by sorting order; then the canvases over the screen.
    // A world canvas that several cameras see is there once for each.
    static std::vector<Drawn> DrawOrder();
    bool IsWorldSpace() const { return renderMode == int(RenderMode::WorldSpace); }

    const std::vector<UIRaycastEntry>& RaycastTable() const { return m_Raycast; }
    // The entries' screen rectangles alone, in the same order: what a
    // raycast walks, kept apart so the walk reads nothing else.
    const std::vector<Rect>& RaycastRects() const { return m_RaycastRects; }

    // Walks the hierarchy once (CanvasRenderer::Walk): brings dirty meshes
    // and the canvas's draw list up to date, sets every graphic's depth and
    // rebuilds the raycast table.
    void BuildLists();

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class CanvasUpdateRegistry;
    void ApplyScreenSize();
    std::vector<UIRaycastEntry> m_Raycast;
    std::vector<Rect> m_RaycastRects;
};

// Scales a screen canvas: by a constant factor, or with the screen size
// against a reference resolution, matching the width, the height or a blend
// of both (matchWidthOrHeight 0 follows the width, 1 the height).
class CanvasScaler : public UIBehaviour {
public:
    static constexpr const char* TYPE_NAME = "CanvasScaler";
    static void Declare(ComponentDeclaration<CanvasScaler>& d);

    enum ScaleMode { CONSTANT_PIXEL_SIZE = 0, SCALE_WITH_SCREEN_SIZE = 1 };

    int uiScaleMode = CONSTANT_PIXEL_SIZE;
    float scaleFactor = 1.0f;
    Vector2 referenceResolution{800.0f, 600.0f};
    float matchWidthOrHeight = 0.0f;

    // The factor for a screen of that size.
    float ScaleFor(Vector2 screen) const;
};

} // namespace Engine
