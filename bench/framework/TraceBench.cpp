// What the frame trace costs. Off, each phase of a frame tests one flag; a
// figure sets those tests (generously counted) against the frame of 10,000
// Lua behaviours they sit in: the share of the frame that tracing off costs
// (the aim: at most 0.01). The comparison is the price of recording: the
// same frame traced against it untraced, both checked to have called every
// behaviour once a frame.
#include "kwbench.h"

#include "engine/core/Trace.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/Main.h"
#include "framework/lua/LuaBehaviour.h"
#include "framework/lua/LuaManager.h"

#include <algorithm>
#include <chrono>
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
behaviourTables = {}
for i = 1, n do
  local t = {n = 0, Awake = noop, Start = noop, OnEnable = noop, OnDisable = noop, OnDestroy = noop, OnClick = noop}
  function t:Update() self.n = self.n + 1 end
  behaviourTables[i] = t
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

// The Update calls the behaviours counted so far.
std::uint64_t Calls(LuaManager& manager)
{
    auto sum = manager.lua->DoString("local s = 0 for _, t in ipairs(behaviourTables) do s = s + t.n end return s");
    return std::uint64_t(sum[0].As<double>());
}

// Per frame of the timed loop.
void CheckCalls(benchmark::State& st, std::uint64_t calls)
{
    KwCheck(st, "framework.TraceOnFrame10000", calls / std::uint64_t(std::max<std::int64_t>(st.iterations(), 1)));
}

void TraceOffShare(benchmark::State& st)
{
    NewBehaviours();
    Engine::Trace::Stop();
    double tests = 0, frame = 0;
    for (auto _ : st) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < TESTS_PER_FRAME; ++i) {
            // Read anew each time, as each phase reads it.
            benchmark::ClobberMemory();
            benchmark::DoNotOptimize(Engine::Trace::IsOn());
        }
        tests += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        Engine::FrameLoop::Step(1.0 / 30);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frame += took;
        st.SetIterationTime(took);
    }
    KwFigure(st, "trace_off_share_of_frame_10000", tests / frame, "share");
}

void FrameUntraced(benchmark::State& st)
{
    LuaManager& manager = NewBehaviours();
    Engine::Trace::Stop();
    const std::uint64_t before = Calls(manager);
    for (auto _ : st)
        Engine::FrameLoop::Step(1.0 / 30);
    st.SetItemsProcessed(st.iterations() * BEHAVIOURS);
    CheckCalls(st, Calls(manager) - before);
}

void FrameTraced(benchmark::State& st)
{
    LuaManager& manager = NewBehaviours();
    Engine::Trace::Start();
    const std::uint64_t before = Calls(manager);
    for (auto _ : st)
        Engine::FrameLoop::Step(1.0 / 30);
    Engine::Trace::Stop();
    st.SetItemsProcessed(st.iterations() * BEHAVIOURS);
    if (Engine::Trace::EventCount() == 0)
        st.SkipWithError("nothing was traced");
    CheckCalls(st, Calls(manager) - before);
}

} // namespace

static auto* const TRACE_OFF = benchmark::RegisterBenchmark("framework.TraceOffShareOfFrame10000", TraceOffShare)
                                   ->UseManualTime()->Unit(benchmark::kMillisecond);
KW_COMPARE("framework.TraceOnFrame10000", FrameTraced, FrameUntraced);
