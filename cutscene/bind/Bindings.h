#pragma once
// The cutscene classes as scripts see them.
namespace LuaRT {
class State;
}

namespace KWFramework::bind {

// Curve, FollowCurve and CurvePoint; also makes them known by name to
// templates.
void BindCurve(LuaRT::State& state);

} // namespace KWFramework::bind
