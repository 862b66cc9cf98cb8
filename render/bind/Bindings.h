#pragma once
// The cameras and screen effects as scripts see them.
namespace LuaRT {
class State;
}

namespace KWFramework::bind {

// The game camera, the effects, mirrors, shadows, the share picture and
// template light maps; also makes them known by name to templates.
void BindCameraEffects(LuaRT::State& state);

} // namespace KWFramework::bind
