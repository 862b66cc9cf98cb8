#pragma once
// Tweens of a scene object's own transform: local position, local Euler
// rotation (degrees) and local scale, each from `from` to `to`.
//
//   TweenPosition::Begin(go, 0.3f, {0, 40, 0})->SetMethod(EASE_OUT);
#include "engine/scene/SceneObject.h"
#include "engine/tween/UITweener.h"

namespace Engine {

// A tween of one local property of its own transform, read with GET and
// written with SET; from and to start as (initial, initial, initial). The
// initial value is a whole number: the sanitizer and fuzzing build's clang 14
// takes no floating-point template argument.
template <typename Self, Vector3 (Transform::*GET)() const, void (Transform::*SET)(Vector3), int INITIAL>
class TransformTween : public ValueTween<Self, Vector3> {
public:
    static void Declare(ComponentDeclaration<Self>& d) { TransformTween::DeclareValue(d); }

    Vector3 Value() const { return (this->GetTransform().*GET)(); }
    void SetValue(Vector3 v) { (this->GetTransform().*SET)(v); }

    // The frame's walk writes the transform straight from the step state,
    // which keeps it next to from and to (see OnEnable).
    static void ApplyValue(detail::TweenState& s, Vector3 v) { (static_cast<Transform*>(s.target)->*SET)(v); }
    static constexpr bool APPLY_CALLS_OUT = false;

protected:
    TransformTween() : ValueTween<Self, Vector3>(Vector3(float(INITIAL)), Vector3(float(INITIAL))) {}

    // Before it runs, so that its steps need not look the transform up (a
    // component never changes objects).
    void OnEnable() override
    {
        this->SetStepTarget(&this->GetTransform());
        UITweener::OnEnable();
    }
};

class TweenPosition
    : public TransformTween<TweenPosition, &Transform::LocalPosition, &Transform::SetLocalPosition, 0> {
public:
    static constexpr const char* TYPE_NAME = "TweenPosition";
};

// Euler angles in degrees. They are interpolated as angles, not as the
// shortest turn, so from 0 to 360 makes one whole turn.
class TweenRotation
    : public TransformTween<TweenRotation, &Transform::LocalEulerAngles, &Transform::SetLocalEulerAngles, 0> {
public:
    static constexpr const char* TYPE_NAME = "TweenRotation";
};

class TweenScale : public TransformTween<TweenScale, &Transform::LocalScale, &Transform::SetLocalScale, 1> {
public:
    static constexpr const char* TYPE_NAME = "TweenScale";
};

} // namespace Engine
