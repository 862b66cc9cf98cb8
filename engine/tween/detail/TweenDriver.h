#pragma once
// The running tweens, stepped by the frame loop in one walk after the
// frame's Update instead of one Update call per component: a frame with many
// tweens then costs little more than the interpolations themselves.
//
// A tween is in the list from its OnEnable to its OnDisable. Leaving leaves a
// hole, so a walk in progress is never disturbed; holes are squeezed out
// after the walk. Tweens that enter during a walk are appended past the
// part it steps.
#include <cstddef>

namespace Engine {
class UITweener;
}

namespace Engine::detail {

struct TweenDriver {
    static void Add(UITweener& tween);
    static void Remove(UITweener& tween);
    // The length of the list now: the next Step walks this many entries.
    static std::size_t Count();
    // Steps the first count entries by the frame's time (scaled, or unscaled
    // for tweens that ignore the time scale). An exception of one tween is
    // logged and ends only its step.
    static void Step(std::size_t count);
};

} // namespace Engine::detail
