#pragma once
// The value-tweening package: a component per animated property, driven by
// the frame's elapsed time. UITweener is the common base; a derived tween
// turns the eased factor into its property in Sample.
//
// A tween runs while it is enabled. Playing enables it and restarts its
// delay; reaching the end of a once-style play disables it again and then
// calls the finished callback, so the callback may play the tween anew.
//
// Running tweens are not stepped one component call each: the package keeps
// what a step reads and writes (see detail::TweenState) for all of them in
// one packed list and steps them in one walk right after the frame's Update
// (see detail/TweenDriver.h). A tween enabled during that Update (or the
// walk) takes its first step in the next frame, as a component enabled then
// would. Derived tweens that override OnEnable or OnDisable call the base
// version, which enters and leaves that list. The settings a step reads are
// therefore accessors (Duration, Method, Style, IgnoreTimeScale, and From and
// To of the value tweens) rather than fields: while the tween runs they live
// in the list, not in the component.
//
//   auto* t = TweenPosition::Begin(go, 0.5f, {0, 100, 0});
//   t->SetMethod(EASE_OUT);
//   t->SetOnFinished([] { ... });
#include "engine/core/KeyedCurve.h"
#include "engine/scene/Component.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace Engine {

class UITweener;

// Easing methods, with the numbers scripts pass.
enum TweenMethod : int {
    LINEAR = 0,
    EASE_IN = 1,
    EASE_OUT = 2,
    EASE_IN_OUT = 3,
    BOUNCE_IN = 4,
    BOUNCE_OUT = 5,
};

enum TweenStyle : int {
    STYLE_ONCE = 0,
    STYLE_LOOP = 1,
    STYLE_PING_PONG = 2,
};

// The eased value of a factor in [0, 1]; an unknown method eases linearly.
float Ease(int method, float factor) noexcept;

namespace detail {

struct TweenDriver;

// Everything one frame's step of a tween reads and writes, 56 bytes, so
// that the walk over the running tweens streams through one packed array
// and touches nothing else but what the tweens animate. The component keeps
// its own copy while it is not running.
struct TweenState {
    static constexpr std::uint8_t UNSCALED = 1; // steps by unscaled time
    static constexpr std::uint8_t REVERSE = 2;  // playing towards factor 0
    static constexpr std::uint8_t CURVED = 4;   // the animation curve has keys
    static constexpr int VALUE_FLOATS = 3;      // room for from and to of this many floats each
    static constexpr std::uint8_t HOLE = 255;   // the kind of a hole in the running list

    UITweener* owner = nullptr; // null in a hole
    void* target = nullptr;     // what the kind's step writes, for a kind that says (a transform)
    float factor = 0.0f;
    float duration = 1.0f;
    float delayLeft = 0.0f;
    float value[2 * VALUE_FLOATS] = {}; // from, then to, for value tweens whose value fits
    std::uint8_t kind = 0;              // its step function in TweenDriver's table (see
                                        // UITweener::RefreshKind), or HOLE
    std::uint8_t method = LINEAR;       // always a known method
    std::uint8_t style = STYLE_ONCE;    // always a known style
    std::uint8_t flags = 0;
};
static_assert(sizeof(void*) != 8 || sizeof(TweenState) == 56, "a step state stays small: the walk streams through them");

// A walk over the running list, as the kinds' step functions see it: a kind
// steps the entries from next on while they are of its kind and leaves next
// at the first entry it did not step.
struct TweenRun {
    std::vector<TweenState>* items;
    std::size_t next;
    std::size_t end;
    float scaled;
    float unscaled;
};

} // namespace detail

class UITweener : public Component {
public:
    ~UITweener() override;

    // The common settings, for the Declare of each derived tween.
    template <typename T>
    static void DeclareTweener(ComponentDeclaration<T>& d)
    {
        d.Property("method", &UITweener::Method, &UITweener::SetMethod)
            .Named({{"Linear", LINEAR}, {"EaseIn", EASE_IN}, {"EaseOut", EASE_OUT}, {"EaseInOut", EASE_IN_OUT},
                    {"BounceIn", BOUNCE_IN}, {"BounceOut", BOUNCE_OUT}})
            .Property("style", &UITweener::Style, &UITweener::SetStyle)
            .Named({{"Once", STYLE_ONCE}, {"Loop", STYLE_LOOP}, {"PingPong", STYLE_PING_PONG}})
            .Property("ignoreTimeScale", &UITweener::IgnoreTimeScale, &UITweener::SetIgnoreTimeScale)
            .Field("delay", &UITweener::delay)
            .Property("duration", &UITweener::Duration, &UITweener::SetDuration)
            .Field("tweenGroup", &UITweener::tweenGroup);
    }

    // Read when a play starts.
    float delay = 0.0f;
    int tweenGroup = 0;

    // Seconds of one pass (1 at first).
    float Duration() const { return State().duration; }
    void SetDuration(float seconds);
    // The easing method as set (LINEAR at first); one that is not a
    // TweenMethod eases linearly but reads back as set.
    int Method() const { return m_Method; }
    void SetMethod(int method);
    // The play style as set (STYLE_ONCE at first); an unknown one plays once.
    int Style() const { return m_Style; }
    void SetStyle(int style);
    // Steps by unscaled time (false at first).
    bool IgnoreTimeScale() const { return (State().flags & detail::TweenState::UNSCALED) != 0; }
    void SetIgnoreTimeScale(bool ignore);

    // When it has keys, the eased factor goes through it as well (so an
    // author can shape the motion beyond the fixed methods). Empty at first.
    const KeyedCurve& AnimationCurve() const;
    void SetAnimationCurve(KeyedCurve curve);
    // Runs when a play in either direction completes; none at first.
    const std::function<void()>& OnFinished() const;
    void SetOnFinished(std::function<void()> callback);

    // 0 at the start, 1 at the end of the path (before easing).
    float TweenFactor() const { return State().factor; }
    void SetTweenFactor(float factor);
    // True while the last play asked for the forward direction.
    bool Forward() const { return (State().flags & detail::TweenState::REVERSE) == 0; }

    void PlayForward() { Play(true); }
    void PlayReverse() { Play(false); }
    void Play(bool forward);
    // Halts where it is, without finishing.
    void Stop();
    // Back to the start of the current direction (factor 0 forward, 1 in
    // reverse), with the delay to wait again, and samples there.
    void ResetToBeginning();
    // Jumps to factor and applies it, without touching the play state.
    void Sample(float factor, bool isFinished);
    // Advances the tween by seconds as one frame would (authoring tools
    // preview with it); does nothing while disabled.
    void Advance(float seconds);

    virtual void SetStartToCurrentValue() {}
    virtual void SetEndToCurrentValue() {}

    // Takes the object's tween of kind T, adding one if there is none, and
    // plays it forward from the start with that duration; a duration of 0
    // or less lands on the end at once. The kinds' own Begin overloads set
    // from (the current value) and to (the target) first.
    template <typename T>
    static T* Begin(SceneObject& go, float duration)
    {
        T* t = Prepare<T>(go);
        t->BeginPlay(duration);
        return t;
    }

protected:
    UITweener() { m_State.owner = this; }

    template <typename T>
    static T* Prepare(SceneObject& go)
    {
        T* t = go.GetComponent<T>();
        return t ? t : go.AddComponent<T>();
    }
    void BeginPlay(float duration);

    // The eased factor: 0 at the start, 1 at the end (it may leave [0, 1]
    // for curves that overshoot).
    virtual void OnUpdate(float factor, bool isFinished) = 0;
    void OnEnable() override;
    void OnDisable() override;

    // The step state: in the running list while the tween runs, else the
    // component's own.
    detail::TweenState& State();
    const detail::TweenState& State() const;

    // How a kind's step functions differ: one for each style and direction,
    // which the state's kind picks (see RefreshKind), so that a step tests
    // neither; MODE_ANY tests both, for kind 0.
    enum StepMode : int {
        MODE_ANY = -1,
        MODE_ONCE_FORWARD,
        MODE_ONCE_REVERSE,
        MODE_LOOP_FORWARD,
        MODE_LOOP_REVERSE,
        MODE_PING_PONG,
        STEP_MODES,
    };

    // Steps the run's tweens of this kind, for a kind's step function (see
    // detail::TweenRun): moves each by the frame's time and calls
    // apply(state, eased factor), or finishes it when a once-style play
    // reached its end. CALLS_OUT says whether apply may run code outside the
    // package (which may add tweens and so move the list, or throw); without
    // it the walk keeps its place in the list in a register. An exception of
    // one tween is logged and ends only its step.
    template <bool CALLS_OUT, int MODE, typename Apply>
    static void StepRun(detail::TweenRun& run, std::uint8_t kind, Apply&& apply)
    {
        using detail::TweenState;
        std::vector<TweenState>& items = *run.items;
        const std::size_t end = run.end;
        const float times[2] = {run.scaled, run.unscaled};
        static_assert(TweenState::UNSCALED == 1);
        TweenState* base = items.data();
        std::size_t i = run.next;
        for (; i < end; ++i) {
            TweenState& s = base[i];
            if (s.kind != kind) // another kind's stretch, or a hole
                break;
            const Moved moved = Move<MODE>(s, times[s.flags & TweenState::UNSCALED]);
            if (moved == Moved::WAITING) [[unlikely]]
                continue;
            UITweener* tween = s.owner;
            try {
                if (moved == Moved::ENDED) [[unlikely]] {
                    tween->Finish();
                    base = items.data();
                } else if constexpr (CALLS_OUT) {
                    apply(s, Eased<MODE>(s, s.factor));
                    base = items.data();
                } else {
                    apply(s, Eased<MODE>(s, s.factor));
                }
            } catch (const std::exception& error) {
                ReportFailure(*tween, error.what());
                base = items.data();
            } catch (...) {
                ReportFailure(*tween, "unknown exception");
                base = items.data();
            }
        }
        run.next = i;
    }

    enum class Moved { WAITING, MOVED, ENDED };
    // One frame's move of the state s by dt seconds: waits out the delay,
    // then moves the factor on in the play's direction and style. ENDED: a
    // once-style play reached its end (the caller finishes the tween). In a
    // MODE other than MODE_ANY the duration is above 0 and dt at least 0.
    template <int MODE = MODE_ANY>
    static Moved Move(detail::TweenState& s, float dt) noexcept
    {
        using detail::TweenState;
        if (s.delayLeft > 0.0f) [[unlikely]] {
            s.delayLeft -= dt;
            if (s.delayLeft > 0.0f)
                return Moved::WAITING;
            dt = -s.delayLeft;
            s.delayLeft = 0.0f;
        }
        // A zero duration finishes in the first frame that reaches it.
        const float step = MODE != MODE_ANY || s.duration > 0.0f ? dt / s.duration : 2.0f;
        const bool reverse = MODE == MODE_ONCE_REVERSE || MODE == MODE_LOOP_REVERSE ||
            ((MODE == MODE_ANY || MODE == MODE_PING_PONG) && (s.flags & TweenState::REVERSE) != 0);
        const int style = MODE == MODE_ANY            ? int(s.style)
            : MODE == MODE_LOOP_FORWARD || MODE == MODE_LOOP_REVERSE ? STYLE_LOOP
            : MODE == MODE_PING_PONG                                 ? STYLE_PING_PONG
                                                                     : STYLE_ONCE;
        float f = s.factor + (reverse ? -step : step);
        if (style == STYLE_LOOP) {
            if (f > 1.0f || f < 0.0f)
                f -= std::floor(f);
        } else if (style == STYLE_PING_PONG) {
            if (f > 1.0f || f < 0.0f) [[unlikely]]
                f = Reflect(s, f);
        } else if (reverse ? f <= 0.0f : f >= 1.0f) [[unlikely]] {
            s.factor = f;
            return Moved::ENDED;
        }
        s.factor = f;
        return Moved::MOVED;
    }
    // The factor clamped to [0, 1], eased by the method and (in MODE_ANY,
    // the mode of kind 0, which a tween with a curve has) the curve.
    template <int MODE = MODE_ANY>
    static float Eased(const detail::TweenState& s, float factor)
    {
        // A loop's move leaves the factor in [0, 1]; min and max rather
        // than clamp: no branches.
        if constexpr (MODE != MODE_LOOP_FORWARD && MODE != MODE_LOOP_REVERSE)
            factor = std::min(std::max(factor, 0.0f), 1.0f);
        const float eased = s.method == LINEAR ? factor : Ease(s.method, factor);
        if constexpr (MODE == MODE_ANY) {
            if (s.flags & detail::TweenState::CURVED) [[unlikely]]
                return s.owner->Curved(eased);
        }
        return eased;
    }

    // The first of a kind's STEP_MODES step functions (from AddStepKinds),
    // fixed for its lifetime; set by the constructor of a kind that has
    // them. Kinds without them step through OnUpdate.
    void SetStepKinds(std::uint8_t first);
    // What the kind's step writes (TweenState::target); set before the
    // tween enters the running list.
    void SetStepTarget(void* target) { m_State.target = target; }
    using StepFunction = void (*)(detail::TweenRun& run);
    // Enters a kind's step functions, one per StepMode, into the table;
    // returns the index of the first, or 0 (step through OnUpdate) when the
    // table is full.
    static std::uint8_t AddStepKinds(const StepFunction (&steps)[STEP_MODES]);

private:
    friend struct detail::TweenDriver;
    // Ping-pong past an end at factor: turns s round and gives the factor
    // reflected there.
    static float Reflect(detail::TweenState& s, float factor) noexcept;
    static void ReportFailure(const UITweener& tween, const char* error);
    // The step of kinds without a step function of their own.
    static void StepThroughUpdate(detail::TweenRun& run);
    // A once-style play reached its end: samples it as finished, disables
    // and calls the finished callback.
    void Finish();
    float Curved(float eased) const;

    struct Extras {
        KeyedCurve animationCurve;
        std::function<void()> onFinished;
    };
    Extras& TakeExtras();

    detail::TweenState m_State; // stale while the tween is in the running list
    std::unique_ptr<Extras> m_Extras;
    std::uint8_t m_Kinds = 0; // its first step function, 0 when it has none
    // Points the state's kind at the step function for its style and
    // direction, or at 0 (stepping through OnUpdate) for a tween that has
    // no step functions, has a curve or has no positive duration. Called by
    // everything that changes one of these.
    void RefreshKind();
    int m_Method = LINEAR;
    int m_Style = STYLE_ONCE;
    std::int32_t m_RunSlot = -1; // index in the running list, -1 when absent
};

// A tween of one value of type V from `from` to `to`. Self, the tween kind,
// reads and writes the animated property with Value() and SetValue(V); the
// value at an eased factor f is from * (1 - f) + to * f. A kind may also
// give a static ApplyValue(detail::TweenState&, V) that the frame's walk
// writes with instead of SetValue (a transform tween writes its transform
// without a call into the component).
template <typename Self, typename V>
class ValueTween : public UITweener {
    // Values of up to three floats travel in the step state; larger ones
    // (a colour) stay in the component.
    static constexpr bool PACKED = std::is_trivially_copyable_v<V> &&
        sizeof(V) <= sizeof(float) * detail::TweenState::VALUE_FLOATS && alignof(V) <= alignof(float);

public:
    V From() const
    {
        if constexpr (PACKED)
            return Load(State(), 0);
        else
            return m_Values.from;
    }
    void SetFrom(V v)
    {
        if constexpr (PACKED)
            Store(State(), 0, v);
        else
            m_Values.from = v;
    }
    V To() const
    {
        if constexpr (PACKED)
            return Load(State(), detail::TweenState::VALUE_FLOATS);
        else
            return m_Values.to;
    }
    void SetTo(V v)
    {
        if constexpr (PACKED)
            Store(State(), detail::TweenState::VALUE_FLOATS, v);
        else
            m_Values.to = v;
    }

    // Takes the object's tween of this kind, adding one if there is none, and
    // plays it from the property's current value to target (see
    // UITweener::Begin).
    static Self* Begin(SceneObject& go, float duration, V target)
    {
        Self* t = Prepare<Self>(go);
        t->SetFrom(t->Value());
        t->SetTo(target);
        t->BeginPlay(duration);
        return t;
    }

    void SetStartToCurrentValue() override { SetFrom(Me().Value()); }
    void SetEndToCurrentValue() override { SetTo(Me().Value()); }

    // What the walk writes with unless Self has its own; a kind whose own
    // runs no code outside the package says so with APPLY_CALLS_OUT.
    static void ApplyValue(detail::TweenState& s, V v) { static_cast<Self*>(s.owner)->SetValue(v); }
    static constexpr bool APPLY_CALLS_OUT = true;

protected:
    ValueTween(V start, V end)
    {
        SetStepKinds(Kinds());
        SetFrom(start);
        SetTo(end);
    }

    // The common settings and from/to, for the kind's Declare.
    static void DeclareValue(ComponentDeclaration<Self>& d)
    {
        DeclareTweener(d);
        d.Property("from", &ValueTween::From, &ValueTween::SetFrom).Property("to", &ValueTween::To, &ValueTween::SetTo);
    }

    // Final: a kind applies its value through SetValue alone.
    void OnUpdate(float factor, bool) final { Me().SetValue(From() * (1.0f - factor) + To() * factor); }

private:
    static V Load(const detail::TweenState& s, int at)
    {
        // Plain loads for the common types: a copy through memory would
        // cost each step a trip through the stack.
        const float* p = s.value + at;
        if constexpr (std::is_same_v<V, float>)
            return p[0];
        else if constexpr (std::is_same_v<V, Vector2>)
            return Vector2(p[0], p[1]);
        else if constexpr (std::is_same_v<V, Vector3>)
            return Vector3(p[0], p[1], p[2]);
        else {
            V v;
            std::memcpy(static_cast<void*>(&v), p, sizeof(V));
            return v;
        }
    }
    static void Store(detail::TweenState& s, int at, V v)
    {
        std::memcpy(s.value + at, static_cast<const void*>(&v), sizeof(V));
    }

    // The whole step of this kind, so that the walk makes one call for a
    // stretch of tweens of one kind and the interpolation is inlined.
    template <int MODE>
    static void Step(detail::TweenRun& run)
    {
        StepRun<Self::APPLY_CALLS_OUT, MODE>(run, std::uint8_t(Kinds() + MODE), [](detail::TweenState& st, float f) {
            V from, to;
            if constexpr (PACKED) {
                from = Load(st, 0);
                to = Load(st, detail::TweenState::VALUE_FLOATS);
            } else {
                const auto& me = *static_cast<const ValueTween*>(st.owner);
                from = me.m_Values.from;
                to = me.m_Values.to;
            }
            Self::ApplyValue(st, from * (1.0f - f) + to * f);
        });
    }
    static std::uint8_t Kinds()
    {
        static const std::uint8_t first = AddStepKinds({&Step<MODE_ONCE_FORWARD>, &Step<MODE_ONCE_REVERSE>,
                                                        &Step<MODE_LOOP_FORWARD>, &Step<MODE_LOOP_REVERSE>,
                                                        &Step<MODE_PING_PONG>});
        return first;
    }

    struct Values {
        V from;
        V to;
    };
    struct NoValues {};
    [[no_unique_address]] std::conditional_t<PACKED, NoValues, Values> m_Values{};

    Self& Me() { return static_cast<Self&>(*this); }
    const Self& Me() const { return static_cast<const Self&>(*this); }
};

} // namespace Engine
