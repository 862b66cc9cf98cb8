#pragma once
// The scheduler behind routines; only the frame loop and components use it.
#include "engine/runtime/Routine.h"

namespace Engine::detail {

enum class RoutinePass { FixedStep, Frame, EndOfFrame };

struct RoutineScheduler {
    static RoutineId Start(Component& owner, Routine routine);
    static void Stop(RoutineId id);
    static void StopAll(Component& owner);
    // Resumes the routines whose wait is over, each at most once per pass;
    // routines started during the pass wait for the next one.
    static void RunPass(RoutinePass pass);
    static std::size_t Count();
    static void Reset();
};

} // namespace Engine::detail
