/*
 * Keeps clips by name for the Animation component and for the controllers an Animator plays, and
 * registers both components. An Animation holds one clip per name and replaces it on a repeat,
 * while an AnimatorController appends each clip and its lookup returns the first match. Both share
 * ownership of their clips and hand out plain pointers, which last only while some owner keeps the
 * clip.
 */
#include "engine/anim/Animation.h"

#include <algorithm>

namespace Engine {

void Animation::AddClip(std::shared_ptr<AnimationClip> clip)
{
    if (!clip)
        return;
    // The name is copied first, since clip is given away in the call below.
    std::string name = clip->name;
    AddClip(std::move(clip), std::move(name));
}

void Animation::AddClip(std::shared_ptr<AnimationClip> clip, std::string newName)
{
    if (!clip)
        return;
    for (auto& state : m_States)
        if (state.name == newName) {
            state.clip = std::move(clip);
            return;
        }
    m_States.push_back({std::move(newName), std::move(clip)});
}

void Animation::RemoveClip(std::string_view name)
{
    std::erase_if(m_States, [&](const State& s) { return s.name == name; });
}

AnimationClip* Animation::GetClip(std::string_view name) const
{
    for (auto& state : m_States)
        if (state.name == name)
            return state.clip.get();
    return nullptr;
}

} // namespace Engine

#include "engine/anim/Animator.h"

namespace Engine {

void AnimatorController::AddClip(std::shared_ptr<AnimationClip> clip)
{
    // Null never enters m_Clips, which lets FindClip dereference each entry unchecked.
    if (clip)
        m_Clips.push_back(std::move(clip));
}

AnimationClip* AnimatorController::FindClip(std::string_view name) const
{
    for (const auto& clip : m_Clips)
        if (clip->name == name)
            return clip.get();
    return nullptr;
}

namespace detail {

// Called by the component registry before its first lookup by name.
void RegisterAnimComponents()
{
    ComponentRegistry::Register<Animation>();
    ComponentRegistry::Register<Animator>();
}

} // namespace detail

} // namespace Engine
