#pragma once
// The animator: a component that plays the clips of an animator controller.
// The controller is a shared asset listing its clips; several animators may
// use one. What the engine models of it: which clips a controller has and
// how long each lasts (what code asking about clip lengths needs), and the
// look-at IK pass on its humanoid bones.
#include "engine/anim/Animation.h"
#include "engine/assets/Resource.h"
#include "engine/core/Math.h"
#include "engine/scene/Component.h"
#include "engine/scene/ComponentType.h"
#include "engine/scene/Object.h"
#include "engine/scene/Transform.h"

#include <cstdint>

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

// Components on an animator's object that take part in its IK pass.
class AnimatorIKListener {
public:
    virtual ~AnimatorIKListener() = default;
    // Called in each IK pass before the look-at is solved, so the listener
    // can set the look-at weight and position for this frame.
    virtual void OnAnimatorIK(int layerIndex) = 0;
};

class Animator : public Component {
public:
    static constexpr const char* TYPE_NAME = "Animator";
    static void Declare(ComponentDeclaration<Animator>& d);

    // The controller it plays; none until one is given (by code or a
    // script: a template names the component, the controller is an asset).
    std::shared_ptr<AnimatorController> runtimeAnimatorController;

    // The humanoid bones the look-at turns: spine (body), neck and head.
    // Missing ones are left out of the chain.
    Handle<Transform> spineBone, neckBone, headBone;

    // Look-at IK: the overall weight (0 turns nothing), the shares of the
    // body (spine), the head (neck and head) and the eyes (no eye bones are
    // turned here), and the clamp: 0 lets the head turn all the way to the
    // target, 1 not at all, 0.5 at most 90 degrees. Values are clamped to
    // 0..1. The weight and position hold until set again.
    void SetLookAtWeight(float weight, float bodyWeight = 0.0f, float headWeight = 1.0f, float eyesWeight = 0.0f,
                         float clampWeight = 0.5f);
    void SetLookAtPosition(Vector3 position) { m_LookAtPosition = position; }
    float LookAtWeight() const { return m_LookAtWeight; }
    Vector3 LookAtPosition() const { return m_LookAtPosition; }

    // The IK pass of this frame, if it has not run yet: the IK listeners on
    // the object first, then the look-at solved on the bones as the frame's
    // animation left them. It runs in the animator's LateUpdate, and the
    // spring bones of the same object ask for it before they step, so hair
    // follows the turned head in the same frame.
    void RunIKPass();

protected:
    void LateUpdate() override { RunIKPass(); }

private:
    void SolveLookAt();

    float m_LookAtWeight = 0.0f, m_BodyWeight = 0.0f, m_HeadWeight = 1.0f, m_EyesWeight = 0.0f,
          m_ClampWeight = 0.5f;
    Vector3 m_LookAtPosition{0.0f};
    std::uint64_t m_IKFrame = ~std::uint64_t(0);
    // What the last pass found and wrote per chain bone: a bone still at
    // what the pass wrote was not posed again since (no clip drives it), so
    // the next pass starts from what it found, rather than turning it again.
    struct Turned {
        Handle<Transform> bone;
        Quaternion found{1.0f, 0.0f, 0.0f, 0.0f}, written{1.0f, 0.0f, 0.0f, 0.0f};
    };
    Turned m_Turned[3];
};

} // namespace Engine
