#pragma once
// Legacy animation: a component holding named animation clips. Clips are
// shared assets; the component keeps them under the names it was given.
#include "engine/scene/Component.h"
#include "engine/scene/Object.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

class AnimationClip : public Object {
public:
    AnimationClip(std::string name_, float length_) : name(std::move(name_)), length(length_) {}

    std::string name;
    // Seconds.
    float length = 0.0f;
};

class Animation : public Component {
public:
    static constexpr const char* TYPE_NAME = "Animation";

    struct State {
        std::string name;
        std::shared_ptr<AnimationClip> clip;
    };

    // Adds the clip under its own name.
    void AddClip(std::shared_ptr<AnimationClip> clip);
    // Adds the clip under `newName`; a clip already under that name is replaced.
    void AddClip(std::shared_ptr<AnimationClip> clip, std::string newName);
    void RemoveClip(std::string_view name);
    // The clip under `name`, or null.
    AnimationClip* GetClip(std::string_view name) const;
    int GetClipCount() const { return int(m_States.size()); }
    // In the order they were added.
    const std::vector<State>& States() const { return m_States; }

private:
    std::vector<State> m_States;
};

} // namespace Engine
