/*
 * Moves tweens along their path, eases the factor, and keeps the packed list that running tweens
 * are stepped from. Settings go through State(), which finds the live state in that list or in the
 * component; a change that calls for another step function is followed by RefreshKind. Enabling
 * copies the state into the list, disabling copies it back and leaves a hole. TweenDriver::Step
 * walks the list by stretches of equal kind, then closes the holes.
 */
#include "engine/tween/UITweener.h"

#include "engine/core/Log.h"
#include "engine/runtime/Time.h"
#include "engine/scene/SceneObject.h"
#include "engine/tween/detail/TweenDriver.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>
#include <vector>

namespace Engine {

namespace {

float BounceOut(float t)
{
    // Four parabolic arcs of falling height, the last touching 1 at t = 1.
    constexpr float n = 7.5625f;
    // n is d * d, so neighbouring arcs meet at height 1. For t = 0.5 the second arc applies: t
    // becomes about -0.045, and 0.0156 + 0.75 gives 0.7656.
    constexpr float d = 2.75f;
    if (t < 1.0f / d)
        return n * t * t;
    if (t < 2.0f / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

} // namespace

float Ease(int method, float t) noexcept
{
    constexpr float pi = std::numbers::pi_v<float>;
    switch (method) {
    case EASE_IN:
        return 1.0f - std::sin(0.5f * pi * (1.0f - t));
    case EASE_OUT:
        return std::sin(0.5f * pi * t);
    case EASE_IN_OUT:
        return t - std::sin(2.0f * pi * t) / (2.0f * pi);
    case BOUNCE_IN:
        return 1.0f - BounceOut(1.0f - t);
    case BOUNCE_OUT:
        return BounceOut(t);
    default:
        return t;
    }
}

UITweener::~UITweener()
{
    // A kind that overrides OnDisable without calling the base version
    // would otherwise leave its state in the list, pointing here.
    if (m_RunSlot >= 0)
        detail::TweenDriver::Remove(*this);
}

// While the tween runs this points into a vector, so the reference must not be kept across
// anything that may enable a tween or disable this one.
detail::TweenState& UITweener::State() { return m_RunSlot >= 0 ? detail::TweenDriver::At(m_RunSlot) : m_State; }

const detail::TweenState& UITweener::State() const
{
    return m_RunSlot >= 0 ? detail::TweenDriver::At(m_RunSlot) : m_State;
}

void UITweener::SetStepKinds(std::uint8_t first)
{
    m_Kinds = first;
    RefreshKind();
}

std::uint8_t UITweener::AddStepKinds(const StepFunction (&steps)[STEP_MODES])
{
    return detail::TweenDriver::AddKinds(steps, STEP_MODES);
}

void UITweener::RefreshKind()
{
    using detail::TweenState;
    auto& s = State();
    // Written as !(duration > 0) so that NaN also gets kind 0; the other kinds divide by the
    // duration untested.
    if (m_Kinds == 0 || (s.flags & TweenState::CURVED) || !(s.duration > 0.0f)) {
        s.kind = 0;
        return;
    }
    const bool reverse = (s.flags & TweenState::REVERSE) != 0;
    int mode = reverse ? MODE_ONCE_REVERSE : MODE_ONCE_FORWARD;
    if (s.style == STYLE_LOOP)
        mode = reverse ? MODE_LOOP_REVERSE : MODE_LOOP_FORWARD;
    else if (s.style == STYLE_PING_PONG)
        mode = MODE_PING_PONG;
    // For a kind whose functions begin at 6, a reversed loop (mode 3) gets 9.
    s.kind = std::uint8_t(m_Kinds + mode);
}

void UITweener::SetDuration(float seconds)
{
    State().duration = seconds;
    RefreshKind();
}

void UITweener::SetMethod(int method)
{
    m_Method = method;
    // Tested before narrowing, so 257 becomes LINEAR and not 1, while Method() still returns 257.
    State().method = std::uint8_t(method >= LINEAR && method <= BOUNCE_OUT ? method : LINEAR);
}

void UITweener::SetStyle(int style)
{
    m_Style = style;
    State().style = std::uint8_t(style == STYLE_LOOP || style == STYLE_PING_PONG ? style : STYLE_ONCE);
    RefreshKind();
}

namespace {
void SetFlag(detail::TweenState& s, std::uint8_t flag, bool on)
{
    s.flags = std::uint8_t(on ? s.flags | flag : s.flags & ~flag);
}
} // namespace

void UITweener::SetIgnoreTimeScale(bool ignore) { SetFlag(State(), detail::TweenState::UNSCALED, ignore); }

UITweener::Extras& UITweener::TakeExtras()
{
    if (!m_Extras)
        m_Extras = std::make_unique<Extras>();
    return *m_Extras;
}

const KeyedCurve& UITweener::AnimationCurve() const
{
    static const KeyedCurve none;
    return m_Extras ? m_Extras->animationCurve : none;
}

void UITweener::SetAnimationCurve(KeyedCurve curve)
{
    const bool curved = !curve.Empty();
    TakeExtras().animationCurve = std::move(curve);
    // The kinds' own steps leave the curve out; kind 0 applies it.
    SetFlag(State(), detail::TweenState::CURVED, curved);
    RefreshKind();
}

const std::function<void()>& UITweener::OnFinished() const
{
    static const std::function<void()> none;
    return m_Extras ? m_Extras->onFinished : none;
}

void UITweener::SetOnFinished(std::function<void()> callback) { TakeExtras().onFinished = std::move(callback); }

void UITweener::SetTweenFactor(float factor)
{
    const float f = std::clamp(factor, 0.0f, 1.0f);
    State().factor = f;
    Sample(f, false);
}

// The factor is left alone, so a play turned round halfway goes back from where it is.
void UITweener::Play(bool forward)
{
    auto& s = State();
    SetFlag(s, detail::TweenState::REVERSE, !forward);
    s.delayLeft = delay;
    RefreshKind();
    SetEnabled(true);
}

void UITweener::Stop() { SetEnabled(false); }

void UITweener::ResetToBeginning()
{
    auto& s = State();
    s.factor = Forward() ? 0.0f : 1.0f;
    s.delayLeft = delay;
    Sample(s.factor, false);
}

void UITweener::Sample(float factor, bool isFinished) { OnUpdate(Eased(State(), factor), isFinished); }

void UITweener::ReportFailure(const UITweener& t, const char* error)
{
    Log::Errorf("Exception in Update of {} on '{}': {}", t.Type().Name(), t.Name(), error);
}

// Needs m_Extras: Eased calls this only under CURVED, which SetAnimationCurve sets after storing
// the curve there.
float UITweener::Curved(float eased) const { return m_Extras->animationCurve.Evaluate(eased); }

void UITweener::BeginPlay(float seconds)
{
    auto& s = State();
    s.duration = seconds;
    s.factor = 0.0f;
    SetFlag(s, detail::TweenState::REVERSE, false);
    s.delayLeft = delay;
    RefreshKind();
    // The end value is applied here without waiting for the delay. This path does not go through
    // Finish, so it does not call the finished callback.
    if (seconds <= 0.0f) {
        s.factor = 1.0f;
        Sample(1.0f, true);
        SetEnabled(false);
        return;
    }
    Sample(0.0f, false);
    SetEnabled(true);
}

void UITweener::OnEnable() { detail::TweenDriver::Add(*this); }
void UITweener::OnDisable() { detail::TweenDriver::Remove(*this); }

void UITweener::Advance(float dt)
{
    if (!Enabled() || IsDestroyed())
        return;
    // Through OnUpdate, which applies what a kind's own step would.
    auto& s = State();
    const Moved moved = Move(s, dt); // any mode: the preview may step back
    if (moved == Moved::ENDED)
        Finish();
    else if (moved == Moved::MOVED)
        OnUpdate(Eased(s, s.factor), false);
}

float UITweener::Reflect(detail::TweenState& s, float factor) noexcept
{
    // The kind needs no refresh, as MODE_PING_PONG and MODE_ANY read this flag on each step.
    // Factor 1.3 comes back as 0.7, -0.2 as 0.2, and 2.5 is held at 0.
    s.flags ^= detail::TweenState::REVERSE;
    // A step longer than the whole path still lands inside it.
    if (factor > 1.0f)
        return std::max(0.0f, 1.0f - (factor - 1.0f));
    return std::min(1.0f, -factor);
}

void UITweener::StepThroughUpdate(detail::TweenRun& run)
{
    StepRun<true, MODE_ANY>(run, 0, [](detail::TweenState& s, float eased) { s.owner->OnUpdate(eased, false); });
}

void UITweener::Finish()
{
    const float end = Forward() ? 1.0f : 0.0f;
    // Move leaves the overshoot in the factor, say 1.04; storing the exact end lets a later
    // reverse play start from there.
    State().factor = end;
    Sample(end, true);
    if (IsDestroyed())
        return;
    // Comes before the callback, so that a play the callback starts is not switched off again.
    SetEnabled(false);
    // A copy: the callback may set a new one or play the tween again.
    if (m_Extras && m_Extras->onFinished) {
        auto done = m_Extras->onFinished;
        done();
    }
}

} // namespace Engine

namespace Engine::detail {

namespace {

// An entry's index is its owner's m_RunSlot, so entries keep their place until Step closes the
// holes.
struct RunningList {
    std::vector<TweenState> items;
    std::size_t holes = 0;
    bool walking = false;
};

RunningList& Running()
{
    // Never destroyed: tweens may leave the list while statics are torn down.
    static RunningList* list = new RunningList;
    return *list;
}

struct KindTable {
    TweenDriver::StepFunction steps[256];
    std::size_t count = 1; // entry 0 steps through OnUpdate
};

// throughUpdate matters only on the first call, which builds the table. It is passed in because
// StepThroughUpdate is private to UITweener, whose friend is TweenDriver and not this function.
KindTable& Kinds(TweenDriver::StepFunction throughUpdate)
{
    static KindTable table = [throughUpdate] {
        KindTable t;
        std::fill(std::begin(t.steps), std::end(t.steps), throughUpdate);
        return t;
    }();
    return table;
}

} // namespace

TweenDriver::StepFunction* TweenDriver::Steps() { return Kinds(&UITweener::StepThroughUpdate).steps; }

// With five steps to a kind, the first kind gets 1 to 5 and the next 6 to 10. Fifty kinds reach
// 250; one more would need 255, which is HOLE, and gets 0.
std::uint8_t TweenDriver::AddKinds(const StepFunction* steps, std::size_t count)
{
    auto& table = Kinds(&UITweener::StepThroughUpdate);
    // Kind HOLE stays unused.
    if (table.count + count > TweenState::HOLE)
        return 0;
    const std::size_t first = table.count;
    std::copy(steps, steps + count, table.steps + first);
    table.count += count;
    return std::uint8_t(first);
}

void TweenDriver::Add(UITweener& tween)
{
    if (tween.m_RunSlot >= 0)
        return;
    auto& list = Running();
    // May move the array, which is why StepRun fetches its base again after calls that can lead
    // here.
    list.items.push_back(tween.m_State);
    tween.m_RunSlot = std::int32_t(list.items.size() - 1);
}

void TweenDriver::Remove(UITweener& tween)
{
    if (tween.m_RunSlot < 0)
        return;
    auto& list = Running();
    TweenState& s = list.items[std::size_t(tween.m_RunSlot)];
    tween.m_State = s;
    // Not erased, since a walk may be in progress and other tweens' slots must hold. The null
    // owner marks the entry for squeezing; the kind HOLE makes the walk skip it.
    s.owner = nullptr;
    s.kind = TweenState::HOLE;
    ++list.holes;
    tween.m_RunSlot = -1;
}

TweenState& TweenDriver::At(std::int32_t slot) { return Running().items[std::size_t(slot)]; }

// Holes count too: this is a bound on slots, not the number of running tweens.
std::size_t TweenDriver::Count() { return Running().items.size(); }

void TweenDriver::Step(std::size_t count)
{
    auto& list = Running();
    // A call from within a step returns at once, as squeezing here would shift entries under the
    // outer walk.
    if (list.walking)
        return;
    list.walking = true;
    const float scaled = Time::DeltaTime();
    const float unscaled = Time::UnscaledDeltaTime();
    StepFunction* const steps = Steps();
    TweenRun run{&list.items, 0, std::min(count, list.items.size()), scaled, unscaled};
    while (run.next < run.end) {
        // Read through the vector each time, since a step may have moved its array. Kinds 1, 1, 1,
        // 6, 6 take two calls, one for each stretch.
        const std::uint8_t kind = list.items[run.next].kind;
        if (kind == TweenState::HOLE)
            ++run.next;
        else
            steps[kind](run);
    }
    list.walking = false;
    if (list.holes == 0)
        return;
    std::size_t kept = 0;
    for (const TweenState& s : list.items) {
        if (!s.owner)
            continue;
        // kept never passes the entry being read, so copying down overwrites nothing still needed.
        // With slots A, hole, C, the last moves from 2 to 1 and its owner's slot follows.
        s.owner->m_RunSlot = std::int32_t(kept);
        list.items[kept++] = s;
    }
    list.items.resize(kept);
    list.holes = 0;
}

} // namespace Engine::detail
