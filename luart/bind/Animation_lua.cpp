// Animation clips, the legacy animation component and its states, animator
// controllers and the animator, as scripts reach them.
//   local clip = AnimationClip.New("idle", 1.5)
//   clip:AddEvent(0.5, "OnFrameEvent", "step")
//   local anim = go:AddComponent("Animation") ; anim:AddClip(clip) ; anim:AddClip(clip, "rest")
//   anim:CrossFade("rest", 0.25) ; anim:GetState("rest").speed = 2
//   local controller = AnimatorController.New("hero") ; controller:AddClip(clip)
//   go:GetComponent("Animator").runtimeAnimatorController = controller
//   Tools.GetAnimClipLenght(go:GetComponent("Animator"), "idle")   --> 1.5
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <string>

namespace LuaRT::bind {

namespace {

// The clip as the component shares it, so that a script holding it keeps it.
std::shared_ptr<Engine::AnimationClip> ClipOf(const Engine::Animation& animation, const std::string& name)
{
    // An unknown name gives no state and so an empty pointer, which the script sees as nil. The
    // state is only looked at for the length of this call; what goes out is the clip, not the
    // state that holds it.
    const Engine::AnimationState* s = animation.GetState(name);
    return s ? s->Clip() : nullptr;
}

} // namespace

// Registers the enums and classes of this area one after the other; each chained call adds one
// script name with its help text. A member pointer is bound where the engine's signature already
// fits. A lambda stands in where an argument may be left out, an overload has to be picked, or a
// result has to be converted, as with the sizes cast to int.
void BindAnimation(State& state)
{
    using namespace Engine;
    // Once and Clamp carry the same engine value, so the two cannot be told apart afterwards: a
    // state set to WrapMode.Clamp compares equal to WrapMode.Once.
    Enum(state, "WrapMode", "What an animation state does at the end of its clip.")
        .Value("Default", "The clip's mode, else the component's, else Once.", AnimationWrapMode::Default)
        .Value("Once", "Stops at the end and rewinds.", AnimationWrapMode::Once)
        .Value("Clamp", "The same as Once.", AnimationWrapMode::Once)
        .Value("Loop", "Starts over.", AnimationWrapMode::Loop)
        .Value("PingPong", "Runs back and forth.", AnimationWrapMode::PingPong)
        .Value("ClampForever", "Holds the last pose and keeps playing.", AnimationWrapMode::ClampForever);
    // StopSameLayer is what Play, CrossFade and the two queued calls below fall back to when a
    // script gives no mode, so StopAll has to be asked for.
    Enum(state, "PlayMode", "Which states playing a state stops.")
        .Value("StopSameLayer", "Those of its layer.", PlayMode::StopSameLayer)
        .Value("StopAll", "All of them.", PlayMode::StopAll);
    // PlayQueued and CrossFadeQueued use CompleteOthers when the script leaves the queue mode out.
    Enum(state, "QueueMode", "When a queued state starts.")
        .Value("CompleteOthers", "Once the other states of its layer have finished.", QueueMode::CompleteOthers)
        .Value("PlayNow", "At once.", QueueMode::PlayNow);
    // The fields are bound straight to the members, so a script's write changes the clip itself.
    // Components share clips through shared pointers, so the change shows wherever the same clip
    // is held. The two counts have getters only: curves and events grow through SetCurve and
    // AddEvent.
    Class<AnimationClip>(state, "AnimationClip",
                         "Curves of positions, rotations, scales and float fields by path below the animated object, "
                         "and events; played by Animation.")
        .Base<Object>()
        .Constructor<std::string, float>("A clip of the name and length in seconds, without curves.")
        .Field("name", "The clip's name.", &AnimationClip::name)
        .Field("length", "Its length in seconds.", &AnimationClip::length)
        .Field("frameRate", "The frames per second it was made at (and is baked at).", &AnimationClip::frameRate)
        .Field("wrapMode", "WrapMode of states that do not set their own.", &AnimationClip::wrapMode)
        .Field("legacy", "Played by the legacy Animation component.", &AnimationClip::legacy)
        .Property("curveCount", "The number of curves.", [](const AnimationClip& c) { return int(c.curves.size()); })
        .Property("eventCount", "The number of events.", [](const AnimationClip& c) { return int(c.events.size()); })
        .Method("SetCurve",
                "Animates the float field of the first component of the type on the object at path (\"\": the "
                "animated object) by a KeyedCurve.",
                [](AnimationClip& c, std::string path, std::string type, std::string field, const KeyedCurve& curve) {
                    // The three strings arrive by value and are moved on, which saves a second
                    // copy; the curve is passed by reference.
                    c.SetCurve(std::move(path), std::move(type), std::move(field), curve);
                })
        .Method("AddEvent",
                "Adds an event at time (seconds) calling functionName on the animated object's components with the "
                "text parameter.",
                [](AnimationClip& c, float time, std::string function, std::optional<std::string> text) {
                    // An event without a function name would have nothing to call, so it is
                    // refused before the clip is touched. A missing text is no error and becomes
                    // "".
                    if (function.empty())
                        throw std::invalid_argument("AnimationClip.AddEvent: a function name is needed");
                    // The values go in by position, so their order has to follow AnimationEvent's
                    // members. AddEvent(0.5, "OnFrameEvent", "step") stores {0.5, "OnFrameEvent",
                    // "step", 0.0, 0}; the last two are not offered to scripts, and GetEvent does
                    // not return them either.
                    c.AddEvent({time, std::move(function), text.value_or(""), 0.0f, 0});
                })
        .Method("GetEvent", "Event i (from 1): time, functionName, stringParameter.", [](const AnimationClip& c, int i) {
            // The test for i < 1 comes first because a negative int cast to size_t would become a
            // huge number. With two events, 1 and 2 pass while 0 and 3 raise an error.
            if (i < 1 || std::size_t(i) > c.events.size())
                throw std::out_of_range("AnimationClip.GetEvent: no event " + std::to_string(i));
            // Scripts count from 1 and the container from 0, so event 1 is element 0. make_tuple
            // copies the time and both strings, so the results stay valid when a later AddEvent
            // changes the container.
            const AnimationEvent& e = c.events[std::size_t(i - 1)];
            return std::make_tuple(e.time, e.functionName, e.stringParameter);
        });
    // time and normalizedTime are two views of one position: in a clip of 2 seconds, time 0.5 is
    // normalizedTime 0.25. Both are set through functions, whereas speed, weight and layer are
    // plain members. A wrapMode left at Default hands the choice on to the clip.
    Class<AnimationState>(state, "AnimationState", "A clip of an Animation under a name, with its playing state.")
        .Base<Object>()
        .Field("name", "The name the component holds it under.", &AnimationState::name)
        .Field("speed", "Time runs at this many seconds per second.", &AnimationState::speed)
        .Field("weight", "Its share of the pose.", &AnimationState::weight)
        .Field("enabled", "Playing.", &AnimationState::enabled)
        .Field("wrapMode", "WrapMode (Default: the clip's).", &AnimationState::wrapMode)
        .Field("layer", "States of higher layers take weight first.", &AnimationState::layer)
        .Property("clip", "Its clip.", [](const AnimationState& s) { return s.Clip(); })
        .Property("length", "The clip's length in seconds.", &AnimationState::Length)
        .Property("frameRate", "The clip's frame rate.", &AnimationState::FrameRate)
        .Property("time", "Seconds played (setting it skips the events between).", &AnimationState::Time,
                  &AnimationState::SetTime)
        .Property("normalizedTime", "Time as a share of the length.", &AnimationState::NormalizedTime,
                  &AnimationState::SetNormalizedTime);
    // Names are the keys here: the calls that take a name find the state AddClip made for it. One
    // clip can be held under several names, as idle and rest in the example at the top. AddClip
    // has two forms, and the one without newName leaves the naming to the component.
    Class<Animation>(state, "Animation", "Legacy animation: plays clips held under names, with fades, queues and events.")
        .Base<Component>()
        .Method("AddClip", "Adds the clip under its own name, or under newName (replacing a clip of that name).",
                [](Animation& a, std::shared_ptr<AnimationClip> clip) { a.AddClip(std::move(clip)); },
                [](Animation& a, std::shared_ptr<AnimationClip> clip, std::string newName) {
                    a.AddClip(std::move(clip), std::move(newName));
                })
        .Method("RemoveClip", "Removes the clip under name.",
                [](Animation& a, const std::string& name) { a.RemoveClip(name); })
        .Method("GetClip", "The clip under name, or nil.", &ClipOf)
        .Method("GetClipCount", "The number of clips.", &Animation::GetClipCount)
        .Method("GetState", "The AnimationState under name, or nil.",
                [](const Animation& a, const std::string& name) { return a.GetState(name); })
        .Method("Play", "Plays the default clip or the named one (PlayMode: StopSameLayer); false without it.",
                [](Animation& a, std::optional<std::string> name, std::optional<PlayMode> mode) {
                    // Both arguments may be nil independently, so Play(nil, PlayMode.StopAll)
                    // starts the default clip and stops all the others. The name decides which
                    // overload runs; the result of either goes back to the script.
                    return name ? a.Play(*name, mode.value_or(PlayMode::StopSameLayer))
                                : a.Play(mode.value_or(PlayMode::StopSameLayer));
                })
        .Method("CrossFade", "Fades the named clip in over fadeLength seconds (0.3) while the others fade out.",
                [](Animation& a, const std::string& name, std::optional<float> fade, std::optional<PlayMode> mode) {
                    // value_or replaces only a missing argument, so a fade of 0 stays 0. To give a
                    // mode and keep the usual fade, pass nil between them: CrossFade("rest", nil,
                    // PlayMode.StopAll) fades over 0.3 seconds.
                    a.CrossFade(name, fade.value_or(0.3f), mode.value_or(PlayMode::StopSameLayer));
                })
        .Method("Blend", "Fades the named clip to targetWeight (1) over fadeLength (0.3).",
                [](Animation& a, const std::string& name, std::optional<float> weight, std::optional<float> fade) {
                    // The weight comes before the fade time, unlike CrossFade, where the second
                    // argument is the time: Blend("rest", 0.5) goes to half weight in 0.3 seconds.
                    // No play mode is passed on.
                    a.Blend(name, weight.value_or(1.0f), fade.value_or(0.3f));
                })
        .Method("PlayQueued", "Plays a copy of the clip after the others (QueueMode), returning its state.",
                [](Animation& a, const std::string& name, std::optional<QueueMode> queue, std::optional<PlayMode> mode) {
                    // The returned state belongs to the queued copy, so it is the handle for
                    // changing the speed or weight of that one run.
                    return a.PlayQueued(name, queue.value_or(QueueMode::CompleteOthers),
                                        mode.value_or(PlayMode::StopSameLayer));
                })
        .Method("CrossFadeQueued", "As PlayQueued, fading in over fadeLength (0.3).",
                [](Animation& a, const std::string& name, std::optional<float> fade, std::optional<QueueMode> queue,
                   std::optional<PlayMode> mode) {
                    // The fade length sits in second place, where PlayQueued has the queue mode,
                    // so a script switching between the two has to move its arguments.
                    return a.CrossFadeQueued(name, fade.value_or(0.3f), queue.value_or(QueueMode::CompleteOthers),
                                             mode.value_or(PlayMode::StopSameLayer));
                })
        .Method("Stop", "Stops every clip, or the named one.",
                [](Animation& a, std::optional<std::string> name) { name ? a.Stop(*name) : a.Stop(); })
        .Method("Rewind", "Sets every clip's time, or the named one's, to 0.",
                [](Animation& a, std::optional<std::string> name) { name ? a.Rewind(*name) : a.Rewind(); })
        .Method("IsPlaying", "Whether the named clip plays.",
                [](const Animation& a, const std::string& name) { return a.IsPlaying(name); })
        .Property("isPlaying", "Whether any clip plays.", [](const Animation& a) { return a.IsPlaying(); })
        .Method("Sample", "Poses the objects at the playing clips' times now.", &Animation::Sample)
        .Field("clip", "The default clip.", &Animation::clip)
        .Field("playAutomatically", "Plays the default clip when it starts.", &Animation::playAutomatically)
        .Field("wrapMode", "WrapMode of clips that do not set their own.", &Animation::wrapMode);
    // Animators hold the controller by reference, so a clip added to it is there for every
    // animator that uses it.
    Class<AnimatorController>(state, "AnimatorController", "The clips an animator plays, shared by animators.")
        .Base<Resource>()
        .Constructor<std::string>("An empty controller of the name.")
        .Property("clipCount", "The number of clips.",
                  [](const AnimatorController& c) { return int(c.AnimationClips().size()); })
        .Method("AddClip", "Adds a clip.", &AnimatorController::AddClip)
        .Method("GetClipAt", "The clip at index i (from 0), or nil.", [](const AnimatorController& c, int i) {
            // This index counts from 0 and a bad one gives nil, whereas AnimationClip.GetEvent
            // counts from 1 and raises an error. With two clips, 0 and 1 return a clip while -1
            // and 2 return nil; the sign is tested before the cast to size_t.
            const auto& clips = c.AnimationClips();
            return i >= 0 && std::size_t(i) < clips.size() ? clips[std::size_t(i)] : nullptr;
        });
    Class<Animator>(state, "Animator", "Plays the clips of an animator controller.")
        .Base<Component>()
        .Field("runtimeAnimatorController", "The controller it plays (nil: none).", &Animator::runtimeAnimatorController);
}

} // namespace LuaRT::bind
