#pragma once
// The value-tweening package: a component per animated property, driven by
// the frame's elapsed time. UITweener is the common base; a derived tween
// turns the eased factor into its property in Sample.
//
// A tween runs while it is enabled. Playing enables it and restarts its
// delay; reaching the end of a once-style play disables it again and then
// calls the finished callback, so the callback may play the tween anew.
//
//   auto* t = TweenPosition::Begin(go, 0.5f, {0, 100, 0});
//   t->method = EASE_OUT;
//   t->onFinished = [] { ... };
#include "engine/core/KeyedCurve.h"
#include "engine/scene/Component.h"

#include <functional>

namespace Engine {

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
    float m_Factor = 0.0f;
    float m_Direction = 1.0f;
    float m_DelayLeft = 0.0f;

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

    // The fields each frame reads come first, next to the play state, so a
    // running tween's step touches as few cache lines as it can.
    float duration = 1.0f;
    int method = LINEAR;
    int style = STYLE_ONCE;
    bool ignoreTimeScale = false;
    float delay = 0.0f;
    int tweenGroup = 0;
    // When it has keys, the eased factor goes through it as well (so an
    // author can shape the motion beyond the fixed methods).
    KeyedCurve animationCurve;
    // Runs when a play in either direction completes.
    std::function<void()> onFinished;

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
    void Update() override;

private:
    void Step(float dt);
};

} // namespace Engine
