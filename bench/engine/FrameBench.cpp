// One frame of 10,000 components whose per-frame step is empty, against a
// plain loop making 10,000 virtual calls: the cost the frame loop adds on top
// of the calls themselves.
#include "PlainCalls.h"
#include "kwbench.h"

#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"

#include <memory>
#include <vector>

namespace {

constexpr int COMPONENTS = 10'000;
constexpr int PER_OBJECT = 10;

// Both sides count their calls, so each frame is checked to have called
// every component once.
long g_Calls = 0;

class Empty : public Engine::Component {
protected:
    void Update() override
    {
        ++g_Calls;
        benchmark::ClobberMemory();
    }
};

void CheckCalls(benchmark::State& state, long calls)
{
    KwCheck(state, "Frame", std::uint64_t(calls / std::max<long>(long(state.iterations()), 1)));
}

void Frame(benchmark::State& state)
{
    Engine::Log::SetConsoleEnabled(false);
    Engine::FrameLoop::Reset();
    for (int i = 0; i < COMPONENTS / PER_OBJECT; ++i) {
        Engine::SceneObject* o = Engine::SceneObject::Create("Object");
        for (int k = 0; k < PER_OBJECT; ++k)
            o->AddComponent<Empty>();
    }
    // The first frames run Start and drop the steps the components do not use.
    Engine::FrameLoop::Step(0.02);
    Engine::FrameLoop::Step(0.02);
    g_Calls = 0;
    for (auto _ : state)
        Engine::FrameLoop::Step(1.0 / 60.0);
    CheckCalls(state, g_Calls);
    Engine::FrameLoop::Reset();
}

void PlainLoop(benchmark::State& state)
{
    std::vector<std::unique_ptr<kwbench_frame::PlainBase>> owned;
    std::vector<kwbench_frame::PlainBase*> items;
    for (int i = 0; i < COMPONENTS; ++i) {
        owned.push_back(kwbench_frame::MakeEmpty());
        items.push_back(owned.back().get());
    }
    kwbench_frame::calls = 0;
    for (auto _ : state)
        for (kwbench_frame::PlainBase* item : items)
            item->Update();
    CheckCalls(state, kwbench_frame::calls);
}

} // namespace

KW_COMPARE("Frame", Frame, PlainLoop);
