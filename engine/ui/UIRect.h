#pragma once
// The UI rectangle of a widget, a component beside the object's transform:
// anchors (fractions of the parent rectangle the widget's corners hang
// from), a pivot (the widget's own origin, as a fraction of its size), a size
// difference to the anchored area and the pivot's offset from the anchors
// (the anchored position). With both anchors at one point, sizeDelta is the
// plain size.
//
// The transform's local position is the truth for where the widget is: the
// anchored position is the local position minus the reference point (where
// the pivot would fall with no offset). Whenever the anchors, the pivot, the
// size or the parent's rectangle change, the local position moves with the
// reference point so the anchored position stays as it was, and children
// follow. So code may move a widget through its transform or through its
// anchored position alike. A rectangle without a rectangle on its parent
// takes the parent's area as empty, so its anchors collapse to the parent's
// origin.
#include "engine/core/Math.h"
#include "engine/scene/Component.h"

#include <array>
#include <cstdint>

namespace Engine {

enum class RectAxis { Horizontal = 0, Vertical = 1 };
enum class RectEdge { Left = 0, Right = 1, Top = 2, Bottom = 3 };

// Which values of a rectangle a layout component drives (sets itself).
enum DrivenProperties : std::uint32_t {
    DRIVEN_NONE = 0,
    DRIVEN_ANCHORED_POSITION_X = 1u << 1,
    DRIVEN_ANCHORED_POSITION_Y = 1u << 2,
    DRIVEN_ANCHOR_MIN_X = 1u << 3,
    DRIVEN_ANCHOR_MIN_Y = 1u << 4,
    DRIVEN_ANCHOR_MAX_X = 1u << 5,
    DRIVEN_ANCHOR_MAX_Y = 1u << 6,
    DRIVEN_SIZE_DELTA_X = 1u << 7,
    DRIVEN_SIZE_DELTA_Y = 1u << 8,
    DRIVEN_PIVOT_X = 1u << 9,
    DRIVEN_PIVOT_Y = 1u << 10,
};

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
    Vector2 AnchoredPosition() const;
    void SetAnchoredPosition(Vector2 v);
    // The transform's local position (the anchored position follows).
    Vector3 LocalPosition() const;
    void SetLocalPosition(Vector3 v);
    // Corners of the anchored area relative to it: offsetMin is the lower
    // left corner's, offsetMax the upper right's.
    Vector2 OffsetMin() const;
    void SetOffsetMin(Vector2 v);
    Vector2 OffsetMax() const;
    void SetOffsetMax(Vector2 v);

    // The rectangle in the object's own space, relative to the pivot.
    Rect GetRect() const { return m_Rect; }
    Vector2 Size() const { return m_Rect.Size(); }
    // Bottom left, top left, top right, bottom right.
    std::array<Vector3, 4> LocalCorners() const;
    std::array<Vector3, 4> WorldCorners() const;

    // The size along an axis becomes size; the anchors stay, so sizeDelta
    // takes the difference to the anchored area.
    void SetSizeWithCurrentAnchors(RectAxis axis, float size);
    // Hangs the rectangle at one parent edge: both anchors on that edge on
    // its axis, inset pixels from it, size long.
    void SetInsetAndSizeFromParentEdge(RectEdge edge, float inset, float size);

    // Properties some layout component drives; kept by
    // DrivenRectTransformTracker.
    std::uint32_t DrivenByLayout() const { return m_Driven; }

    // Places the transform from the current values, then the children.
    void Refresh();

protected:
    void Awake() override { Refresh(); }
    void OnEnable() override;
    void OnDisable() override;
    void OnParentChanged() override;

private:
    friend class DrivenRectTransformTracker;
    const UIRect* ParentRect() const;
    // The rectangle from the values and the parent's size.
    Rect ComputeRect() const;
    Vector2 ComputeReference() const;
    void NotifySizeChanged();

    Vector2 m_AnchorMin{0.5f, 0.5f};
    Vector2 m_AnchorMax{0.5f, 0.5f};
    Vector2 m_Pivot{0.5f, 0.5f};
    Vector2 m_SizeDelta{100.0f, 100.0f};
    // Where the pivot falls with no offset, as of the last placement; the
    // anchored position is measured from it.
    Vector2 m_Reference{0.0f};
    // The local position this rectangle last gave its transform.
    Vector3 m_Placed{0.0f};
    Rect m_Rect{-50.0f, -50.0f, 100.0f, 100.0f};
    std::uint32_t m_Driven = DRIVEN_NONE;
};

} // namespace Engine
