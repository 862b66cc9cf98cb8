#pragma once
// The running tweens, stepped by the frame loop in one walk after the
// frame's Update instead of one Update call per component: a frame with many
// tweens then costs little more than the interpolations themselves.
//
// The list holds each running tween's step state (TweenState) by value, in
// the order the tweens started running; the walk streams through it and
// hands each stretch of one kind to that kind's step function, which writes
// the animated values. A
// tween's state enters the list in its OnEnable and goes back into the
// component in its OnDisable. Leaving leaves a hole, so a walk in progress is
// never disturbed; holes are squeezed out after the walk. Tweens that enter
// during a walk are appended past the part it steps.
#include "engine/tween/UITweener.h"

#include <cstddef>
#include <cstdint>

namespace Engine::detail {

struct TweenDriver {
    using StepFunction = void (*)(TweenRun& run);

    static void Add(UITweener& tween);
    static void Remove(UITweener& tween);
    // The state at a slot of the list.
    static TweenState& At(std::int32_t slot);
    // Enters count step functions into the table, at consecutive kinds;
    // returns the first, or 0 (stepping through OnUpdate) when they do not
    // fit.
    static std::uint8_t AddKinds(const StepFunction* steps, std::size_t count);
    // The length of the list now: the next Step walks this many entries.
    static std::size_t Count();
    // Steps the first count entries by the frame's time (scaled, or unscaled
    // for tweens that ignore the time scale). An exception of one tween is
    // logged and ends only its step.
    static void Step(std::size_t count);

private:
    // The table of step functions, 256 entries.
    static StepFunction* Steps();
};

} // namespace Engine::detail
