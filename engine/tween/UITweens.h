#pragma once
// Tweens of UI graphics and rectangles: the alpha and colour of the
// object's graphic, the size (sizeDelta) of its UI rectangle; and PlayTween,
// the trigger that plays the tweens of a target together.
//
//   TweenAlpha::Begin(panel, 0.25f, 0.0f)  -- fade out
//   local p = button:AddComponent("PlayTween") ; p.tweenGroup = 1
#include "engine/tween/UITweener.h"

#include <cstdint>

namespace Engine {

class Graphic;
class UIRect;

class TweenAlpha : public ValueTween<TweenAlpha, float> {
public:
    static constexpr const char* TYPE_NAME = "TweenAlpha";
    static void Declare(ComponentDeclaration<TweenAlpha>& d) { DeclareValue(d); }
    TweenAlpha() : ValueTween(1.0f, 1.0f) {}

    // The graphic's alpha; 0 (and nothing written) without a graphic.
    float Value() const;
    void SetValue(float alpha);
};

class TweenColor : public ValueTween<TweenColor, Color> {
public:
    static constexpr const char* TYPE_NAME = "TweenColor";
    static void Declare(ComponentDeclaration<TweenColor>& d) { DeclareValue(d); }
    TweenColor() : ValueTween(Color{1, 1, 1, 1}, Color{1, 1, 1, 1}) {}

    // The graphic's colour; white (and nothing written) without a graphic.
    Color Value() const;
    void SetValue(Color c);
};

class TweenSize : public ValueTween<TweenSize, Vector2> {
public:
    static constexpr const char* TYPE_NAME = "TweenSize";
    static void Declare(ComponentDeclaration<TweenSize>& d) { DeclareValue(d); }
    TweenSize() : ValueTween(Vector2(100.0f), Vector2(100.0f)) {}

    // The UI rectangle's sizeDelta (its size with both anchors at one point).
    Vector2 Value() const;
    void SetValue(Vector2 size);
};

// Plays the tweens of tweenGroup on tweenTarget (its own object when not
// set), and below it with includeChildren, when its object's button is
// clicked or Play is called. playDirection: 1 forward, -1 reverse, 0 toggles
// each tween's direction.
class PlayTween : public Component {
public:
    static constexpr const char* TYPE_NAME = "PlayTween";
    static void Declare(ComponentDeclaration<PlayTween>& d);

    ObjectRef tweenTarget;
    int tweenGroup = 0;
    bool includeChildren = false;
    int playDirection = 1;
    bool resetOnPlay = false;

    // Plays in playDirection (reversed when forward is false). Returns how
    // many tweens it played.
    int Play(bool forward = true);

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    std::uint64_t m_Listener = 0;
};

} // namespace Engine
