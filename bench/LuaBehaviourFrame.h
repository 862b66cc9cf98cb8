#pragma once
// A frame of BEHAVIOURS Lua behaviours as the benchmarks of the client's
// per-frame Lua measure it, shared by those that add something to that frame.
#include "kwbench.h"

#include "engine/runtime/FrameLoop.h"
#include "engine/scene/SceneObject.h"
#include "framework/boot/Main.h"
#include "framework/lua/LuaBehaviour.h"
#include "framework/lua/LuaManager.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace KWBench {

using KWFramework::LuaManager;

inline constexpr int BEHAVIOURS = 10000;

// A new manager on a fresh scene, the one the boot would give the scripts.
inline LuaManager& NewManager()
{
    Engine::FrameLoop::Reset();
    auto* manager = Engine::SceneObject::Create("Main")->AddComponent<LuaManager>();
    KWFramework::Main::luaMgr = manager;
    return *manager;
}

// BEHAVIOURS scene objects, each with a Lua behaviour bound to its own table
// and an Update that moves the object's transform through the bindings;
// `fns` and `owners` list the same functions and tables for the baseline's
// loop, which makes the same writes through the same bindings.
inline const char* BEHAVIOUR_TABLES = R"LUA(
local n = ...
local noop = function() end
fns, owners = {}, {}
for i = 1, n do
  local t = {n = 0, Awake = noop, Start = noop, OnEnable = noop, OnDisable = noop, OnDestroy = noop, OnClick = noop}
  function t:Update()
    self.n = self.n + 1
    self.p.x = self.n
    self.tf.localPosition = self.p
  end
  local o = SceneObject.Create("b")
  t.tf, t.p = o.transform, Vector3.New(0, 0, 0)
  o:AddComponent("LuaBehaviour"):OnInit(t)
  fns[i], owners[i] = t.Update, t
end
local fns, owners = fns, owners
function frame() for i = 1, n do fns[i](owners[i]) end end
)LUA";

inline LuaManager& NewBehaviours()
{
    LuaManager& manager = NewManager();
    KWFramework::LuaBehaviour::initialize = true;
    auto chunk = manager.lua->DoString("return function(...) " + std::string(BEHAVIOUR_TABLES) + " end");
    chunk[0].As<LuaRT::Function>().Call(BEHAVIOURS);
    return manager;
}

inline bool AllUpdated(LuaManager& manager)
{
    return manager.lua
        ->DoString("for i = 1, #owners do local o = owners[i] "
                   "if o.n == 0 or o.tf.localPosition.x ~= o.n then return false end end return true")[0]
        .As<bool>();
}

// The updates all behaviours counted.
inline std::uint64_t Updates(LuaManager& manager)
{
    return std::uint64_t(
        manager.lua->DoString("local s = 0 for i = 1, #owners do s = s + owners[i].n end return s")[0].As<double>());
}

// Both sides of a comparison ran every behaviour once a frame: the updates
// a frame counted, checked against the other side's.
inline void CheckFrameUpdates(benchmark::State& st, const std::string& name, std::uint64_t updates)
{
    KwCheck(st, name, updates / std::uint64_t(std::max<std::int64_t>(st.iterations(), 1)));
}

// The frame with no tool attached: the baseline of the comparisons that add
// one (a debugger, the inspector) to it.
inline void PlainFrames(benchmark::State& st, const std::string& name)
{
    LuaManager& manager = NewBehaviours();
    manager.StartLooper();
    Engine::FrameLoop::Step(1.0 / 30); // the first frame starts the components
    const std::uint64_t before = Updates(manager);
    for (auto _ : st)
        Engine::FrameLoop::Step(1.0 / 30);
    st.SetItemsProcessed(st.iterations() * BEHAVIOURS);
    CheckFrameUpdates(st, name, Updates(manager) - before);
    if (!AllUpdated(manager))
        st.SkipWithError("a behaviour was not updated");
}

} // namespace KWBench
