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

float Ease(int method, float t)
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
    m_Curved = !curve.Empty();
    TakeExtras().animationCurve = std::move(curve);
}

const std::function<void()>& UITweener::OnFinished() const
{
    static const std::function<void()> none;
    return m_Extras ? m_Extras->onFinished : none;
}

void UITweener::SetOnFinished(std::function<void()> callback) { TakeExtras().onFinished = std::move(callback); }

void UITweener::SetTweenFactor(float factor)
{
    m_Factor = std::clamp(factor, 0.0f, 1.0f);
    Sample(m_Factor, false);
}

void UITweener::Play(bool forward)
{
    m_Direction = forward ? 1.0f : -1.0f;
    m_DelayLeft = delay;
    SetEnabled(true);
}

void UITweener::Stop() { SetEnabled(false); }

void UITweener::ResetToBeginning()
{
    m_Factor = m_Direction < 0.0f ? 1.0f : 0.0f;
    m_DelayLeft = delay;
    Sample(m_Factor, false);
}

void UITweener::Sample(float factor, bool isFinished) { OnUpdate(Eased(factor), isFinished); }

float UITweener::Curved(float eased) const { return m_Extras->animationCurve.Evaluate(eased); }

void UITweener::BeginPlay(float seconds)
{
    duration = seconds;
    m_Factor = 0.0f;
    m_Direction = 1.0f;
    m_DelayLeft = delay;
    if (seconds <= 0.0f) {
        m_Factor = 1.0f;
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
    if (Enabled() && !IsDestroyed())
        Step(dt);
}

void UITweener::Reflect()
{
    // A step longer than the whole path still lands inside it.
    if (m_Factor > 1.0f)
        m_Factor = std::max(0.0f, 1.0f - (m_Factor - 1.0f));
    else
        m_Factor = std::min(1.0f, -m_Factor);
    m_Direction = -m_Direction;
}

void UITweener::Finish()
{
    m_Factor = m_Direction > 0.0f ? 1.0f : 0.0f;
    Sample(m_Factor, true);
    if (IsDestroyed())
        return;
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

struct RunEntry {
    UITweener* tween; // null: a hole
    void (*step)(UITweener&, float);
};

struct RunningList {
    std::vector<RunEntry> items;
    std::size_t holes = 0;
    bool walking = false;
};

RunningList& Running()
{
    // Never destroyed: tweens may leave the list while statics are torn down.
    static RunningList* list = new RunningList;
    return *list;
}

void Report(const UITweener& t, const char* error)
{
    Log::Errorf("Exception in Update of {} on '{}': {}", t.Type().Name(), t.Name(), error);
}

} // namespace

void TweenDriver::Add(UITweener& tween)
{
    if (tween.m_RunSlot >= 0)
        return;
    auto& list = Running();
    tween.m_RunSlot = std::int32_t(list.items.size());
    list.items.push_back({&tween, tween.Stepper()});
}

void TweenDriver::Remove(UITweener& tween)
{
    if (tween.m_RunSlot < 0)
        return;
    auto& list = Running();
    list.items[std::size_t(tween.m_RunSlot)].tween = nullptr;
    ++list.holes;
    tween.m_RunSlot = -1;
}

std::size_t TweenDriver::Count() { return Running().items.size(); }

void TweenDriver::Step(std::size_t count)
{
    auto& list = Running();
    if (list.walking)
        return;
    list.walking = true;
    const float scaled = Time::DeltaTime();
    const float unscaled = Time::UnscaledDeltaTime();
    count = std::min(count, list.items.size());
    for (std::size_t i = 0; i < count; ++i) {
        // By index: a step may append (and so reallocate) or punch holes.
        const RunEntry e = list.items[i];
        if (!e.tween)
            continue;
        try {
            e.step(*e.tween, e.tween->ignoreTimeScale ? unscaled : scaled);
        } catch (const std::exception& error) {
            Report(*e.tween, error.what());
        } catch (...) {
            Report(*e.tween, "unknown exception");
        }
    }
    list.walking = false;
    if (list.holes == 0)
        return;
    std::size_t kept = 0;
    for (const RunEntry& e : list.items) {
        if (!e.tween)
            continue;
        e.tween->m_RunSlot = std::int32_t(kept);
        list.items[kept++] = e;
    }
    list.items.resize(kept);
    list.holes = 0;
}

} // namespace Engine::detail
