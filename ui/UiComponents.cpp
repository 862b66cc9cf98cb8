/*
 * Enters the client's widget components in the engine's component registry, one class per call.
 * The class is passed as a template argument, so its declaration must be visible here, and a new
 * widget needs a line of its own as well as its include. Registration covers lookup by name; the
 * properties and methods that scripts can use are set up by the functions in the bind folder.
 */
#include "ui/UiComponents.h"

#include "engine/scene/ComponentType.h"
#include "ui/KWScrollRect.h"
#include "ui/KWToggle.h"
#include "ui/KWTweens.h"
#include "ui/ScrollFlow.h"
#include "ui/SmallWidgets.h"
#include "ui/TextEffects.h"
#include "ui/UIEventListener.h"
#include "ui/UITweenHelper.h"

namespace KWFramework {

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
    ComponentRegistry::Register<CurvePoint>();
    ComponentRegistry::Register<Curve>();
    ComponentRegistry::Register<FollowCurve>();
    ComponentRegistry::Register<TweenNumber>();
    ComponentRegistry::Register<TweenFillAmount>();
    ComponentRegistry::Register<TweenCurve>();
    ComponentRegistry::Register<TweenScrollItem>();
    ComponentRegistry::Register<TweenGroup>();
    ComponentRegistry::Register<KWTweenDirector>();
    // UITweenHelper is an authoring aid, yet it is registered along with the runtime widgets.
    // DelayAndDuring, the type of its table rows, is a plain record and no component, so it gets
    // no line.
    ComponentRegistry::Register<UITweenHelper>();
    ComponentRegistry::Register<NodeBar>();
    ComponentRegistry::Register<KWItemCloner>();
    ComponentRegistry::Register<ImageSwitcher>();
    ComponentRegistry::Register<SpriteSwitcher>();
    ComponentRegistry::Register<KWSpriteSheet>();
    ComponentRegistry::Register<KWGameAnimator>();
    ComponentRegistry::Register<KWTriggerCallback>();
    ComponentRegistry::Register<CanvasScaleControl>();
    ComponentRegistry::Register<UICanvasScale>();
}

} // namespace KWFramework
