// Time: the frame clock.
//   local dt = Time.deltaTime ; Time.timeScale = 0.5
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/runtime/Time.h"

namespace LuaRT::bind {

void BindTime(State& state)
{
    using Engine::Time;
    Library(state, "Time")
        .Property("deltaTime", &Time::DeltaTime)
        .Property("unscaledDeltaTime", &Time::UnscaledDeltaTime)
        .Property("time", &Time::TimeSinceStart)
        .Property("unscaledTime", &Time::UnscaledTimeSinceStart)
        .Property("realtimeSinceStartup", &Time::RealtimeSinceStartup)
        .Property("frameCount", [] { return double(Time::FrameCount()); })
        .Property("timeScale", &Time::TimeScale, &Time::SetTimeScale)
        .Property("fixedDeltaTime", &Time::FixedDeltaTime, &Time::SetFixedDeltaTime);
}

} // namespace LuaRT::bind
