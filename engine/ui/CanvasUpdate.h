#pragma once
// The canvas update cycle: once per frame, before drawing, the elements
// registered for a layout rebuild run the pre-layout, layout and post-layout
// steps (parents before children), then the elements registered for a
// graphic rebuild run the pre-render and late pre-render steps. An element
// is rebuilt at most once per cycle however often it registered; one that
// registers while its queue is being rebuilt waits for the next cycle.
#include <string>
#include <vector>

namespace Engine {

class Transform;

enum class CanvasUpdate { Prelayout = 0, Layout = 1, PostLayout = 2, PreRender = 3, LatePreRender = 4 };

class ICanvasElement {
public:
    virtual ~ICanvasElement() = default;
    virtual void Rebuild(CanvasUpdate step) = 0;
    virtual void LayoutComplete() {}
    virtual void GraphicUpdateComplete() {}
    // Gone elements are dropped from the queues unvisited.
    virtual bool IsElementDestroyed() const = 0;
    // Where the element sits, to order layout rebuilds; null when gone.
    virtual Transform* ElementTransform() const = 0;
};

class CanvasUpdateRegistry {
public:
    // Return whether the element is queued (false while that queue is being
    // rebuilt, or for a gone element).
    static bool RegisterCanvasElementForLayoutRebuild(ICanvasElement* element);
    static bool RegisterCanvasElementForGraphicRebuild(ICanvasElement* element);
    static void UnRegisterCanvasElementForRebuild(ICanvasElement* element);
    static bool IsRebuildingLayout();
    static bool IsRebuildingGraphics();
    static bool IsQueuedForLayout(const ICanvasElement* element);
    static bool IsQueuedForGraphics(const ICanvasElement* element);
    // One full cycle now, then the canvases rebuild their draw lists and
    // raycast tables. Runs by itself before every frame is drawn.
    static void PerformUpdate();
};

} // namespace Engine
