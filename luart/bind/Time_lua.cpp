// Time: the frame clock.
//   local dt = Time.deltaTime ; Time.timeScale = 0.5
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/runtime/Time.h"

namespace LuaRT::bind {

// Publishes the engine's frame clock as a Lua library whose properties call functions of Time
// without needing an object.
void BindTime(State& state)
{
    using Engine::Time;
    // Only timeScale and fixedDeltaTime are given setters; the other properties are read-only
    // measurements. frameCount is converted to double, the type of a Lua number, so the counter's
    // own integer type does not reach the binder.
    Library(state, "Time", "The frame clock.")
        .Property("deltaTime", "Seconds of the last frame, scaled.", &Time::DeltaTime)
        .Property("unscaledDeltaTime", "Seconds of the last frame.", &Time::UnscaledDeltaTime)
        .Property("time", "Scaled seconds since the start.", &Time::TimeSinceStart)
        .Property("unscaledTime", "Seconds since the start.", &Time::UnscaledTimeSinceStart)
        .Property("realtimeSinceStartup", "Wall-clock seconds since the start.", &Time::RealtimeSinceStartup)
        .Property("frameCount", "Frames run so far.", [] { return double(Time::FrameCount()); })
        .Property("timeScale", "Speed of scaled time (1: normal).", &Time::TimeScale, &Time::SetTimeScale)
        .Property("fixedDeltaTime", "Seconds of a physics step.", &Time::FixedDeltaTime, &Time::SetFixedDeltaTime);
}

} // namespace LuaRT::bind
