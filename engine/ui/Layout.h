#pragma once
// The layout system. Layout elements say how big they would like to be
// (minimum, preferred, flexible), layout controllers set sizes and positions
// from that: groups their children, self-controllers (the content size
// fitter) their own rectangle. A rebuild of a layout root computes the
// horizontal input bottom-up, sets the horizontal layout top-down, then does
// the same vertically, so heights may depend on widths.
//
// Marking a rectangle for rebuild finds its layout root (the topmost
// ancestor still inside layout groups) and queues one rebuilder for it in
// the canvas update cycle.
#include "engine/core/Math.h"
#include "engine/ui/CanvasUpdate.h"
#include "engine/ui/UIBehaviour.h"
#include "engine/ui/UIRect.h"

#include <vector>

namespace Engine {

class ILayoutElement {
public:
    virtual ~ILayoutElement() = default;
    virtual void CalculateLayoutInputHorizontal() = 0;
    virtual void CalculateLayoutInputVertical() = 0;
    // A size below 0 means "no opinion".
    virtual float MinWidth() const = 0;
    virtual float PreferredWidth() const = 0;
    virtual float FlexibleWidth() const = 0;
    virtual float MinHeight() const = 0;
    virtual float PreferredHeight() const = 0;
    virtual float FlexibleHeight() const = 0;
    // Among the elements of one object the highest priority speaks.
    virtual int LayoutPriority() const = 0;
};

class ILayoutController {
public:
    virtual ~ILayoutController() = default;
    virtual void SetLayoutHorizontal() = 0;
    virtual void SetLayoutVertical() = 0;
};

// Controls its children.
class ILayoutGroup : public ILayoutController {};
// Controls its own rectangle; runs before the groups of the same object.
class ILayoutSelfController : public ILayoutController {};

// Is left out of its parent group's layout.
class ILayoutIgnorer {
public:
    virtual ~ILayoutIgnorer() = default;
    virtual bool IgnoreLayout() const = 0;
};

class LayoutUtility {
public:
    static float GetMinSize(const UIRect& rect, int axis);
    static float GetPreferredSize(const UIRect& rect, int axis);
    static float GetFlexibleSize(const UIRect& rect, int axis);
    static float GetMinWidth(const UIRect& rect) { return GetMinSize(rect, 0); }
    static float GetPreferredWidth(const UIRect& rect) { return GetPreferredSize(rect, 0); }
    static float GetMinHeight(const UIRect& rect) { return GetMinSize(rect, 1); }
    static float GetPreferredHeight(const UIRect& rect) { return GetPreferredSize(rect, 1); }
    // An active, enabled layout group on the rectangle's object.
    static bool HasLayoutGroup(const UIRect& rect);
};

class LayoutRebuilder final : public ICanvasElement {
public:
    explicit LayoutRebuilder(UIRect& root) : m_Root(&root) {}

    static void MarkLayoutForRebuild(UIRect& rect);
    // The whole layout of the rectangle's subtree, at once.
    static void ForceRebuildLayoutImmediate(UIRect& rect);

    void Rebuild(CanvasUpdate step) override;
    void LayoutComplete() override;
    bool IsElementDestroyed() const override { return !m_Root; }
    Transform* ElementTransform() const override;
    UIRect* Root() const { return m_Root.Get(); }

private:
    Handle<UIRect> m_Root;
};

// The record of which rectangle properties a component drives. The editor of
// the original platform greys these out; here it lets code ask whether a
// value is its own to set. Clear forgets everything this tracker added.
class DrivenRectTransformTracker {
public:
    void Add(const Component& driver, UIRect& rect, std::uint32_t properties);
    void Clear();
    std::size_t Count() const { return m_Entries.size(); }

private:
    struct Entry {
        Handle<UIRect> rect;
        std::uint32_t properties;
    };
    std::vector<Entry> m_Entries;
};

// Settings that override what the object's other elements say.
class LayoutElement : public UIBehaviour, public ILayoutElement, public ILayoutIgnorer {
public:
    static constexpr const char* TYPE_NAME = "LayoutElement";
    static void Declare(ComponentDeclaration<LayoutElement>& d);

    void CalculateLayoutInputHorizontal() override {}
    void CalculateLayoutInputVertical() override {}
    float MinWidth() const override { return minWidth; }
    float PreferredWidth() const override { return preferredWidth; }
    float FlexibleWidth() const override { return flexibleWidth; }
    float MinHeight() const override { return minHeight; }
    float PreferredHeight() const override { return preferredHeight; }
    float FlexibleHeight() const override { return flexibleHeight; }
    int LayoutPriority() const override { return layoutPriority; }
    bool IgnoreLayout() const override { return ignoreLayout; }
    // After changing a value from code: the layout follows in this frame's
    // canvas update.
    void SetDirty();

    bool ignoreLayout = false;
    float minWidth = -1, minHeight = -1;
    float preferredWidth = -1, preferredHeight = -1;
    float flexibleWidth = -1, flexibleHeight = -1;
    int layoutPriority = 1;

protected:
    void OnEnable() override { SetDirty(); }
    void OnDisable() override { SetDirty(); }
};

// Where children sit inside a group when they do not fill it.
enum class TextAnchor {
    UpperLeft = 0, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight
};

struct RectOffset {
    int left = 0, right = 0, top = 0, bottom = 0;
    int Horizontal() const { return left + right; }
    int Vertical() const { return top + bottom; }
};

class LayoutGroup : public UIBehaviour, public ILayoutElement, public ILayoutGroup {
public:
    void CalculateLayoutInputHorizontal() override;
    float MinWidth() const override { return m_TotalMin[0]; }
    float PreferredWidth() const override { return m_TotalPreferred[0]; }
    float FlexibleWidth() const override { return m_TotalFlexible[0]; }
    float MinHeight() const override { return m_TotalMin[1]; }
    float PreferredHeight() const override { return m_TotalPreferred[1]; }
    float FlexibleHeight() const override { return m_TotalFlexible[1]; }
    int LayoutPriority() const override { return 0; }
    void SetDirty();

    RectOffset padding;
    TextAnchor childAlignment = TextAnchor::UpperLeft;
    const std::vector<UIRect*>& RectChildren() const { return m_RectChildren; }

protected:
    template <typename T>
    static void DeclareBase(ComponentDeclaration<T>& d);
    void OnEnable() override { SetDirty(); }
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override { SetDirty(); }

    void SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis);
    void SetChildAlongAxis(UIRect& child, int axis, float pos, float size);
    void SetChildAlongAxis(UIRect& child, int axis, float pos);
    // Where a child of that size starts on the axis, by childAlignment.
    float GetStartOffset(int axis, float requiredSpaceWithoutPadding) const;
    float GetAlignmentOnAxis(int axis) const;
    float GetTotalMinSize(int axis) const { return m_TotalMin[axis]; }
    float GetTotalPreferredSize(int axis) const { return m_TotalPreferred[axis]; }
    float GetTotalFlexibleSize(int axis) const { return m_TotalFlexible[axis]; }

    DrivenRectTransformTracker m_Tracker;

private:
    std::vector<UIRect*> m_RectChildren;
    Vector2 m_TotalMin{0.0f}, m_TotalPreferred{0.0f}, m_TotalFlexible{0.0f};
};

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float spacing = 0;
    bool childForceExpandWidth = true;
    bool childForceExpandHeight = true;
    bool childControlWidth = true;
    bool childControlHeight = true;

protected:
    template <typename T>
    static void DeclareCommon(ComponentDeclaration<T>& d);
    void CalcAlongAxis(int axis, bool isVertical);
    void SetChildrenAlongAxis(int axis, bool isVertical);
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    static constexpr const char* TYPE_NAME = "HorizontalLayoutGroup";
    static void Declare(ComponentDeclaration<HorizontalLayoutGroup>& d);
    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override { CalcAlongAxis(1, false); }
    void SetLayoutHorizontal() override { SetChildrenAlongAxis(0, false); }
    void SetLayoutVertical() override { SetChildrenAlongAxis(1, false); }
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    static constexpr const char* TYPE_NAME = "VerticalLayoutGroup";
    static void Declare(ComponentDeclaration<VerticalLayoutGroup>& d);
    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override { CalcAlongAxis(1, true); }
    void SetLayoutHorizontal() override { SetChildrenAlongAxis(0, true); }
    void SetLayoutVertical() override { SetChildrenAlongAxis(1, true); }
};

class GridLayoutGroup : public LayoutGroup {
public:
    static constexpr const char* TYPE_NAME = "GridLayoutGroup";
    static void Declare(ComponentDeclaration<GridLayoutGroup>& d);

    enum Corner { UPPER_LEFT = 0, UPPER_RIGHT = 1, LOWER_LEFT = 2, LOWER_RIGHT = 3 };
    enum Constraint { FLEXIBLE = 0, FIXED_COLUMN_COUNT = 1, FIXED_ROW_COUNT = 2 };

    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override;
    void SetLayoutHorizontal() override { SetCellsAlongAxis(0); }
    void SetLayoutVertical() override { SetCellsAlongAxis(1); }

    int startCorner = UPPER_LEFT;
    int startAxis = 0; // 0: fill rows first, 1: columns first
    Vector2 cellSize{100.0f, 100.0f};
    Vector2 spacing{0.0f};
    int constraint = FLEXIBLE;
    int constraintCount = 2;

private:
    void SetCellsAlongAxis(int axis);
};

enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };

// Sizes its own rectangle to the layout size its content asks for.
class ContentSizeFitter : public UIBehaviour, public ILayoutSelfController {
public:
    static constexpr const char* TYPE_NAME = "ContentSizeFitter";
    static void Declare(ComponentDeclaration<ContentSizeFitter>& d);

    void SetLayoutHorizontal() override { HandleSelfFittingAlongAxis(0); }
    void SetLayoutVertical() override { HandleSelfFittingAlongAxis(1); }
    void SetDirty();

    int horizontalFit = int(FitMode::Unconstrained);
    int verticalFit = int(FitMode::Unconstrained);

protected:
    void OnEnable() override { SetDirty(); }
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override { SetDirty(); }

private:
    void HandleSelfFittingAlongAxis(int axis);
    DrivenRectTransformTracker m_Tracker;
};

} // namespace Engine
