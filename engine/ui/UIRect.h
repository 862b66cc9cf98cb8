#pragma once
// The UI rectangle of a widget, a component beside the object's transform:
// anchors (fractions of the parent rectangle the widget's corners hang
// from), a pivot (the widget's own origin, as a fraction of its size), a size
// difference to the anchored area and the pivot's offset from the anchors.
// With both anchors at one point, sizeDelta is the plain size.
//
// The rectangle drives the transform: whenever a value changes or the object
// moves to another parent, the local position's x and y are set to where the
// pivot falls in the parent's rectangle, and child rectangles follow. A rectangle without a rectangle on
// its parent takes the parent's area as empty, so its anchors collapse to the
// parent's origin.
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

#include <array>

namespace Engine {

class UIRect : public Component {
public:
    static constexpr const char* TYPE_NAME = "UIRect";
    static void Declare(ComponentDeclaration<UIRect>& d);

    Vector2 AnchorMin() const { return m_AnchorMin; }
    void SetAnchorMin(Vector2 v);
    Vector2 AnchorMax() const { return m_AnchorMax; }
    void SetAnchorMax(Vector2 v);
    Vector2 Pivot() const { return m_Pivot; }
    void SetPivot(Vector2 v);
    Vector2 SizeDelta() const { return m_SizeDelta; }
    void SetSizeDelta(Vector2 v);
    Vector2 AnchoredPosition() const { return m_AnchoredPosition; }
    void SetAnchoredPosition(Vector2 v);

    // The rectangle in the object's own space, relative to the pivot.
    Rect GetRect() const;
    Vector2 Size() const { return GetRect().Size(); }
    // Bottom left, top left, top right, bottom right, in world space.
    std::array<Vector3, 4> WorldCorners() const;

    // Places the transform from the current values, then the children.
    void Refresh();

protected:
    void Awake() override { Refresh(); }
    void OnParentChanged() override { Refresh(); }

private:
    const UIRect* ParentRect() const;

    Vector2 m_AnchorMin{0.5f, 0.5f};
    Vector2 m_AnchorMax{0.5f, 0.5f};
    Vector2 m_Pivot{0.5f, 0.5f};
    Vector2 m_SizeDelta{100.0f, 100.0f};
    Vector2 m_AnchoredPosition{0.0f, 0.0f};
};

} // namespace Engine
