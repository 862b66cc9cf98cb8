/*
 * Runs RegisterUiComponents first, then the five script binders in turn on the same state.
 */
#include "ui/bind/Bindings.h"

#include "ui/UiComponents.h"

namespace KWFramework::bind {

void BindUi(LuaRT::State& state)
{
    RegisterUiComponents();
    BindKWScrollRect(state);
    BindToggles(state);
    BindUIEventListener(state);
    BindScrollFlow(state);
    BindTextEffects(state);
}

} // namespace KWFramework::bind
