// Animation clips, the legacy animation component, animator controllers and
// the animator, as scripts reach them.
//   local clip = AnimationClip.New("idle", 1.5)
//   local anim = go:AddComponent("Animation") ; anim:AddClip(clip) ; anim:AddClip(clip, "rest")
//   local controller = AnimatorController.New("hero") ; controller:AddClip(clip)
//   go:GetComponent("Animator").runtimeAnimatorController = controller
//   Tools.GetAnimClipLenght(go:GetComponent("Animator"), "idle")   --> 1.5
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/anim/Animation.h"
#include "engine/anim/Animator.h"

#include <memory>
#include <string>

namespace LuaRT::bind {

namespace {

// The clip as the component shares it, so that a script holding it keeps it.
std::shared_ptr<Engine::AnimationClip> ClipOf(const Engine::Animation& animation, const std::string& name)
{
    // Matches the name the clip is kept under, not the clip's own: after AddClip(clip, "rest")
    // with a clip named "idle", "rest" finds it. The first exact match wins.
    for (const auto& state : animation.States())
        if (state.name == name)
            return state.clip;
    // An empty pointer stands for an unknown name; GetClip's help text promises scripts nil for
    // it.
    return nullptr;
}

} // namespace

void BindAnimation(State& state)
{
    using namespace Engine;
    // name and length are bound as plain members, so scripts write straight into the shared clip
    // and everyone holding it sees the change.
    Class<AnimationClip>(state, "AnimationClip", "A named piece of animation of a length in seconds.")
        .Base<Object>()
        .Constructor<std::string, float>("A clip of the name and length in seconds.")
        .Field("name", "The clip's name.", &AnimationClip::name)
        .Field("length", "Its length in seconds.", &AnimationClip::length);
    // AddClip has two forms under one script name, told apart by the optional second argument.
    // Each takes the clip as a shared_ptr, so script and component own it together.
    Class<Animation>(state, "Animation", "Legacy animation: clips kept under names.")
        .Base<Component>()
        .Method("AddClip", "Adds the clip under its own name, or under newName (replacing a clip of that name).",
                [](Animation& a, std::shared_ptr<AnimationClip> clip) { a.AddClip(std::move(clip)); },
                [](Animation& a, std::shared_ptr<AnimationClip> clip, std::string newName) {
                    a.AddClip(std::move(clip), std::move(newName));
                })
        .Method("RemoveClip", "Removes the clip under name.",
                [](Animation& a, const std::string& name) { a.RemoveClip(name); })
        .Method("GetClip", "The clip under name, or nil.", &ClipOf)
        .Method("GetClipCount", "The number of clips.", &Animation::GetClipCount);
    // clipCount has a getter only. It and GetClipAt read the same list, so valid indices run from
    // 0 to clipCount - 1.
    Class<AnimatorController>(state, "AnimatorController", "The clips an animator plays, shared by animators.")
        .Base<Resource>()
        .Constructor<std::string>("An empty controller of the name.")
        .Property("clipCount", "The number of clips.",
                  [](const AnimatorController& c) { return int(c.AnimationClips().size()); })
        .Method("AddClip", "Adds a clip.", &AnimatorController::AddClip)
        .Method("GetClipAt", "The clip at index i (from 0), or nil.", [](const AnimatorController& c, int i) {
            const auto& clips = c.AnimationClips();
            // With two clips, 0 and 1 give a clip, while 2 and -1 give null. The sign is tested
            // before the cast, because -1 as a size_t is a huge number.
            return i >= 0 && std::size_t(i) < clips.size() ? clips[std::size_t(i)] : nullptr;
        });
    Class<Animator>(state, "Animator", "Plays the clips of an animator controller.")
        .Base<Component>()
        .Field("runtimeAnimatorController", "The controller it plays (nil: none).", &Animator::runtimeAnimatorController);
}

} // namespace LuaRT::bind
