/*
 * Registers the engine's UI components, so that the component registry can find them by name. It
 * is one flat list with a Register call for each type, from the canvas to the input module.
 */
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UIRect.h"

namespace Engine::detail {

// Called by the component registry before its first lookup by name.
void RegisterEngineComponents()
{
    // Register gets nothing but the type, so whatever it needs to know must come from the class
    // itself.
    ComponentRegistry::Register<Canvas>();
    ComponentRegistry::Register<CanvasScaler>();
    ComponentRegistry::Register<UIRect>();
    ComponentRegistry::Register<TextLabel>();
    ComponentRegistry::Register<Image>();
    ComponentRegistry::Register<RawImage>();
    ComponentRegistry::Register<RectMask2D>();
    ComponentRegistry::Register<Selectable>();
    ComponentRegistry::Register<Slider>();
    ComponentRegistry::Register<Button>();
    ComponentRegistry::Register<LayoutElement>();
    ComponentRegistry::Register<HorizontalLayoutGroup>();
    ComponentRegistry::Register<VerticalLayoutGroup>();
    ComponentRegistry::Register<GridLayoutGroup>();
    ComponentRegistry::Register<ContentSizeFitter>();
    ComponentRegistry::Register<EventSystem>();
    ComponentRegistry::Register<PointerInputModule>();
}

} // namespace Engine::detail
