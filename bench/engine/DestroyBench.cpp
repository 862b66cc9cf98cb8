// Destroying many objects in one frame: N children of one parent, or N roots
// of one scene, at N and 8N. Each destroyed object should cost the same
// however many siblings it has.
#include "kwbench.h"

#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneObject.h"

#include <vector>

namespace {

void DestroyAll(benchmark::State& state, bool underOneParent)
{
    Engine::Log::SetConsoleEnabled(false);
    const int n = int(state.range(0));
    for (auto _ : state) {
        Engine::FrameLoop::Reset();
        Engine::SceneObject* parent = Engine::SceneObject::Create("Parent");
        std::vector<Engine::SceneObject*> objects;
        objects.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i) {
            Engine::SceneObject* o = Engine::SceneObject::Create("Child");
            if (underOneParent)
                o->GetTransform().SetParent(&parent->GetTransform(), false);
            objects.push_back(o);
        }
        KwTimed(state, [&] {
            for (Engine::SceneObject* o : objects)
                Engine::Destroy(o);
            Engine::FrameLoop::Step(1.0 / 30);
        });
        const std::size_t left = underOneParent ? parent->GetTransform().ChildCount()
                                                : Engine::SceneManager::ActiveScene().RootCount() - 1;
        if (left != 0)
            state.SkipWithError("an object survived its destruction");
    }
    Engine::FrameLoop::Reset();
    Engine::Log::SetConsoleEnabled(true);
}

void DestroySiblings(benchmark::State& state) { DestroyAll(state, true); }
void DestroyRoots(benchmark::State& state) { DestroyAll(state, false); }

} // namespace

// N is large enough that even the N objects overflow the processor's last
// cache level: with N in cache and 8N not, the ratio would measure the cache's
// size rather than how the work grows.
KW_SCALE("engine.DestroySiblings", DestroySiblings, 100000);
KW_SCALE("engine.DestroyRoots", DestroyRoots, 100000);
