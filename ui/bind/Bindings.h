#pragma once
// The widgets as scripts see them, one binding file per widget family.
namespace LuaRT {
class State;
}

namespace KWFramework::bind {

// The client's tweens, the tween director and the small widgets; also makes
// them known by name to templates.
void BindWidgets(LuaRT::State& state);

// The scroll view, toggles, pointer listener and guide, carousel and text
// effects; the engine's UI classes must be bound first.
void BindUi(LuaRT::State& state);
void BindKWScrollRect(LuaRT::State& state);
void BindToggles(LuaRT::State& state);
void BindUIEventListener(LuaRT::State& state);
void BindScrollFlow(LuaRT::State& state);
void BindTextEffects(LuaRT::State& state);

} // namespace KWFramework::bind
