/*
 * Keeps one process-wide clock and drives the engine's frames from it. Run settles how long a
 * frame lasts, measured or simulated, and hands that to Step, which advances the clock first and
 * then calls physics, scene callbacks, routines, hooks and audio in a fixed sequence, so they read
 * the new frame's time. The Time and Screen functions are thin access to the same static state,
 * and several setters refuse values the frame arithmetic cannot use. Step and Reset refuse to run
 * while a frame is in progress.
 */
#include "engine/runtime/FrameLoop.h"

#include "engine/audio/detail/Mixer.h"
#include "engine/core/Log.h"
#include "engine/core/Trace.h"
#include "engine/io/Application.h"
#include "engine/io/NativeMessages.h"
#include "engine/physics/Collider.h"
#include "engine/runtime/AsyncOperation.h"
#include "engine/runtime/Time.h"
#include "engine/runtime/detail/RoutineScheduler.h"
#include "engine/scene/detail/World.h"
#include "engine/tween/detail/TweenDriver.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace Engine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr float DEFAULT_FIXED_DELTA = 0.02f;
constexpr float DEFAULT_MAXIMUM_DELTA = 1.0f / 3.0f;
constexpr int HEADLESS_FRAME_RATE = 60;

struct ClockState {
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    double time = 0.0;
    double unscaledTime = 0.0;
    std::uint64_t frameCount = 0;
    float timeScale = 1.0f;
    int targetFrameRate = -1;
    float fixedDeltaTime = DEFAULT_FIXED_DELTA;
    float maximumDeltaTime = DEFAULT_MAXIMUM_DELTA;
    double fixedAccumulator = 0.0;
    bool inFixedStep = false;
    bool inStep = false;
    bool quit = false;
    int quitCode = 0;
    bool neverSleep = false;
    Clock::time_point start = Clock::now();
};

// Built on first use, which is also when the wall-clock start is taken. Reset assigns into this
// same object, so a reference held across it stays valid.
ClockState& TheClock()
{
    static ClockState state;
    return state;
}

// A target of 30 gives 1/30 s; the default of -1, like 0, falls back to 1/60 s. Read anew for each
// frame, so a changed target takes effect on the next one.
double SimulatedFrameTime()
{
    const int rate = TheClock().targetFrameRate;
    return 1.0 / double(rate > 0 ? rate : HEADLESS_FRAME_RATE);
}

std::vector<std::function<void()>>& Hooks(FrameHook when)
{
    // One list per FrameHook value, indexed by the enumerator, so a new enumerator needs a larger
    // array.
    static std::vector<std::function<void()>> hooks[5];
    return hooks[int(when)];
}

void RunHooks(FrameHook when)
{
    auto& hooks = Hooks(when);
    for (std::size_t i = 0; i < hooks.size(); ++i) {
        try {
            hooks[i]();
        } catch (const std::exception& e) {
            Log::Errorf("A frame hook failed: {}", e.what());
        }
    }
}

// Held apart from ClockState, so the resolution survives FrameLoop::Reset.
struct ScreenState {
    int width = 1280;
    int height = 720;
};

ScreenState& TheScreen()
{
    static ScreenState screen;
    return screen;
}

} // namespace

void FrameLoop::AddHook(FrameHook when, std::function<void()> hook) { Hooks(when).push_back(std::move(hook)); }

int Screen::Width() { return TheScreen().width; }
int Screen::Height() { return TheScreen().height; }

void Screen::SetResolution(int width, int height)
{
    if (width <= 0 || height <= 0) {
        Log::Errorf("A screen of {}x{} pixels is not possible", width, height);
        return;
    }
    TheScreen() = {width, height};
}

float Time::DeltaTime()
{
    auto& c = TheClock();
    return c.inFixedStep ? c.fixedDeltaTime : c.deltaTime;
}
float Time::UnscaledDeltaTime() { return TheClock().unscaledDeltaTime; }
double Time::TimeSinceStart() { return TheClock().time; }
double Time::UnscaledTimeSinceStart() { return TheClock().unscaledTime; }
double Time::RealtimeSinceStartup()
{
    return std::chrono::duration<double>(Clock::now() - TheClock().start).count();
}
std::uint64_t Time::FrameCount() { return TheClock().frameCount; }
bool Time::InFixedStep() { return TheClock().inFixedStep; }
float Time::TimeScale() { return TheClock().timeScale; }

void Time::SetTimeScale(float scale)
{
    // Written as a negated comparison because NaN fails every comparison and is caught here too;
    // isfinite then rejects infinity. A refused value leaves the old scale in force.
    if (!(scale >= 0.0f) || !std::isfinite(scale)) {
        Log::Errorf("Time scale must be a finite number of at least 0, not {}", scale);
        return;
    }
    TheClock().timeScale = scale;
}

int Time::TargetFrameRate() { return TheClock().targetFrameRate; }
// Stored unchecked: the code that reads it tests for a value above 0 before dividing by it.
void Time::SetTargetFrameRate(int framesPerSecond) { TheClock().targetFrameRate = framesPerSecond; }
float Time::FixedDeltaTime() { return TheClock().fixedDeltaTime; }

void Time::SetFixedDeltaTime(float seconds)
{
    // Zero is refused because Step divides by this length and subtracts it from the accumulator
    // once per physics step.
    if (!(seconds > 0.0f) || !std::isfinite(seconds)) {
        Log::Errorf("The fixed step must be a positive number of seconds, not {}", seconds);
        return;
    }
    TheClock().fixedDeltaTime = seconds;
}

float Time::MaximumDeltaTime() { return TheClock().maximumDeltaTime; }

void Time::SetMaximumDeltaTime(float seconds)
{
    if (!(seconds > 0.0f) || !std::isfinite(seconds)) {
        Log::Errorf("The maximum frame time must be a positive number of seconds, not {}", seconds);
        return;
    }
    TheClock().maximumDeltaTime = seconds;
}

bool Screen::NeverSleep() { return TheClock().neverSleep; }
void Screen::SetNeverSleep(bool neverSleep) { TheClock().neverSleep = neverSleep; }

void FrameLoop::Step() { Step(SimulatedFrameTime()); }

void FrameLoop::Step(double deltaSeconds)
{
    using detail::Lifecycle;
    using detail::RoutinePass;
    using detail::RoutineScheduler;
    auto& c = TheClock();
    // A nested call would advance the clock and rerun the phases while the outer frame is halfway
    // through them.
    if (c.inStep) {
        Log::Error("FrameLoop::Step cannot run inside a frame");
        return;
    }
    if (!(deltaSeconds >= 0.0) || !std::isfinite(deltaSeconds)) {
        Log::Errorf("A frame cannot last {} seconds; stepping 0 instead", deltaSeconds);
        deltaSeconds = 0.0;
    }
    c.inStep = true;
    // Sampled once, so tracing switched on during the frame does not record a frame whose start
    // was never taken.
    const bool traced = Trace::IsOn();
    const std::uint64_t frameStart = traced ? Trace::Now() : 0;

    ++c.frameCount;
    // Only the scaled clock is capped. With the defaults, a 0.5 s stall adds 1/3 s to time but the
    // full 0.5 s to unscaledTime; at a time scale of 0.5, time gains 1/6 s.
    const double capped = std::min(deltaSeconds, double(c.maximumDeltaTime));
    const double scaled = capped * double(c.timeScale);
    c.unscaledDeltaTime = float(deltaSeconds);
    c.deltaTime = float(scaled);
    c.unscaledTime += deltaSeconds;
    c.time += scaled;
    RunHooks(FrameHook::FrameStart);
    Application::DeliverFocusChanges();

    // Physics steps: as many as the scaled time allows, but never more than
    // a capped frame holds, so a long stall cannot snowball into ever more
    // steps per frame.
    c.fixedAccumulator += scaled;
    // Copied before the loop, so a step length changed during a physics step alters the step count
    // and the accumulator only from the next frame.
    const double fixed = c.fixedDeltaTime;
    const int maxSteps = std::max(1, int(std::ceil(double(c.maximumDeltaTime) / fixed)));
    int steps = 0;
    // The tolerance lets a step run when rounding leaves the sum a hair short of it. At 60 frames
    // per second and a 0.02 s step, the first frame gathers 0.0167 and runs none; the second
    // reaches 0.0333, runs one and carries 0.0133 over.
    while (c.fixedAccumulator + 1e-9 >= fixed && steps < maxSteps) {
        // While this is set, Time::DeltaTime returns the fixed step length instead of the frame's.
        c.inFixedStep = true;
        Trace::Phase("Physics step", [] {
            Lifecycle::RunStep(detail::STEP_FIXED);
            Physics::Step();
            RoutineScheduler::RunPass(RoutinePass::FixedStep);
        });
        c.inFixedStep = false;
        c.fixedAccumulator -= fixed;
        ++steps;
    }
    // At the limit, a backlog beyond one step is dropped. With the defaults at time scale 2, a
    // capped frame adds 0.667 s, 17 steps use 0.34 s, and the remaining 0.327 s is cut to 0.02 s.
    if (steps == maxSteps)
        c.fixedAccumulator = std::min(c.fixedAccumulator, fixed);

    NativeMessages::DeliverPending();
    Trace::Phase("Update", [] {
        // Tweens running when the Update walk begins step right after it;
        // those an Update enables wait for the next frame, as components do.
        Lifecycle::RunStarts();
        const std::size_t tweens = detail::TweenDriver::Count();
        Lifecycle::RunStep(detail::STEP_UPDATE);
        detail::TweenDriver::Step(tweens);
    });
    Trace::Phase("Async operations", [] { AsyncOperation::PollAll(); });
    Trace::Phase("Routines", [] { RoutineScheduler::RunPass(RoutinePass::Frame); });
    Trace::Phase("Animation", [] { RunHooks(FrameHook::Animation); });
    Trace::Phase("LateUpdate", [] { Lifecycle::RunStep(detail::STEP_LATE); });
    Trace::Phase("Canvas update", [] { RunHooks(FrameHook::BeforeRender); });
    Trace::Phase("Rendering", [] { RunHooks(FrameHook::Render); });
    Trace::Phase("Audio", [] { detail::Mixer::Get().MixFrame(); });
    Trace::Phase("End-of-frame routines", [] { RoutineScheduler::RunPass(RoutinePass::EndOfFrame); });
    Trace::Phase("Destruction", [] { Lifecycle::EndOfFrame(); });
    RunHooks(FrameHook::FrameEnd);

    if (traced) [[unlikely]]
        Trace::Complete("Frame", "frame", frameStart, Trace::Now() - frameStart,
                        {{"frame", std::to_string(c.frameCount)}});
    c.inStep = false;
}

std::uint64_t FrameLoop::Run(const RunOptions& options)
{
    auto& c = TheClock();
    // Clears a quit requested before this call, so the loop always begins unstopped; the exit code
    // keeps its last value.
    c.quit = false;
    std::uint64_t frames = 0;
    auto last = Clock::now();
    bool first = true;
    while (!c.quit && (options.frames == 0 || frames < options.frames)) {
        if (options.realTime) {
            const auto now = Clock::now();
            // The first frame has no predecessor to measure against.
            const double dt = first ? SimulatedFrameTime() : std::chrono::duration<double>(now - last).count();
            // Taken at the frame's start, so the next measured time spans this frame's work and
            // the sleep after it.
            last = now;
            first = false;
            Step(dt);
            if (c.targetFrameRate > 0) {
                // The deadline counts from the frame's start. At a target of 60, 5 ms of work
                // leaves about 11.7 ms of sleep; a frame that overran its deadline does not sleep.
                const auto next = now + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(1.0 / c.targetFrameRate));
                std::this_thread::sleep_until(next);
            }
        } else {
            Step(options.frameTime > 0.0 ? options.frameTime : SimulatedFrameTime());
        }
        ++frames;
    }
    return frames;
}

void FrameLoop::RequestQuit(int exitCode)
{
    TheClock().quit = true;
    TheClock().quitCode = exitCode;
}
bool FrameLoop::QuitRequested() { return TheClock().quit; }
int FrameLoop::QuitCode() { return TheClock().quitCode; }
bool FrameLoop::InStep() { return TheClock().inStep; }

void FrameLoop::Reset()
{
    auto& c = TheClock();
    if (c.inStep) {
        Log::Error("FrameLoop::Reset cannot run inside a frame");
        return;
    }
    detail::Lifecycle::Reset();
    Physics::Reset();
    detail::Mixer::Get().Reset();
    NativeMessages::Clear();
    detail::RoutineScheduler::Reset();
    // Done last, so OnDisable and OnDestroy handlers run by the teardown still read the old clock.
    // The fresh state also takes a new wall-clock start and clears the quit request, its code and
    // the never-sleep flag.
    c = ClockState{};
}

} // namespace Engine
