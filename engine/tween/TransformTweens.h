#pragma once
// Tweens of a scene object's own transform: local position, local Euler
// rotation (degrees) and local scale, each from `from` to `to`.
//
//   TweenPosition::Begin(go, 0.3f, {0, 40, 0})->method = EASE_OUT;
#include "engine/tween/UITweener.h"

namespace Engine {

class TweenPosition : public UITweener {
public:
    static constexpr const char* TYPE_NAME = "TweenPosition";
    static void Declare(ComponentDeclaration<TweenPosition>& d);
    // From the object's current local position to pos.
    static TweenPosition* Begin(SceneObject& go, float duration, Vector3 pos);

    Vector3 from{0.0f};
    Vector3 to{0.0f};

    Vector3 Value() const;
    void SetValue(Vector3 v);
    void SetStartToCurrentValue() override { from = Value(); }
    void SetEndToCurrentValue() override { to = Value(); }

protected:
    void OnUpdate(float factor, bool isFinished) override;
};

class TweenRotation : public UITweener {
public:
    static constexpr const char* TYPE_NAME = "TweenRotation";
    static void Declare(ComponentDeclaration<TweenRotation>& d);
    // From the object's current local Euler angles to euler (degrees).
    static TweenRotation* Begin(SceneObject& go, float duration, Vector3 euler);

    // Euler angles in degrees. They are interpolated as angles, not as the
    // shortest turn, so from 0 to 360 makes one whole turn.
    Vector3 from{0.0f};
    Vector3 to{0.0f};

    Vector3 Value() const;
    void SetValue(Vector3 euler);
    void SetStartToCurrentValue() override { from = Value(); }
    void SetEndToCurrentValue() override { to = Value(); }

protected:
    void OnUpdate(float factor, bool isFinished) override;
};

class TweenScale : public UITweener {
public:
    static constexpr const char* TYPE_NAME = "TweenScale";
    static void Declare(ComponentDeclaration<TweenScale>& d);
    static TweenScale* Begin(SceneObject& go, float duration, Vector3 scale);

    Vector3 from{1.0f};
    Vector3 to{1.0f};

    Vector3 Value() const;
    void SetValue(Vector3 v);
    void SetStartToCurrentValue() override { from = Value(); }
    void SetEndToCurrentValue() override { to = Value(); }

protected:
    void OnUpdate(float factor, bool isFinished) override;
};

} // namespace Engine
