#include "engine/tween/TransformTweens.h"

namespace Engine::detail {

// Called by the component registry before its first lookup by name.
void RegisterUITweenComponents();

void RegisterTweenComponents()
{
    RegisterUITweenComponents();
    ComponentRegistry::Register<TweenPosition>();
    ComponentRegistry::Register<TweenRotation>();
    ComponentRegistry::Register<TweenScale>();
}

} // namespace Engine::detail
