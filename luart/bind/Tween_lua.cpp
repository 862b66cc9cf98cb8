// The tweening package: UITweener, the common base; the transform tweens
// TweenPosition, TweenRotation, TweenScale; the UI tweens TweenAlpha,
// TweenColor, TweenSize; and PlayTween, which plays a group of them.
//   local t = TweenPosition.Begin(go, 0.5, Vector3(0, 100, 0))
//   t.method = 2                       -- 0 linear, 1 ease in, 2 ease out,
//                                      -- 3 ease in-out, 4 bounce in, 5 bounce out
//   t.style = 0                        -- 0 once, 1 loop, 2 ping-pong
//   t:SetOnFinished(function() print("arrived") end)
//   t:ResetToBeginning() ; t:PlayForward()   -- or PlayReverse(), Play(false), Stop()
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/scene/SceneObject.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/UITweens.h"

#include <functional>

namespace LuaRT::bind {

namespace {

// Exposes tween animation to scripts: one common base, six value tweens and a component that plays
// groups. This template writes the binding shared by the value tweens, which differ only in the
// engine class T and the type V of the value they animate. Each gets from, to, value and a static
// Begin, and takes timing, easing and playback from UITweener. BindTween registers the base, then
// runs the template for each value tween, then binds PlayTween.
template <class T, class V = Engine::Vector3>
void BindValueTween(State& state, const char* name)
{
    // T must offer From, To and Value with their setters, and a static Begin taking an object, a
    // float and a V. The word template before Base is required because Class<T> depends on the
    // template parameter; without it the < would be parsed as less-than.
    Class<T>(state, name)
        .template Base<Engine::UITweener>()
        .Property("from", "Start value.", &T::From, &T::SetFrom)
        .Property("to", "End value.", &T::To, &T::SetTo)
        .Property("value", "The value now.", &T::Value, &T::SetValue)
        .Static("Begin", "Starts a tween of the object from its current value to the target over duration seconds; returns it.", [](Engine::SceneObject& go, float duration, V target) {
            // The lambda fixes the argument types the binder sees, so the target is read from Lua
            // as V: a Vector3 for TweenPosition, a plain number for TweenAlpha. Begin is static,
            // so scripts call it with a dot.
            return T::Begin(go, duration, target);
        });
}

} // namespace

// UITweener comes first because the classes bound by BindValueTween name it as their base.
void BindTween(State& state)
{
    using Engine::UITweener;
    // The constants are cast from the engine's own enumerators, so a script using
    // UITweener.EASE_IN follows the enum even if its numbering changes, which a literal number
    // would not. delay and tweenGroup are bound as plain fields, so writing them runs no setter.
    // forward can only be read; the direction is changed by playing. Play without an argument is
    // Play(true).
    Class<UITweener>(state, "UITweener", "The common base of tweens: timing, easing, style and direction.")
        .Base<Engine::Component>()
        .Property("method", "Easing method (LINEAR, EASE_IN, ...).", &UITweener::Method, &UITweener::SetMethod)
        .Property("style", "STYLE_ONCE, STYLE_LOOP or STYLE_PING_PONG.", &UITweener::Style, &UITweener::SetStyle)
        .Property("ignoreTimeScale", "Runs on unscaled time.", &UITweener::IgnoreTimeScale, &UITweener::SetIgnoreTimeScale)
        .Field("delay", "Seconds before it starts.", &UITweener::delay)
        .Property("duration", "Seconds of one pass.", &UITweener::Duration, &UITweener::SetDuration)
        .Field("tweenGroup", "Group number, for playing tweens together.", &UITweener::tweenGroup)
        .Property("tweenFactor", "Position in the pass, 0 to 1.", &UITweener::TweenFactor, &UITweener::SetTweenFactor)
        .Property("forward", "Plays forward (not reversed).", &UITweener::Forward)
        .Method("SetOnFinished", "Calls fn when a pass ends.",
                [](UITweener& t, std::function<void()> callback) { t.SetOnFinished(std::move(callback)); })
        .Method("PlayForward", "Plays from the start towards the end.", &UITweener::PlayForward)
        .Method("PlayReverse", "Plays from the end towards the start.", &UITweener::PlayReverse)
        .Method("Play", "Plays forward, or in the direction given.", [](UITweener& t) { t.Play(true); }, [](UITweener& t, bool forward) { t.Play(forward); })
        .Method("Stop", "Stops where it is.", &UITweener::Stop)
        .Method("ResetToBeginning", "Goes back to the start of the pass.", &UITweener::ResetToBeginning)
        .Method("Sample", "Applies the value at a factor.", &UITweener::Sample)
        .Method("SetStartToCurrentValue", "Makes the current value the start.", &UITweener::SetStartToCurrentValue)
        .Method("SetEndToCurrentValue", "Makes the current value the end.", &UITweener::SetEndToCurrentValue)
        .Constant("LINEAR", "Constant speed.", int(Engine::LINEAR))
        .Constant("EASE_IN", "Slow start.", int(Engine::EASE_IN))
        .Constant("EASE_OUT", "Slow end.", int(Engine::EASE_OUT))
        .Constant("EASE_IN_OUT", "Slow start and end.", int(Engine::EASE_IN_OUT))
        .Constant("BOUNCE_IN", "Bounces at the start.", int(Engine::BOUNCE_IN))
        .Constant("BOUNCE_OUT", "Bounces at the end.", int(Engine::BOUNCE_OUT))
        .Constant("STYLE_ONCE", "One pass.", int(Engine::STYLE_ONCE))
        .Constant("STYLE_LOOP", "Passes again and again.", int(Engine::STYLE_LOOP))
        .Constant("STYLE_PING_PONG", "Forward and back again and again.", int(Engine::STYLE_PING_PONG));
    // The default V, Vector3, serves position, rotation and scale, so the target of a rotation
    // tween is also given as a Vector3 and not as a Quaternion.
    BindValueTween<Engine::TweenPosition>(state, "TweenPosition");
    BindValueTween<Engine::TweenRotation>(state, "TweenRotation");
    BindValueTween<Engine::TweenScale>(state, "TweenScale");
    // Alpha is a single number, so V has to be named here and in the two calls below.
    BindValueTween<Engine::TweenAlpha, float>(state, "TweenAlpha");
    BindValueTween<Engine::TweenColor, Engine::Color>(state, "TweenColor");
    BindValueTween<Engine::TweenSize, Engine::Vector2>(state, "TweenSize");
    using Engine::PlayTween;
    // tweenTarget is stored as a handle: the getter resolves it to an object and the setter
    // accepts nil. The other options are plain fields, so setting them starts nothing until Play
    // is called. Play() is the same as Play(true).
    Class<PlayTween>(state, "PlayTween", "Plays the tweens of a group on a target when clicked or asked.")
        .Base<Engine::Component>()
        .Property(
            "tweenTarget", "Object whose tweens play (nil: its own).", [](const PlayTween& p) { return p.tweenTarget.Get(); },
            [](PlayTween& p, Engine::SceneObject* o) { p.tweenTarget = o; })
        .Field("tweenGroup", "Group number of the tweens played.", &PlayTween::tweenGroup)
        .Field("includeChildren", "Also the tweens below the target.", &PlayTween::includeChildren)
        .Field("playDirection", "1 forward, -1 reverse, 0 toggle.", &PlayTween::playDirection)
        .Field("resetOnPlay", "Start each tween from its beginning.", &PlayTween::resetOnPlay)
        .Method("Play", "Plays the group's tweens (forward false: the other way); returns how many.", [](PlayTween& p) { return p.Play(true); }, [](PlayTween& p, bool forward) { return p.Play(forward); });
}

} // namespace LuaRT::bind
