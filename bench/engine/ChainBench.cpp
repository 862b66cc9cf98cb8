// A chain of objects built one child at a time, at N and 8N levels: adding a
// new leaf should cost the same however deep the chain already is.
#include "kwbench.h"

#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"

namespace {

void BuildChain(benchmark::State& state)
{
    Engine::Log::SetConsoleEnabled(false);
    const int n = int(state.range(0));
    for (auto _ : state) {
        Engine::FrameLoop::Reset();
        Engine::SceneObject* leaf = nullptr;
        KwTimed(state, [&] {
            Engine::SceneObject* parent = Engine::SceneObject::Create("Level");
            for (int i = 1; i < n; ++i) {
                leaf = Engine::SceneObject::Create("Level");
                leaf->GetTransform().SetParent(&parent->GetTransform(), true);
                parent = leaf;
            }
        });
        if (!leaf || !leaf->GetTransform().Parent())
            state.SkipWithError("the chain was not built");
    }
    Engine::FrameLoop::Reset();
}

KW_SCALE("engine.ChainBuiltOneChildAtATime", BuildChain, 5000);

} // namespace
