#pragma once
// The scripts' per-frame, late-frame and physics-step events.
//
// Each phase has a list of functions kept on the Lua side, the global
// "FrameEvents" (FrameEvents.Update, .LateUpdate, .FixedUpdate). The looper
// component crosses from C++ into Lua once per phase; one Lua function then
// walks the list and calls each function with its owner, each call protected
// so that one failing script does not stop the others. The errors come back
// in one table and are logged. Scripts may add their own functions:
//
//   local id = FrameEvents.Update:Add(function(self) self.t = self.t + Time.deltaTime end, obj)
//   FrameEvents.Update:SetEnabled(id, false)
//   FrameEvents.Update:Remove(id)
//
// Functions added while a phase runs are called from its next run on.
//
// While the engine's frame trace records, the walk also times each call and
// the trace gets one span per script and phase ("Lua Update: ui/login",
// the summed time and the number of calls), the Lua memory once per phase,
// and an instant at the end of each garbage collection cycle.
#include "luart/LuaState.h"

#include "engine/scene/Component.h"

#include <memory>
#include <string>
#include <vector>

namespace LuaRT {

enum class FramePhase { Update = 0, LateUpdate = 1, FixedUpdate = 2 };

// The lists of one state; made by the first Of.
class FrameEvents {
public:
    static std::shared_ptr<FrameEvents> Of(State& state);

    // Calls fn(owner) at each run of the phase; returns the entry's id.
    int Add(FramePhase phase, const Function& fn, const Table& owner);
    // False when there is no such entry (already removed).
    bool Remove(FramePhase phase, int id);
    void SetEnabled(FramePhase phase, int id, bool enabled);
    std::size_t Count(FramePhase phase) const;
    // One crossing: every enabled function of the phase, each protected.
    // Returns the error messages (with tracebacks) of the calls that failed.
    std::vector<std::string> Run(FramePhase phase);

    explicit FrameEvents(State& state);

private:
    // Run while the frame trace records: the same calls, timed per script.
    std::vector<std::string> RunTraced(FramePhase phase);

    std::shared_ptr<detail::StateCore> m_Core;
    Table m_Lists[3];
    Function m_Add, m_Remove, m_SetEnabled, m_Run, m_RunTraced;
};

// The component that drives a state's frame events from the engine's frame
// loop. Errors are logged as "LuaLooper <phase>: <message>".
class LuaLooper : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "LuaLooper";

    void SetState(State& state) { m_Events = FrameEvents::Of(state); }
    void ClearState() { m_Events.reset(); }
    bool HasState() const { return m_Events != nullptr; }

protected:
    void Update() override { Run(FramePhase::Update); }
    void LateUpdate() override { Run(FramePhase::LateUpdate); }
    void FixedUpdate() override { Run(FramePhase::FixedUpdate); }

private:
    void Run(FramePhase phase);
    std::shared_ptr<FrameEvents> m_Events;
};

} // namespace LuaRT
