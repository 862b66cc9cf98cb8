// Animation clips (the packer's format): read, sampled at a few times over
// every curve, played on an object tree, and written back.
#include "engine/anim/Animation.h"
#include "engine/anim/AnimationClip.h"
#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/Transform.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (Engine::Log::SetConsoleEnabled(false), true);
    (void)quiet;
    auto clip = Engine::AnimationClip::Parse(std::span(data, size), "fuzz");
    if (!clip)
        return 0;
    // What was accepted writes back to bytes that read back the same.
    const auto bytes = clip->Serialize();
    const auto again = Engine::AnimationClip::Parse(bytes, "fuzz");
    if (!again || again->Serialize() != bytes)
        __builtin_trap();
    for (const auto& curve : clip->curves)
        for (float t : {-1.0f, 0.0f, 0.37f, clip->length, clip->length + 1.0f}) {
            float out[4];
            Engine::SampleKeys(clip->Times(curve), clip->Values(curve), Engine::Width(curve.target),
                               curve.interpolation, curve.target == Engine::CurveTarget::Rotation, t, out);
        }
    static Engine::Animation* animation = [] {
        auto* root = Engine::SceneObject::Create("Root");
        auto* child = Engine::SceneObject::Create("A");
        child->GetTransform().SetParent(&root->GetTransform(), false);
        return root->AddComponent<Engine::Animation>();
    }();
    animation->AddClip(clip, "fuzz");
    animation->Play("fuzz");
    animation->Step(0.25f);
    animation->Step(clip->length * 3.0f + 0.1f);
    animation->Stop();
    animation->RemoveClip("fuzz");
    return 0;
}
