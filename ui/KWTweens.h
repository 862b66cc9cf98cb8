#pragma once
// The client's own tweens on the engine's tweening package, and the tween
// director that queues moves of one actor per channel.
#include "cutscene/Curve.h"
#include "engine/tween/TransformTweens.h"

#include <deque>
#include <functional>
#include <vector>

namespace Engine {
class TextLabel;
class Image;
}

namespace KWFramework {

// A number counting in the text of its own object.
class TweenNumber : public Engine::ValueTween<TweenNumber, float> {
public:
    static constexpr const char* TYPE_NAME = "TweenNumber";
    static void Declare(Engine::ComponentDeclaration<TweenNumber>& d);
    TweenNumber() : ValueTween(0.0f, 0.0f) {}

    // Whole numbers (rounded up) rather than two decimals.
    bool isInteger = true;

    // The text read as a decimal number; 0 when it is not one.
    float Value() const;
    // Writes the text: ceil(v) when isInteger, else v with two decimals.
    void SetValue(float v);
    void SetCurrentValueToStart() { SetValue(From()); }
    void SetCurrentValueToEnd() { SetValue(To()); }

private:
    Engine::TextLabel* Label() const;
    mutable Engine::Handle<Engine::TextLabel> m_Label;
};

// The fill amount of the image of its own object.
class TweenFillAmount : public Engine::ValueTween<TweenFillAmount, float> {
public:
    static constexpr const char* TYPE_NAME = "TweenFillAmount";
    static void Declare(Engine::ComponentDeclaration<TweenFillAmount>& d) { DeclareValue(d); }
    TweenFillAmount() : ValueTween(0.0f, 1.0f) {}

    float Value() const;
    // Stored as the fill amount, which the image clamps to [0, 1].
    void SetValue(float v);

private:
    Engine::Image* Picture() const;
    mutable Engine::Handle<Engine::Image> m_Image;
};

// Its object travelling along a curve, looking at a target or along the
// path, holding a roll. At factor 1 it is placed at the end but keeps the
// direction and roll it had.
class TweenCurve : public Engine::UITweener {
public:
    static constexpr const char* TYPE_NAME = "TweenCurve";
    static void Declare(Engine::ComponentDeclaration<TweenCurve>& d);

    Engine::Handle<Curve> curve;
    Engine::Handle<Engine::Transform> lookAtTarget;
    bool lookAtDirection = false;
    bool softLook = false;
    float lookStrength = 2.0f;
    float roll = 0.0f;
    float position = 0.0f;

    float Value() const { return m_Value; }
    void SetValue(float v);
    // Places and turns for factor t without changing the value.
    void UpdateCurve(float t);
    void SetStartToCurrentValue() override {}
    void SetEndToCurrentValue() override {}

protected:
    void OnUpdate(float factor, bool isFinished) override { SetValue(factor); }

private:
    float m_Value = 0.0f;
};

// A fixed set of items rolling downward like a reel, rebinding the item
// that wraps to the top to the next data index.
class TweenScrollItem : public Engine::UITweener {
public:
    static constexpr const char* TYPE_NAME = "TweenScrollItem";
    static void Declare(Engine::ComponentDeclaration<TweenScrollItem>& d);

    // Local position of the bottom slot.
    Engine::Vector3 from{0.0f};
    int scrollCount = 0;
    int space = 0;
    int itemSize = 0;
    std::function<void(Engine::Transform*, int)> onChange;
    std::vector<Engine::Handle<Engine::Transform>> items;

    void PlayForward();
    int TopIndex() const { return m_TopIndex; }
    void SetStartToCurrentValue() override {}
    void SetEndToCurrentValue() override {}

protected:
    void Awake() override { Prepare(); }
    void OnEnable() override;
    void OnUpdate(float factor, bool isFinished) override;

private:
    void Prepare();
    void Rebind(std::size_t slot, int index);

    std::vector<int> m_Tags;
    int m_TopIndex = 0;
    float m_BottomY = 0.0f;
    int m_TotalLen = 0;
};

// Plays every tween of one group number under its object together. The
// members are fixed when it is created.
class TweenGroup : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "TweenGroup";
    static void Declare(Engine::ComponentDeclaration<TweenGroup>& d);

    int tweenGroup = 0;
    std::vector<Engine::Handle<Engine::UITweener>> children;

    // Collects the members again (also done when created).
    void Collect();
    void ResetToBeginning();
    void PlayForward();
    void PlayReverse();
    void Stop();

protected:
    void Awake() override { Collect(); }
};

// Queued position and rotation moves of one actor: channel 0 moves, channel
// 1 turns, each playing its moves one after another, the two at once.
class KWTweenDirector : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "KWTweenDirector";
    static void Declare(Engine::ComponentDeclaration<KWTweenDirector>& d);
    static constexpr int TYPE_POSITION = 0;
    static constexpr int TYPE_ROTATION = 1;

    struct Command {
        Engine::Vector3 value{0.0f};
        float delay = 0.0f;
        float duration = 0.0f;
        std::function<void()> callback;
        int type = TYPE_POSITION;
        int method = Engine::LINEAR;
    };

    Engine::Handle<Engine::SceneObject> m_actor;

    void Init();
    void Init(Engine::Vector3 pos, Engine::Vector3 rot);
    void AddNextPosition(Engine::Vector3 pos, float delay, float duration, std::function<void()> callback,
                         int method = Engine::LINEAR);
    void AddNextRotation(Engine::Vector3 rot, float delay, float duration, std::function<void()> callback,
                         int method = Engine::LINEAR);
    void Play();
    void Clear() { m_commands.clear(); }

    bool Moving() const { return m_bMoving; }
    bool Rotating() const { return m_bRotating; }
    std::size_t Queued() const { return m_commands.size(); }

private:
    void StartNext(int type);
    void Finished(int type);

    Engine::Handle<Engine::TweenPosition> m_tPosition;
    Engine::Handle<Engine::TweenRotation> m_tRotation;
    std::deque<Command> m_commands;
    std::function<void()> m_onMoveCallback;
    std::function<void()> m_onRotateCallback;
    bool m_bInit = false;
    bool m_bMoving = false;
    bool m_bRotating = false;
};

} // namespace KWFramework
