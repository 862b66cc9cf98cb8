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
// them in one list and steps them in one walk right after the frame's
// Update (see detail/TweenDriver.h). A tween enabled during that Update (or
// the walk) takes its first step in the next frame, as a component enabled
// then would. Derived tweens that override OnEnable or OnDisable call the
// base version, which enters and leaves that list.
//
//   auto* t = TweenPosition::Begin(go, 0.5f, {0, 100, 0});
//   t->method = EASE_OUT;
//   t->SetOnFinished([] { ... });
#include "engine/core/KeyedCurve.h"
#include "engine/scene/Component.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

namespace Engine {

namespace detail {
struct TweenDriver;
}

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
float Ease(int method, float factor);

class UITweener : public Component {
public:
    // The common settings, for the Declare of each derived tween.
    template <typename T>
    static void DeclareTweener(ComponentDeclaration<T>& d)
    {
        d.Field("method", &UITweener::method)
            .Field("style", &UITweener::style)
            .Field("ignoreTimeScale", &UITweener::ignoreTimeScale)
            .Field("delay", &UITweener::delay)
            .Field("duration", &UITweener::duration)
            .Field("tweenGroup", &UITweener::tweenGroup);
    }

    // Settings read only when a play starts and the rarely used extras
    // come first; the fields each step reads follow, next to a derived
    // kind's own per-frame fields (from, to, its target), so that a step
    // reads one stretch of the component.
    float delay = 0.0f;
    int tweenGroup = 0;

private:
    struct Extras {
        KeyedCurve animationCurve;
        std::function<void()> onFinished;
    };
    std::unique_ptr<Extras> m_Extras;

public:
    float duration = 1.0f;
    int method = LINEAR;
    int style = STYLE_ONCE;
    bool ignoreTimeScale = false;

private:
    bool m_Curved = false; // the animation curve has keys
    float m_Factor = 0.0f;
    float m_Direction = 1.0f;
    float m_DelayLeft = 0.0f;
    std::int32_t m_RunSlot = -1; // index in the running list, -1 when absent

public:
    // When it has keys, the eased factor goes through it as well (so an
    // author can shape the motion beyond the fixed methods). Empty at first.
    const KeyedCurve& AnimationCurve() const;
    void SetAnimationCurve(KeyedCurve curve);
    // Runs when a play in either direction completes; none at first.
    const std::function<void()>& OnFinished() const;
    void SetOnFinished(std::function<void()> callback);

    // 0 at the start, 1 at the end of the path (before easing).
    float TweenFactor() const { return m_Factor; }
    void SetTweenFactor(float factor);
    // True while the last play asked for the forward direction.
    bool Forward() const { return m_Direction > 0.0f; }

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

    // One frame of dt seconds. A kind may override it with StepWith and its
    // own apply, so that the frame's walk runs the whole step of that kind
    // without further calls.
    virtual void Step(float dt)
    {
        StepWith(dt, [this](float eased) { OnUpdate(eased, false); });
    }
    // Waits out the delay, moves the factor by dt and applies the eased
    // factor with apply(eased); the end of a once-style play goes to Finish.
    template <typename Apply>
    void StepWith(float dt, Apply&& apply)
    {
        if (m_DelayLeft > 0.0f) [[unlikely]] {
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
            if (m_Factor > 1.0f || m_Factor < 0.0f)
                Reflect();
        } else if ((m_Direction > 0.0f && m_Factor >= 1.0f) || (m_Direction < 0.0f && m_Factor <= 0.0f)) {
            Finish();
            return;
        }
        apply(Eased(m_Factor));
    }
    // The factor clamped to [0, 1], eased by the method and the curve.
    float Eased(float factor) const
    {
        factor = std::clamp(factor, 0.0f, 1.0f);
        const float eased = method == LINEAR ? factor : Ease(method, factor);
        return m_Curved ? Curved(eased) : eased;
    }

private:
    friend struct detail::TweenDriver;
    // Ping-pong past an end: reflects there and turns round.
    void Reflect();
    // A once-style play reached its end: samples it as finished, disables
    // and calls the finished callback.
    void Finish();
    float Curved(float eased) const;
    Extras& TakeExtras();

protected:
    // How the frame's walk steps this tween: by default through the
    // virtual Step; a kind may give a function that does its whole step.
    using StepFunction = void (*)(UITweener& tween, float dt);
    virtual StepFunction Stepper() const
    {
        return [](UITweener& t, float dt) { t.Step(dt); };
    }
};

// A tween of one value of type V from `from` to `to`. Self, the tween kind,
// reads and writes the animated property with Value() and SetValue(V); the
// value at an eased factor f is from * (1 - f) + to * f.
template <typename Self, typename V>
class ValueTween : public UITweener {
public:
    V from;
    V to;

    // Takes the object's tween of this kind, adding one if there is none, and
    // plays it from the property's current value to target (see
    // UITweener::Begin).
    static Self* Begin(SceneObject& go, float duration, V target)
    {
        Self* t = Prepare<Self>(go);
        t->from = t->Value();
        t->to = target;
        t->BeginPlay(duration);
        return t;
    }

    void SetStartToCurrentValue() override { from = Me().Value(); }
    void SetEndToCurrentValue() override { to = Me().Value(); }

protected:
    ValueTween(V start, V end) : from(start), to(end) {}

    // The common settings and from/to, for the kind's Declare.
    static void DeclareValue(ComponentDeclaration<Self>& d)
    {
        DeclareTweener(d);
        d.Field("from", &ValueTween::from).Field("to", &ValueTween::to);
    }

    // Final: a kind applies its value through SetValue alone.
    void OnUpdate(float factor, bool) final { Me().SetValue(from * (1.0f - factor) + to * factor); }
    void Step(float dt) final { StepValue(dt); }
    StepFunction Stepper() const final
    {
        return [](UITweener& t, float dt) { static_cast<ValueTween&>(t).StepValue(dt); };
    }

private:
    void StepValue(float dt)
    {
        StepWith(dt, [this](float f) { Me().SetValue(from * (1.0f - f) + to * f); });
    }
    Self& Me() { return static_cast<Self&>(*this); }
    const Self& Me() const { return static_cast<const Self&>(*this); }
};

} // namespace Engine
