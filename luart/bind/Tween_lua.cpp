// The tweening package: UITweener, the common base, and the transform
// tweens TweenPosition, TweenRotation and TweenScale.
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

#include <functional>

namespace LuaRT::bind {

namespace {

template <class T>
void BindVectorTween(State& state, const char* name)
{
    Class<T>(state, name)
        .template Base<Engine::UITweener>()
        .Field("from", &T::from)
        .Field("to", &T::to)
        .Property("value", &T::Value, &T::SetValue)
        .Static("Begin", [](Engine::SceneObject& go, float duration, Engine::Vector3 target) {
            return T::Begin(go, duration, target);
        });
}

} // namespace

void BindTween(State& state)
{
    using Engine::UITweener;
    Class<UITweener>(state, "UITweener")
        .Base<Engine::Component>()
        .Field("method", &UITweener::method)
        .Field("style", &UITweener::style)
        .Field("ignoreTimeScale", &UITweener::ignoreTimeScale)
        .Field("delay", &UITweener::delay)
        .Field("duration", &UITweener::duration)
        .Field("tweenGroup", &UITweener::tweenGroup)
        .Property("tweenFactor", &UITweener::TweenFactor, &UITweener::SetTweenFactor)
        .Property("forward", &UITweener::Forward)
        .Method("SetOnFinished",
                [](UITweener& t, std::function<void()> callback) { t.onFinished = std::move(callback); })
        .Method("PlayForward", &UITweener::PlayForward)
        .Method("PlayReverse", &UITweener::PlayReverse)
        .Method("Play", [](UITweener& t) { t.Play(true); }, [](UITweener& t, bool forward) { t.Play(forward); })
        .Method("Stop", &UITweener::Stop)
        .Method("ResetToBeginning", &UITweener::ResetToBeginning)
        .Method("Sample", &UITweener::Sample)
        .Method("SetStartToCurrentValue", &UITweener::SetStartToCurrentValue)
        .Method("SetEndToCurrentValue", &UITweener::SetEndToCurrentValue)
        .Constant("LINEAR", int(Engine::LINEAR))
        .Constant("EASE_IN", int(Engine::EASE_IN))
        .Constant("EASE_OUT", int(Engine::EASE_OUT))
        .Constant("EASE_IN_OUT", int(Engine::EASE_IN_OUT))
        .Constant("BOUNCE_IN", int(Engine::BOUNCE_IN))
        .Constant("BOUNCE_OUT", int(Engine::BOUNCE_OUT))
        .Constant("STYLE_ONCE", int(Engine::STYLE_ONCE))
        .Constant("STYLE_LOOP", int(Engine::STYLE_LOOP))
        .Constant("STYLE_PING_PONG", int(Engine::STYLE_PING_PONG));
    BindVectorTween<Engine::TweenPosition>(state, "TweenPosition");
    BindVectorTween<Engine::TweenRotation>(state, "TweenRotation");
    BindVectorTween<Engine::TweenScale>(state, "TweenScale");
}

} // namespace LuaRT::bind
