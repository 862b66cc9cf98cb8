/*
 * Enters the UI widget types into the engine's component registry in a single pass, after which
 * each can be created by name.
 */
#include "ui/UiComponents.h"

#include "engine/scene/ComponentType.h"
#include "ui/KWScrollRect.h"
#include "ui/KWToggle.h"
#include "ui/ScrollFlow.h"
#include "ui/TextEffects.h"
#include "ui/UIEventListener.h"

namespace KWFramework {

// Every type needs its own line, even when its base is listed: SimpleToggle is registered beside
// KWEmpty4Raycast. A widget left out here is not registered by this call.
void RegisterUiComponents()
{
    using Engine::ComponentRegistry;
    ComponentRegistry::Register<KWScrollRect>();
    ComponentRegistry::Register<KWToggle>();
    ComponentRegistry::Register<KWToggleGroup>();
    ComponentRegistry::Register<KWEmpty4Raycast>();
    ComponentRegistry::Register<SimpleToggle>();
    ComponentRegistry::Register<SimpleToggleGroup>();
    ComponentRegistry::Register<UIEventListener>();
    ComponentRegistry::Register<KWGuideHelper>();
    ComponentRegistry::Register<UI_Control_ScrollFlow>();
    ComponentRegistry::Register<UI_Control_ScrollFlow_Item>();
    ComponentRegistry::Register<testrefsh>();
    ComponentRegistry::Register<TypeWriterEffect>();
    ComponentRegistry::Register<MomentBox>();
    ComponentRegistry::Register<Gradient>();
}

} // namespace KWFramework
