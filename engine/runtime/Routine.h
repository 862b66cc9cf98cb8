#pragma once
// Routines: sequences of steps that a component runs across frames, written
// as C++ coroutines.
//
//   Routine Blink(SceneObject& light)
//   {
//       for (;;) {
//           light.SetActive(!light.ActiveSelf());
//           co_await WaitSeconds(0.5);
//       }
//   }
//   ...
//   component->StartRoutine(Blink(*light));
//
// A routine can wait for the next frame, a time in scaled or in real
// (unscaled) seconds, a condition, an operation, another routine, the next
// physics step or the end of the frame. "Wait" means the next step runs in the
// first frame in which the awaited thing is complete; waits for time, frames,
// conditions, operations and routines are checked once per frame, after the
// per-frame step and the polling of operations. An exception escaping the
// routine is logged and ends that routine only.
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace Engine {

class AsyncOperation;
class Component;
using RoutineId = std::uint64_t;

struct NextFrame {};
struct WaitSeconds {
    double seconds;
};
// Real seconds: frame time that the time scale does not touch. A headless run
// that simulates its frames counts the same frames as a real-time one.
struct WaitRealSeconds {
    double seconds;
};
struct WaitUntil {
    std::function<bool()> condition;
};
struct WaitFixedStep {};
struct WaitEndOfFrame {};
// A routine already started elsewhere.
struct WaitRoutine {
    RoutineId id;
};

enum class WaitKind : std::uint8_t {
    None,
    NextFrame,
    ScaledTime,
    UnscaledTime,
    Condition,
    Operation,
    Routine,
    FixedStep,
    EndOfFrame,
};

struct RoutineWait {
    WaitKind kind = WaitKind::None;
    std::uint64_t frame = 0; // the frame in which the routine suspended
    double until = 0.0;
    std::function<bool()> condition;
    std::shared_ptr<AsyncOperation> operation;
    RoutineId routine = 0;
};

namespace detail {
// Defined with the scheduler, which knows the clock, so this header stays
// free of it. A wait records the frame and the time at which it began.
RoutineWait MakeWait(WaitKind kind, double seconds);
bool OperationDone(const AsyncOperation& op);
bool RoutineRunning(RoutineId id);
} // namespace detail

class Routine {
public:
    struct promise_type;
    using Frame = std::coroutine_handle<promise_type>;

    Routine(Routine&& other) noexcept : m_Frame(other.m_Frame) { other.m_Frame = nullptr; }
    Routine& operator=(Routine&&) = delete;
    // A routine that was never started is simply dropped.
    ~Routine()
    {
        if (m_Frame)
            m_Frame.destroy();
    }
    explicit operator bool() const { return bool(m_Frame); }
    // Hands the coroutine over to the scheduler.
    Frame Release()
    {
        Frame f = m_Frame;
        m_Frame = nullptr;
        return f;
    }

private:
    explicit Routine(Frame frame) : m_Frame(frame) {}
    Frame m_Frame;
};

namespace detail {
RoutineId StartChild(Component* owner, Routine child);
} // namespace detail

struct Routine::promise_type {
    RoutineWait wait;
    std::exception_ptr error;
    Component* owner = nullptr;

    Routine get_return_object() { return Routine(Frame::from_promise(*this)); }
    // Suspended at first so that StartRoutine decides when the first step runs.
    std::suspend_always initial_suspend() noexcept { return {}; }
    // Suspended at the end so that the scheduler, not the routine, frees it.
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    struct Awaiter {
        RoutineWait wait;
        bool ready;
        bool await_ready() const noexcept { return ready; }
        void await_suspend(Frame frame) { frame.promise().wait = std::move(wait); }
        void await_resume() const noexcept {}
    };

    Awaiter await_transform(NextFrame) { return {detail::MakeWait(WaitKind::NextFrame, 0.0), false}; }
    Awaiter await_transform(WaitSeconds w) { return {detail::MakeWait(WaitKind::ScaledTime, w.seconds), false}; }
    Awaiter await_transform(WaitRealSeconds w) { return {detail::MakeWait(WaitKind::UnscaledTime, w.seconds), false}; }
    Awaiter await_transform(WaitFixedStep) { return {detail::MakeWait(WaitKind::FixedStep, 0.0), false}; }
    Awaiter await_transform(WaitEndOfFrame) { return {detail::MakeWait(WaitKind::EndOfFrame, 0.0), false}; }
    Awaiter await_transform(WaitUntil w)
    {
        RoutineWait wait = detail::MakeWait(WaitKind::Condition, 0.0);
        const bool ready = !w.condition || w.condition();
        wait.condition = std::move(w.condition);
        return {std::move(wait), ready};
    }
    template <typename Op>
        requires std::is_base_of_v<AsyncOperation, Op>
    Awaiter await_transform(std::shared_ptr<Op> op)
    {
        RoutineWait wait = detail::MakeWait(WaitKind::Operation, 0.0);
        const bool ready = !op || detail::OperationDone(*op);
        wait.operation = std::move(op);
        return {std::move(wait), ready};
    }
    // Another routine, started at once on the same component; this one goes
    // on once that one has ended.
    Awaiter await_transform(Routine child)
    {
        RoutineWait wait = detail::MakeWait(WaitKind::Routine, 0.0);
        wait.routine = detail::StartChild(owner, std::move(child));
        return {wait, !detail::RoutineRunning(wait.routine)};
    }
    Awaiter await_transform(WaitRoutine w)
    {
        RoutineWait wait = detail::MakeWait(WaitKind::Routine, 0.0);
        wait.routine = w.id;
        return {wait, !detail::RoutineRunning(w.id)};
    }
};

} // namespace Engine
