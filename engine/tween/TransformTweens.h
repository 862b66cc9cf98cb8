#pragma once
// Tweens of a scene object's own transform: local position, local Euler
// rotation (degrees) and local scale, each from `from` to `to`.
//
//   TweenPosition::Begin(go, 0.3f, {0, 40, 0})->method = EASE_OUT;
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

    Vector3 Value() const { return (this->GetSceneObject().GetTransform().*GET)(); }
    void SetValue(Vector3 v) { (Target().*SET)(v); }

protected:
    TransformTween() : ValueTween<Self, Vector3>(Vector3(float(INITIAL)), Vector3(float(INITIAL))) {}

private:
    // Its object's transform, kept next to from and to so that a step need
    // not go through the object (a component never changes objects).
    Transform& Target()
    {
        if (!m_Target)
            m_Target = &this->GetSceneObject().GetTransform();
        return *m_Target;
    }
    Transform* m_Target = nullptr;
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
