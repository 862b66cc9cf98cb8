// The event system and its event data.
//   local es = EventSystem.current ; es:SetSelectedGameObject(go)
//   function(go, e) print(e.position.x, e.clickCount, e.pointerPress) end   -- a listener's arguments
#include "luart/Binder.h"
#include "engine/runtime/Time.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"

namespace LuaRT::bind {

// Registers the UI event data, the event system, the canvases and the screen size for scripts.
// BaseEventData comes before PointerEventData, which names it as its base, and the component
// classes here rely on BindComponent having run earlier, as BindEngine arranges. Plain data
// members are bound as fields, while enums, object handles and computed values go through getters.
// Nothing is read from the engine during registration except the CanvasScaler constants; the
// getters run when a script asks.
void BindEventSystem(State& state)
{
    using namespace Engine;
    // The used flag has a getter and no setter, so a script changes it through Use and cannot
    // clear it here.
    Class<BaseEventData>(state, "BaseEventData", "What every UI event carries.")
        .Property("selectedObject", "The event system's selected object.", &BaseEventData::SelectedObject)
        .Property("used", "Whether a handler used it.", [](const BaseEventData& e) { return e.used; })
        .Method("Use", "Marks it used.", &BaseEventData::Use);
    // The sign of pointerId tells the devices apart: below 0 is a mouse button, otherwise a
    // finger. The button enum is cast to int so that scripts can compare it with 0, 1 and 2. The
    // object properties resolve their handle at the moment of reading, so a listener that needs
    // the object later should read it during the event and keep it.
    Class<PointerEventData>(state, "PointerEventData", "A pointer event: where, how far, which button, what was hit.")
        .Base<BaseEventData>()
        .Field("pointerId", "-1, -2, -3 for the mouse buttons; the finger id for touches.", &PointerEventData::pointerId)
        .Field("position", "Pixels from the bottom-left corner.", &PointerEventData::position)
        .Field("delta", "Movement since the last frame.", &PointerEventData::delta)
        .Field("pressPosition", "Where the press began.", &PointerEventData::pressPosition)
        .Field("scrollDelta", "Wheel steps.", &PointerEventData::scrollDelta)
        .Property("button", "0 left, 1 right, 2 middle.", [](const PointerEventData& e) { return int(e.button); })
        .Field("clickCount", "Clicks in a row on the same object.", &PointerEventData::clickCount)
        .Field("dragging", "Whether a drag is going on.", &PointerEventData::dragging)
        .Property("pointerCurrentRaycast", "The object under the pointer, or nil.",
                  [](const PointerEventData& e) { return e.pointerCurrentRaycast.GameObject(); })
        .Property("pointerPress", "The object that took the press, or nil.", &PointerEventData::PointerPress)
        .Property("pointerEnter", "The object the pointer is over, or nil.",
                  [](const PointerEventData& e) { return e.pointerEnter.Get(); })
        .Property("pointerDrag", "The object being dragged, or nil.", [](const PointerEventData& e) { return e.pointerDrag.Get(); });
    // The setter of current exists only to turn an assignment into a clear error.
    // IsPointerOverGameObject falls back to id -1, the first of the mouse ids that
    // PointerEventData uses; for a touch the script has to pass the finger id.
    Class<EventSystem>(state, "EventSystem", "Turns input into UI events.")
        .Base<Component>()
        .StaticProperty("current", "The event system processing input, or nil.", &EventSystem::Current,
                        [](EventSystem*) { throw std::runtime_error("EventSystem.current is read-only"); })
        .Property("currentSelectedGameObject", "The selected object, or nil.", &EventSystem::CurrentSelectedGameObject)
        .Field("pixelDragThreshold", "Pixels a press must move before it drags.", &EventSystem::pixelDragThreshold)
        .Method("SetSelectedGameObject", "Selects an object (nil: none).",
                [](EventSystem& es, SceneObject* o) { es.SetSelectedGameObject(o); })
        .Method("IsPointerOverGameObject", "Whether the pointer (default: the mouse) is over a UI object.",
                [](const EventSystem& es, std::optional<int> id) { return es.IsPointerOverGameObject(id.value_or(-1)); });
    // A scaleFactor of 2 makes 100 UI units cover 200 pixels.
    Class<Canvas>(state, "Canvas", "The root of a UI.")
        .Base<Component>()
        .Field("sortingOrder", "Canvases with a higher order draw over lower ones.", &Canvas::sortingOrder)
        .Field("scaleFactor", "UI units to pixels.", &Canvas::scaleFactor)
        .Field("renderMode", "0 screen overlay, 1 screen camera, 2 world.", &Canvas::renderMode)
        .Static("ForceUpdateCanvases", "Runs the canvas update (layout, meshes) now.", &Canvas::ForceUpdateCanvases);
    // For a reference of 1280 x 720 on a 2560 x 1080 screen, fitting the width gives a factor of
    // 2560 / 1280 = 2 and fitting the height gives 1080 / 720 = 1.5; matchWidthOrHeight picks the
    // first at 0 and the second at 1. The constants are plain ints on the class, to be assigned to
    // uiScaleMode.
    Class<CanvasScaler>(state, "CanvasScaler", "How a root canvas scales its UI units to the screen.")
        .Base<Component>()
        .Field("uiScaleMode", "CONSTANT_PIXEL_SIZE (0: scaleFactor) or SCALE_WITH_SCREEN_SIZE (1: from the reference "
               "resolution).", &CanvasScaler::uiScaleMode)
        .Field("scaleFactor", "UI units to pixels in constant pixel size mode.", &CanvasScaler::scaleFactor)
        .Field("referenceResolution", "The screen size the UI was laid out for.", &CanvasScaler::referenceResolution)
        .Field("matchWidthOrHeight", "0 fits the reference width, 1 the reference height, between blends them.",
               &CanvasScaler::matchWidthOrHeight)
        .Method("ScaleFor", "The factor for a screen of that size (a Vector2 of pixels).", &CanvasScaler::ScaleFor)
        .Constant("CONSTANT_PIXEL_SIZE", "uiScaleMode: scaleFactor as set.", int(CanvasScaler::CONSTANT_PIXEL_SIZE))
        .Constant("SCALE_WITH_SCREEN_SIZE", "uiScaleMode: from the reference resolution.",
                  int(CanvasScaler::SCALE_WITH_SCREEN_SIZE));
    // Both getters ask the engine at the time of the read, so no size is stored when the library
    // is bound. Neither has a setter.
    Library(state, "Screen", "The drawing surface.")
        .Property("width", "Its width in pixels.", [] { return Engine::Screen::Width(); })
        .Property("height", "Its height in pixels.", [] { return Engine::Screen::Height(); });
}

} // namespace LuaRT::bind
