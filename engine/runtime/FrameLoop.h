#pragma once
// The frame loop. One Step is one frame, in this order:
//
//   1. the clock advances (Time), then the frame-start hooks (input), then
//      the focus changes reported since (Application::ReportFocus)
//   2. physics steps: as many fixed steps as the scaled time accumulated
//      allows (at most a capped frame's worth), each running Start for new
//      components, FixedUpdate, the trigger overlaps (Physics::Step), then
//      routines waiting for a physics step
//   3. messages the native side posted (NativeMessages), Start for
//      components enabled since, then Update, then the running tweens
//   4. AsyncOperation::PollAll()
//   5. routines waiting for a frame, a time, a condition, an operation or a
//      routine
//   6. the animation hooks (legacy animation, engine/anim/Animation.h)
//   7. Start for components enabled since, then LateUpdate, then the
//      before-render hooks (the canvas update cycle), rendering, and the
//      audio mix of the game time the frame covered (engine/audio/Audio.h)
//   8. routines waiting for the end of the frame
//   9. destruction queued during the frame, and release of the memory of
//      everything destroyed, then the frame-end hooks
//
// Everything runs on the calling thread. Exceptions from components and
// routines are logged as errors and end only the call that raised them.
#include <cstdint>
#include <functional>

namespace Engine {

struct RunOptions {
    // Frames to run; 0 runs until RequestQuit.
    std::uint64_t frames = 0;
    // Paced at the target frame rate with measured frame times. Otherwise
    // frames run back to back with a simulated frame time.
    bool realTime = false;
    // The simulated frame time; 0 takes 1 / target frame rate.
    double frameTime = 0.0;
};

// Engine services that run at a fixed point of every frame (input, the canvas
// update cycle) hook in here rather than being components, so that no
// component order decides when they run.
// Animation runs after Update and the frame's routines and before LateUpdate,
// so what LateUpdate does (spring bones, look-at) starts from the animated
// pose. Render comes after BeforeRender: the frame is drawn once the UI is
// rebuilt. FrameEnd closes the frame (a tool measuring it).
enum class FrameHook { FrameStart, Animation, BeforeRender, Render, FrameEnd };

class FrameLoop {
public:
    // Hooks run in the order added and stay across Reset; a hook's exception
    // is logged and the frame goes on.
    static void AddHook(FrameHook when, std::function<void()> hook);
    // One frame with a simulated frame time of 1 / target frame rate.
    static void Step();
    static void Step(double deltaSeconds);
    // Returns the number of frames run.
    static std::uint64_t Run(const RunOptions& options);
    // Run returns after the current frame. The code is what the program
    // exits with (the runner's exit code); the last request's code holds.
    static void RequestQuit(int exitCode = 0);
    static bool QuitRequested();
    static int QuitCode();
    static bool InStep();
    // A fresh world: every object destroyed (their OnDisable and OnDestroy
    // run), scenes closed, scene sources forgotten, routines ended, the clock
    // and its settings back to their defaults. Not for use inside a frame.
    static void Reset();
};

} // namespace Engine
