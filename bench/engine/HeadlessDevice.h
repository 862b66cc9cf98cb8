#pragma once
// The drawing benchmarks share one headless device per process: the first
// one to run makes it, the others draw on it at their own resolution.
#include "engine/core/Log.h"
#include "engine/render/Device.h"
#include "engine/runtime/Time.h"

#include <benchmark/benchmark.h>

#include <string>

namespace kwbench_render {

inline bool UseHeadlessDevice(benchmark::State& state, int width, int height)
{
    Engine::Log::SetConsoleEnabled(false);
    if (Engine::GraphicsDevice::Current().IsNull()) {
        std::string why;
        auto device = Engine::GraphicsDevice::CreateHeadless(width, height, why);
        if (!device) {
            state.SkipWithError(("no EGL device: " + why).c_str());
            return false;
        }
        Engine::GraphicsDevice::SetCurrent(std::move(device));
    }
    Engine::GraphicsDevice::Current().MakeCurrent();
    Engine::Screen::SetResolution(width, height);
    return true;
}

} // namespace kwbench_render
