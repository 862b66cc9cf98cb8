#pragma once
// The widgets as scripts see them.
namespace LuaRT {
class State;
}

namespace KWFramework::bind {

// The client's tweens, the tween director and the small widgets; also makes
// them known by name to templates.
void BindWidgets(LuaRT::State& state);

} // namespace KWFramework::bind
