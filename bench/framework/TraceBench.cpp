// What the frame trace costs. Off, each phase of a frame tests one flag;
// the first comparison sets those tests (generously counted) against the
// frame of 10,000 Lua behaviours they sit in, so its ratio is the share of
// the frame that tracing off costs (the aim: at most 0.01). The second is
// the price of recording: the same frame traced against it untraced.
#include "kwbench.h"

#include "engine/core/Trace.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/Main.h"
#include "framework/lua/LuaBehaviour.h"
#include "framework/lua/LuaManager.h"

#include <string>

namespace {

using KWFramework::LuaManager;

constexpr int BEHAVIOURS = 10000;
// The flag tests of one frame: the frame itself, up to two physics steps,
// six engine phases, the bundle manager, and the Lua looper's three phases
// at two tests each; rounded up.
constexpr int TESTS_PER_FRAME = 32;

const char* BEHAVIOUR_TABLES = R"LUA(
local n = ...
local noop = function() end
for i = 1, n do
  local t = {n = 0, Awake = noop, Start = noop, OnEnable = noop, OnDisable = noop, OnDestroy = noop, OnClick = noop}
  function t:Update() self.n = self.n + 1 end
  SceneObject.Create("b"):AddComponent("LuaBehaviour"):OnInit(t)
end
)LUA";

LuaManager& NewBehaviours()
{
    Engine::FrameLoop::Reset();
    auto* manager = Engine::SceneObject::Create("Main")->AddComponent<LuaManager>();
    KWFramework::Main::luaMgr = manager;
    KWFramework::LuaBehaviour::initialize = true;
    auto chunk = manager->lua->DoString("return function(...) " + std::string(BEHAVIOUR_TABLES) + " end");
    chunk[0].As<LuaRT::Function>().Call(BEHAVIOURS);
    manager->StartLooper();
    Engine::FrameLoop::Step(1.0 / 30); // the first frame starts the components
    return *manager;
}

void TraceTestsOfAFrame(benchmark::State& st)
{
    Engine::Trace::Stop();
    for (auto _ : st) {
        for (int i = 0; i < TESTS_PER_FRAME; ++i) {
            // Read anew each time, as each phase reads it.
            benchmark::ClobberMemory();
            benchmark::DoNotOptimize(Engine::Trace::IsOn());
        }
    }
}

void FrameUntraced(benchmark::State& st)
{
    NewBehaviours();
    Engine::Trace::Stop();
    for (auto _ : st)
        Engine::FrameLoop::Step(1.0 / 30);
    st.SetItemsProcessed(st.iterations() * BEHAVIOURS);
}

void FrameTraced(benchmark::State& st)
{
    NewBehaviours();
    Engine::Trace::Start();
    for (auto _ : st)
        Engine::FrameLoop::Step(1.0 / 30);
    Engine::Trace::Stop();
    st.SetItemsProcessed(st.iterations() * BEHAVIOURS);
    if (Engine::Trace::EventCount() == 0)
        st.SkipWithError("nothing was traced");
}

} // namespace

KW_COMPARE("framework.TraceOffShareOfFrame10000", TraceTestsOfAFrame, FrameUntraced);
KW_COMPARE("framework.TraceOnFrame10000", FrameTraced, FrameUntraced);
