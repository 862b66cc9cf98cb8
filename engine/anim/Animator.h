#pragma once
// The animator: a component that plays the clips of an animator controller.
// The controller is a shared asset listing its clips; several animators may
// use one. What the engine models so far is which clips a controller has and
// how long each lasts, which is what code asking about clip lengths needs.
#include "engine/anim/Animation.h"
#include "engine/assets/Resource.h"
#include "engine/scene/Component.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class AnimatorController : public Resource {
public:
    explicit AnimatorController(std::string name) : Resource(std::move(name)) {}

    // In the order they were added; one clip may appear more than once, as
    // a controller uses a clip in several states.
    const std::vector<std::shared_ptr<AnimationClip>>& AnimationClips() const { return m_Clips; }
    void AddClip(std::shared_ptr<AnimationClip> clip);
    // The first clip named name, or null.
    AnimationClip* FindClip(std::string_view name) const;

protected:
    void ReleaseContent() override { m_Clips.clear(); }

private:
    std::vector<std::shared_ptr<AnimationClip>> m_Clips;
};

class Animator : public Component {
public:
    static constexpr const char* TYPE_NAME = "Animator";

    // The controller it plays; none until one is given (by code or a
    // script: a template names the component, the controller is an asset).
    std::shared_ptr<AnimatorController> runtimeAnimatorController;
};

} // namespace Engine
