#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Slider.h"
#include "engine/ui/TextLabel.h"
#include "engine/ui/UIRect.h"

namespace Engine::detail {

// Called by the component registry before its first lookup by name.
void RegisterEngineComponents()
{
    ComponentRegistry::Register<Canvas>();
    ComponentRegistry::Register<UIRect>();
    ComponentRegistry::Register<TextLabel>();
    ComponentRegistry::Register<Slider>();
    ComponentRegistry::Register<Button>();
}

} // namespace Engine::detail
