#include "engine/tween/UITweener.h"

#include "engine/runtime/Time.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

void UITweener::Sample(float factor, bool isFinished)
{
    factor = std::clamp(factor, 0.0f, 1.0f);
    float eased = method == LINEAR ? factor : Ease(method, factor);
    if (!animationCurve.Empty())
        eased = animationCurve.Evaluate(eased);
    OnUpdate(eased, isFinished);
}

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

void UITweener::Update() { Step(ignoreTimeScale ? Time::UnscaledDeltaTime() : Time::DeltaTime()); }

void UITweener::Advance(float dt)
{
    if (Enabled() && !IsDestroyed())
        Step(dt);
}

void UITweener::Step(float dt)
{
    if (m_DelayLeft > 0.0f) {
        m_DelayLeft -= dt;
        if (m_DelayLeft > 0.0f)
            return;
        dt = -m_DelayLeft;
        m_DelayLeft = 0.0f;
    }
    // A zero duration finishes in the first frame that reaches it.
    const float step = duration > 0.0f ? dt / duration : 2.0f;
    m_Factor += step * m_Direction;

    if (style == STYLE_LOOP) {
        if (m_Factor > 1.0f || m_Factor < 0.0f)
            m_Factor -= std::floor(m_Factor);
    } else if (style == STYLE_PING_PONG) {
        // Reflects at either end; a step longer than the whole path still
        // lands inside it.
        if (m_Factor > 1.0f) {
            m_Factor = std::max(0.0f, 1.0f - (m_Factor - 1.0f));
            m_Direction = -m_Direction;
        } else if (m_Factor < 0.0f) {
            m_Factor = std::min(1.0f, -m_Factor);
            m_Direction = -m_Direction;
        }
    } else if ((m_Direction > 0.0f && m_Factor >= 1.0f) || (m_Direction < 0.0f && m_Factor <= 0.0f)) {
        m_Factor = m_Direction > 0.0f ? 1.0f : 0.0f;
        Sample(m_Factor, true);
        if (IsDestroyed())
            return;
        SetEnabled(false);
        // A copy: the callback may set a new one or play the tween again.
        if (auto done = onFinished)
            done();
        return;
    }
    Sample(m_Factor, false);
}

} // namespace Engine
