// Many touches in one input frame, at N and 8N: each touch should cost the
// same however many others the frame has.
#include "kwbench.h"

#include "engine/input/Input.h"

namespace {

void TouchesInOneFrame(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        Engine::Input::Reset();
        KwTimed(state, [&] {
            for (int i = 0; i < n; ++i)
                Engine::Input::TouchDown(i, {float(i), 0.0f});
            for (int i = 0; i < n; ++i)
                Engine::Input::TouchMove(i, {float(i), 1.0f});
            for (int i = 0; i < n; i += 2)
                Engine::Input::TouchUp(i, {float(i), 2.0f});
            Engine::Input::NewFrame();
        });
        if (Engine::Input::TouchCount() != n || Engine::Input::GetTouch(n - 1)->position.y != 1.0f)
            state.SkipWithError("a touch was lost or not moved");
    }
    Engine::Input::Reset();
}

KW_SCALE("engine.TouchesInOneFrame", TouchesInOneFrame, 20000);

} // namespace
