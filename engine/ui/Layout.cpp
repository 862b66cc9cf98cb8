/*
 * Computes sizes and positions for rectangles arranged by layout components. A change to a
 * rectangle goes through MarkLayoutForRebuild, which climbs to the topmost enclosing group and
 * queues one LayoutRebuilder for it in a shared pool. Rebuild then makes four passes over that
 * subtree: gather widths, apply widths, gather heights, apply heights, and later passes read what
 * earlier ones stored. Groups keep their child list and per-axis totals between passes, while
 * LayoutUtility merges the wishes of several components on one object into a single number. Every
 * property a group or fitter takes over is recorded in a tracker, so it can be released on the
 * next pass or on disable.
 */
#include "engine/ui/Layout.h"

#include "engine/core/Vectors.h"
#include "engine/scene/SceneObject.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace Engine {

namespace {

// Components are found by dynamic_cast because the layout interfaces are separate from Component.
// The output is cleared first, so a reused vector holds no stale pointers.
template <typename I>
void EnabledOf(const SceneObject& o, std::vector<I*>& out)
{
    out.clear();
    for (std::size_t i = 0; i < o.ComponentCount(); ++i) {
        Component* c = o.GetComponentAt(i);
        if (auto* e = dynamic_cast<I*>(c); e && c->IsActiveAndEnabled())
            out.push_back(e);
    }
}

// The element with the highest priority speaks; among equals, the largest
// value. Values below zero are no opinion.
template <typename Getter>
float LayoutProperty(const UIRect& rect, Getter get, float defaultValue)
{
    float value = defaultValue;
    int maxPriority = INT_MIN;
    const SceneObject& o = rect.GetSceneObject();
    for (std::size_t i = 0; i < o.ComponentCount(); ++i) {
        Component* c = o.GetComponentAt(i);
        auto* e = dynamic_cast<ILayoutElement*>(c);
        if (!e || !c->IsActiveAndEnabled())
            continue;
        // Lower priorities are skipped before the getter runs. A negative value is skipped before
        // maxPriority rises, so a high-priority element without an opinion leaves lower ones in
        // play.
        const int priority = e->LayoutPriority();
        if (priority < maxPriority)
            continue;
        const float v = get(*e);
        if (v < 0)
            continue;
        // A higher priority replaces the value even when its own is smaller: priority 0 with 80
        // followed by priority 1 with 30 gives 30. Component order therefore doesn't affect the
        // result.
        if (priority > maxPriority) {
            value = v;
            maxPriority = priority;
        } else if (v > value) {
            value = v;
        }
    }
    return value;
}

// Null when the child object has no UIRect; the recursive passes and the child gathering in
// LayoutGroup all test for that.
UIRect* ChildRect(const Transform& t, std::size_t i)
{
    return t.GetChild(i)->GetSceneObject().GetComponent<UIRect>();
}

// Recursion stops at an object with neither an enabled element nor an enabled group, so anything
// below such an object is not calculated from here.
template <typename Action>
void PerformLayoutCalculation(UIRect* rect, Action action)
{
    if (!rect || !rect->GetSceneObject().ActiveInHierarchy())
        return;
    std::vector<ILayoutElement*> elements;
    EnabledOf(rect->GetSceneObject(), elements);
    if (elements.empty() && !LayoutUtility::HasLayoutGroup(*rect))
        return;
    // Children first: a group's size depends on its children's.
    const Transform& t = rect->GetTransform();
    for (std::size_t i = 0; i < t.ChildCount(); ++i)
        PerformLayoutCalculation(ChildRect(t, i), action);
    for (auto* e : elements)
        action(*e);
}

// Parents act before children, the reverse of the calculation pass, because a child can only
// divide up its space once its parent has sized it. An object without an enabled controller ends
// the descent.
template <typename Action>
void PerformLayoutControl(UIRect* rect, Action action)
{
    if (!rect || !rect->GetSceneObject().ActiveInHierarchy())
        return;
    std::vector<ILayoutController*> controllers;
    EnabledOf(rect->GetSceneObject(), controllers);
    if (controllers.empty())
        return;
    // A rectangle settles its own size before laying out its children.
    for (auto* c : controllers)
        if (dynamic_cast<ILayoutSelfController*>(c))
            action(*c);
    for (auto* c : controllers)
        if (!dynamic_cast<ILayoutSelfController*>(c))
            action(*c);
    const Transform& t = rect->GetTransform();
    for (std::size_t i = 0; i < t.ChildCount(); ++i)
        PerformLayoutControl(ChildRect(t, i), action);
}

struct RebuilderPool {
    // Owns the rebuilders. The registry is handed raw pointers, so an entry has to stay here for
    // as long as it is queued there.
    std::vector<std::unique_ptr<LayoutRebuilder>> queued;
    // Marks that came while the layout queue was being rebuilt.
    std::vector<Handle<UIRect>> deferred;
};

RebuilderPool& Pool()
{
    static RebuilderPool pool;
    return pool;
}

bool HasController(const UIRect& rect)
{
    const SceneObject& o = rect.GetSceneObject();
    for (std::size_t i = 0; i < o.ComponentCount(); ++i) {
        Component* c = o.GetComponentAt(i);
        if (dynamic_cast<ILayoutController*>(c) && c->IsActiveAndEnabled())
            return true;
    }
    return false;
}

// Queues at most one live rebuilder per root, however many marks arrive for it in a cycle.
void MarkRoot(UIRect& root)
{
    RebuilderPool& pool = Pool();
    // A pooled rebuilder that has left the registry's queue doesn't count as pending, because its
    // rebuild is over and a new mark needs a new one.
    for (auto& r : pool.queued)
        if (r->Root() == &root && CanvasUpdateRegistry::IsQueuedForLayout(r.get()))
            return;
    // Duplicates may collect in the deferred list; the check above filters them out when
    // ReleaseLayoutRebuilders replays the marks.
    if (CanvasUpdateRegistry::IsRebuildingLayout()) {
        pool.deferred.emplace_back(&root);
        return;
    }
    // If registration is refused, the unique_ptr destroys the rebuilder on return. If it succeeds,
    // moving the unique_ptr into the pool leaves the registered address unchanged.
    auto rebuilder = std::make_unique<LayoutRebuilder>(root);
    if (CanvasUpdateRegistry::RegisterCanvasElementForLayoutRebuild(rebuilder.get()))
        pool.queued.push_back(std::move(rebuilder));
}

} // namespace

namespace detail {
// Called by the update cycle: rebuilders of the last cycle go, deferred
// marks are queued.
void ReleaseLayoutRebuilders()
{
    RebuilderPool& pool = Pool();
    std::erase_if(pool.queued, [](const auto& r) { return !CanvasUpdateRegistry::IsQueuedForLayout(r.get()); });
    // The list is moved out before the loop because MarkRoot may append to pool.deferred, which
    // would invalidate the iteration. The clear puts the moved-from vector into a known empty
    // state.
    auto deferred = std::move(pool.deferred);
    pool.deferred.clear();
    for (auto& h : deferred)
        if (UIRect* r = h.Get())
            MarkRoot(*r);
}
} // namespace detail

// LayoutUtility

float LayoutUtility::GetMinSize(const UIRect& rect, int axis)
{
    return axis == 0 ? LayoutProperty(rect, [](const ILayoutElement& e) { return e.MinWidth(); }, 0.0f)
                     : LayoutProperty(rect, [](const ILayoutElement& e) { return e.MinHeight(); }, 0.0f);
}

// Never less than the minimum, even when the two come from different components. If a priority 1
// element has only a preferred width of 30 and a priority 0 element has only a minimum of 40, the
// merged preferred value is 30 and the final max raises it to 40.
float LayoutUtility::GetPreferredSize(const UIRect& rect, int axis)
{
    const float preferred =
        axis == 0 ? LayoutProperty(rect, [](const ILayoutElement& e) { return std::max(e.MinWidth(), e.PreferredWidth()); }, 0.0f)
                  : LayoutProperty(rect, [](const ILayoutElement& e) { return std::max(e.MinHeight(), e.PreferredHeight()); }, 0.0f);
    return std::max(GetMinSize(rect, axis), preferred);
}

float LayoutUtility::GetFlexibleSize(const UIRect& rect, int axis)
{
    return axis == 0 ? LayoutProperty(rect, [](const ILayoutElement& e) { return e.FlexibleWidth(); }, 0.0f)
                     : LayoutProperty(rect, [](const ILayoutElement& e) { return e.FlexibleHeight(); }, 0.0f);
}

bool LayoutUtility::HasLayoutGroup(const UIRect& rect)
{
    const SceneObject& o = rect.GetSceneObject();
    for (std::size_t i = 0; i < o.ComponentCount(); ++i) {
        Component* c = o.GetComponentAt(i);
        if (dynamic_cast<ILayoutGroup*>(c) && c->IsActiveAndEnabled())
            return true;
    }
    return false;
}

// LayoutRebuilder

void LayoutRebuilder::MarkLayoutForRebuild(UIRect& rect)
{
    // Detached or destroyed rectangles are dropped here, so callers need not check for them.
    if (!rect.IsAttached() || rect.IsDestroyed())
        return;
    UIRect* root = &rect;
    // Climbs only while the direct parent has an enabled layout group. In a chain of group A,
    // group B, rectangle C, a mark on C ends at A; a plain parent in between stops the climb below
    // it.
    for (;;) {
        const Transform* parent = root->GetTransform().Parent();
        UIRect* parentRect = parent ? parent->GetSceneObject().GetComponent<UIRect>() : nullptr;
        if (!parentRect || !LayoutUtility::HasLayoutGroup(*parentRect))
            break;
        root = parentRect;
    }
    // Without a group above and without a controller of its own, nothing would move or resize this
    // rectangle, so no rebuild is queued.
    if (root == &rect && !HasController(rect))
        return;
    MarkRoot(*root);
}

// Runs synchronously on a local rebuilder, bypassing the pool and the registry. It starts at the
// given rectangle and doesn't climb to an enclosing group.
void LayoutRebuilder::ForceRebuildLayoutImmediate(UIRect& rect)
{
    LayoutRebuilder r(rect);
    r.Rebuild(CanvasUpdate::Layout);
}

Transform* LayoutRebuilder::ElementTransform() const
{
    UIRect* r = m_Root.Get();
    return r ? &r->GetTransform() : nullptr;
}

// Widths are fully applied before any height is gathered, because a height can depend on the final
// width: a flexible grid counts its columns from its current width. Swapping these passes would
// compute rows from the previous layout. A root destroyed while queued makes this a no-op.
void LayoutRebuilder::Rebuild(CanvasUpdate step)
{
    UIRect* root = m_Root.Get();
    if (step != CanvasUpdate::Layout || !root)
        return;
    PerformLayoutCalculation(root, [](ILayoutElement& e) { e.CalculateLayoutInputHorizontal(); });
    PerformLayoutControl(root, [](ILayoutController& c) { c.SetLayoutHorizontal(); });
    PerformLayoutCalculation(root, [](ILayoutElement& e) { e.CalculateLayoutInputVertical(); });
    PerformLayoutControl(root, [](ILayoutController& c) { c.SetLayoutVertical(); });
}

// Nothing to finish here; spent rebuilders are removed by ReleaseLayoutRebuilders.
void LayoutRebuilder::LayoutComplete() {}

// DrivenRectTransformTracker

void DrivenRectTransformTracker::Add(const Component&, UIRect& rect, std::uint32_t properties)
{
    rect.m_Driven |= properties;
    // Entries accumulate until Clear, and one rectangle may have several, for example one per
    // axis.
    m_Entries.push_back({&rect, properties});
}

void DrivenRectTransformTracker::Clear()
{
    // The handle lets a driven rectangle be destroyed before its driver; such entries are simply
    // skipped.
    for (auto& e : m_Entries)
        if (UIRect* r = e.rect.Get())
            r->m_Driven &= ~e.properties;
    m_Entries.clear();
}

// LayoutElement

void LayoutElement::Declare(ComponentDeclaration<LayoutElement>& d)
{
    d.Field("ignoreLayout", &LayoutElement::ignoreLayout);
    d.Field("minWidth", &LayoutElement::minWidth);
    d.Field("minHeight", &LayoutElement::minHeight);
    d.Field("preferredWidth", &LayoutElement::preferredWidth);
    d.Field("preferredHeight", &LayoutElement::preferredHeight);
    d.Field("flexibleWidth", &LayoutElement::flexibleWidth);
    d.Field("flexibleHeight", &LayoutElement::flexibleHeight);
    d.Field("layoutPriority", &LayoutElement::layoutPriority);
}

void LayoutElement::SetDirty()
{
    if (UIRect* r = GetUIRect())
        LayoutRebuilder::MarkLayoutForRebuild(*r);
}

// LayoutGroup

template <typename T>
void LayoutGroup::DeclareBase(ComponentDeclaration<T>& d)
{
    // The setters go through SetDirty, so changing a value this way also marks the layout for
    // rebuild.
    d.Property("paddingLeft", [](const T& g) { return g.padding.left; }, [](T& g, int v) { g.padding.left = v; g.SetDirty(); });
    d.Property("paddingRight", [](const T& g) { return g.padding.right; }, [](T& g, int v) { g.padding.right = v; g.SetDirty(); });
    d.Property("paddingTop", [](const T& g) { return g.padding.top; }, [](T& g, int v) { g.padding.top = v; g.SetDirty(); });
    d.Property("paddingBottom", [](const T& g) { return g.padding.bottom; }, [](T& g, int v) { g.padding.bottom = v; g.SetDirty(); });
    // Clamped to 0..8 because GetAlignmentOnAxis splits the value into a column and a row of three
    // steps each.
    d.Property("childAlignment", [](const T& g) { return int(g.childAlignment); },
               [](T& g, int v) { g.childAlignment = TextAnchor(std::clamp(v, 0, 8)); g.SetDirty(); });
}

void LayoutGroup::SetDirty()
{
    if (!IsActive())
        return;
    if (UIRect* r = GetUIRect())
        LayoutRebuilder::MarkLayoutForRebuild(*r);
}

// Releases the driven properties of the children, then marks directly rather than through
// SetDirty, whose IsActive check could swallow the request.
void LayoutGroup::OnDisable()
{
    m_Tracker.Clear();
    if (UIRect* r = GetUIRect())
        LayoutRebuilder::MarkLayoutForRebuild(*r);
}

// First step of a pass for every group: it rebuilds the child list that all later steps use.
// Derived groups must call it before computing their totals.
void LayoutGroup::CalculateLayoutInputHorizontal()
{
    m_RectChildren.clear();
    const Transform& t = GetTransform();
    for (std::size_t i = 0; i < t.ChildCount(); ++i) {
        UIRect* child = ChildRect(t, i);
        if (!child || !child->GetSceneObject().ActiveInHierarchy())
            continue;
        bool ignored = false;
        const SceneObject& o = child->GetSceneObject();
        // One enabled ignorer that answers true is enough to leave the child out; the loop ends
        // there.
        for (std::size_t k = 0; k < o.ComponentCount() && !ignored; ++k) {
            Component* c = o.GetComponentAt(k);
            if (auto* ig = dynamic_cast<ILayoutIgnorer*>(c); ig && c->IsActiveAndEnabled())
                ignored = ig->IgnoreLayout();
        }
        if (!ignored)
            m_RectChildren.push_back(child);
    }
    // Cleared once per pass, here, because both the horizontal and vertical steps add entries
    // afterwards. Clearing again between them would release the width properties just taken.
    m_Tracker.Clear();
}

void LayoutGroup::SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis)
{
    m_TotalMin[axis] = totalMin;
    m_TotalPreferred[axis] = totalPreferred;
    m_TotalFlexible[axis] = totalFlexible;
}

// Takes over position and size on this axis. The anchors of both axes are marked as driven in
// either case.
void LayoutGroup::SetChildAlongAxis(UIRect& child, int axis, float pos, float size)
{
    m_Tracker.Add(*this, child,
                  DRIVEN_ANCHOR_MIN_X | DRIVEN_ANCHOR_MIN_Y | DRIVEN_ANCHOR_MAX_X | DRIVEN_ANCHOR_MAX_Y |
                      (axis == 0 ? DRIVEN_ANCHORED_POSITION_X | DRIVEN_SIZE_DELTA_X
                                 : DRIVEN_ANCHORED_POSITION_Y | DRIVEN_SIZE_DELTA_Y));
    child.SetInsetAndSizeFromParentEdge(axis == 0 ? RectEdge::Left : RectEdge::Top, pos, size);
}

// For children whose size the group doesn't control: only the position is driven, and the child's
// current size delta is passed back unchanged.
void LayoutGroup::SetChildAlongAxis(UIRect& child, int axis, float pos)
{
    m_Tracker.Add(*this, child,
                  DRIVEN_ANCHOR_MIN_X | DRIVEN_ANCHOR_MIN_Y | DRIVEN_ANCHOR_MAX_X | DRIVEN_ANCHOR_MAX_Y |
                      (axis == 0 ? DRIVEN_ANCHORED_POSITION_X : DRIVEN_ANCHORED_POSITION_Y));
    child.SetInsetAndSizeFromParentEdge(axis == 0 ? RectEdge::Left : RectEdge::Top, pos, child.SizeDelta()[axis]);
}

// Maps the nine anchors to 0, 0.5 or 1 per axis. Value 5 gives 5 % 3 = 2, so 1.0 horizontally, and
// 5 / 3 = 1, so 0.5 vertically.
float LayoutGroup::GetAlignmentOnAxis(int axis) const
{
    const int a = int(childAlignment);
    return axis == 0 ? float(a % 3) * 0.5f : float(a / 3) * 0.5f;
}

// Takes the content size without padding and returns an offset that includes the leading padding.
// With 200 available, padding 10 on both sides, content of 100 and centre alignment, the surplus
// is 80 and the start is 10 + 40 = 50. A negative surplus moves the start backwards, so centred
// content overflows both sides equally.
float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const
{
    const float requiredSpace =
        requiredSpaceWithoutPadding + float(axis == 0 ? padding.Horizontal() : padding.Vertical());
    const UIRect* r = GetUIRect();
    const float available = r ? r->Size()[axis] : 0.0f;
    const float surplus = available - requiredSpace;
    return float(axis == 0 ? padding.left : padding.top) + surplus * GetAlignmentOnAxis(axis);
}

// Horizontal and vertical groups

namespace {
void ChildSizes(UIRect& child, int axis, bool controlSize, bool forceExpand, float& min, float& preferred,
                float& flexible)
{
    // An uncontrolled child can't be resized, so its present size serves as both minimum and
    // preferred size.
    if (!controlSize) {
        min = child.SizeDelta()[axis];
        preferred = min;
        flexible = 0;
    } else {
        min = LayoutUtility::GetMinSize(child, axis);
        preferred = LayoutUtility::GetPreferredSize(child, axis);
        flexible = LayoutUtility::GetFlexibleSize(child, axis);
    }
    // Forced expansion guarantees a share of at least 1 but keeps a larger flexible value.
    if (forceExpand)
        flexible = std::max(flexible, 1.0f);
}
} // namespace

template <typename T>
void HorizontalOrVerticalLayoutGroup::DeclareCommon(ComponentDeclaration<T>& d)
{
    LayoutGroup::DeclareBase(d);
    d.Field("spacing", &HorizontalOrVerticalLayoutGroup::spacing);
    d.Field("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth);
    d.Field("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight);
    d.Field("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth);
    d.Field("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight);
}

void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical)
{
    const float combinedPadding = float(axis == 0 ? padding.Horizontal() : padding.Vertical());
    const bool controlSize = axis == 0 ? childControlWidth : childControlHeight;
    const bool forceExpand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    float totalMin = combinedPadding, totalPreferred = combinedPadding, totalFlexible = 0;
    // True when the axis runs across the stacking direction: width in a vertical group, height in
    // a horizontal one. Across, the largest child decides; along, the children add up.
    const bool alongOtherAxis = isVertical ^ (axis == 1);
    const auto& children = RectChildren();
    for (UIRect* child : children) {
        float min, preferred, flexible;
        ChildSizes(*child, axis, controlSize, forceExpand, min, preferred, flexible);
        if (alongOtherAxis) {
            totalMin = std::max(min + combinedPadding, totalMin);
            totalPreferred = std::max(preferred + combinedPadding, totalPreferred);
            totalFlexible = std::max(flexible, totalFlexible);
        } else {
            totalMin += min + spacing;
            totalPreferred += preferred + spacing;
            totalFlexible += flexible;
        }
    }
    // The loop adds a spacing after each child, one too many. Children of 30 and 50 with spacing 5
    // and total padding 10 reach 100, and removing the last gap gives 95.
    if (!alongOtherAxis && !children.empty()) {
        totalMin -= spacing;
        totalPreferred -= spacing;
    }
    // Keeps preferred at or above minimum, which the interpolation in SetChildrenAlongAxis relies
    // on.
    totalPreferred = std::max(totalMin, totalPreferred);
    SetLayoutInputForAxis(totalMin, totalPreferred, totalFlexible, axis);
}

// Uses the child list and totals stored by the calculation step, so that step must have run for
// this axis first.
void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical)
{
    const UIRect* r = GetUIRect();
    if (!r)
        return;
    const float size = r->Size()[axis];
    const bool controlSize = axis == 0 ? childControlWidth : childControlHeight;
    const bool forceExpand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    const float alignment = GetAlignmentOnAxis(axis);
    const bool alongOtherAxis = isVertical ^ (axis == 1);
    const auto& children = RectChildren();
    if (alongOtherAxis) {
        const float innerSize = size - float(axis == 0 ? padding.Horizontal() : padding.Vertical());
        for (UIRect* child : children) {
            float min, preferred, flexible;
            ChildSizes(*child, axis, controlSize, forceExpand, min, preferred, flexible);
            // The child fills the inner size within its limits. With inner size 100, minimum 20
            // and preferred 60 it gets 60, or 100 if it is flexible. The inner max keeps the upper
            // bound from falling below the lower one, which std::clamp requires.
            const float required = std::clamp(innerSize, min, std::max(min, flexible > 0 ? size : preferred));
            const float start = GetStartOffset(axis, required);
            if (controlSize)
                SetChildAlongAxis(*child, axis, start, required);
            else
                SetChildAlongAxis(*child, axis, start + (required - child->SizeDelta()[axis]) * alignment);
        }
        return;
    }
    float pos = float(axis == 0 ? padding.left : padding.top);
    float flexibleMultiplier = 0;
    const float surplus = size - GetTotalPreferredSize(axis);
    if (surplus > 0) {
        // With no flexible child to absorb the surplus, the whole row or column is aligned as a
        // block. Padding is subtracted because the total includes it and GetStartOffset adds it
        // again.
        if (GetTotalFlexibleSize(axis) == 0)
            pos = GetStartOffset(axis, GetTotalPreferredSize(axis) -
                                           float(axis == 0 ? padding.Horizontal() : padding.Vertical()));
        else if (GetTotalFlexibleSize(axis) > 0)
            flexibleMultiplier = surplus / GetTotalFlexibleSize(axis);
    }
    float minMaxLerp = 0;
    // Between minimum and preferred totals, all children grow by the same fraction: totals of 100
    // and 200 in a size of 150 give 0.5, so a child ranging from 40 to 100 gets 70. Below the
    // minimum the fraction stays 0 and children overflow. Equal totals are skipped to avoid
    // dividing by zero.
    if (GetTotalMinSize(axis) != GetTotalPreferredSize(axis))
        minMaxLerp = Clamp01((size - GetTotalMinSize(axis)) / (GetTotalPreferredSize(axis) - GetTotalMinSize(axis)));
    for (UIRect* child : children) {
        float min, preferred, flexible;
        ChildSizes(*child, axis, controlSize, forceExpand, min, preferred, flexible);
        // Flexible space is shared by weight. With preferred sizes 50 and 70, weights 1 and 3 and
        // a surplus of 80, the multiplier is 20 and the children get 70 and 130.
        float childSize = LerpUnclamped(min, preferred, minMaxLerp) + flexible * flexibleMultiplier;
        if (controlSize)
            SetChildAlongAxis(*child, axis, pos, childSize);
        else
            SetChildAlongAxis(*child, axis, pos + (childSize - child->SizeDelta()[axis]) * alignment);
        pos += childSize + spacing;
    }
}

void HorizontalLayoutGroup::Declare(ComponentDeclaration<HorizontalLayoutGroup>& d) { DeclareCommon(d); }

void HorizontalLayoutGroup::CalculateLayoutInputHorizontal()
{
    LayoutGroup::CalculateLayoutInputHorizontal();
    CalcAlongAxis(0, false);
}

void VerticalLayoutGroup::Declare(ComponentDeclaration<VerticalLayoutGroup>& d) { DeclareCommon(d); }

void VerticalLayoutGroup::CalculateLayoutInputHorizontal()
{
    LayoutGroup::CalculateLayoutInputHorizontal();
    CalcAlongAxis(0, true);
}

// GridLayoutGroup

void GridLayoutGroup::Declare(ComponentDeclaration<GridLayoutGroup>& d)
{
    DeclareBase(d);
    d.Field("startCorner", &GridLayoutGroup::startCorner);
    d.Field("startAxis", &GridLayoutGroup::startAxis);
    d.Field("cellSize", &GridLayoutGroup::cellSize);
    d.Field("spacing", &GridLayoutGroup::spacing);
    d.Field("constraint", &GridLayoutGroup::constraint);
    d.Field("constraintCount", &GridLayoutGroup::constraintCount);
}

void GridLayoutGroup::CalculateLayoutInputHorizontal()
{
    LayoutGroup::CalculateLayoutInputHorizontal();
    const int count = int(RectChildren().size());
    const int fixed = std::max(1, constraintCount);
    int minColumns, preferredColumns;
    if (constraint == FIXED_COLUMN_COUNT) {
        minColumns = preferredColumns = fixed;
    } else if (constraint == FIXED_ROW_COUNT) {
        // Rounds up, with a small tolerance so that float error on an exact quotient doesn't add a
        // column: 7 children in 3 rows need 3 columns, 6 need 2.
        minColumns = preferredColumns = int(std::ceil(float(count) / float(fixed) - 0.001f));
    } else {
        minColumns = 1;
        // Prefers a roughly square grid: 10 children give a root of about 3.16, hence 4 columns.
        preferredColumns = int(std::ceil(std::sqrt(float(count))));
    }
    const float pad = float(padding.Horizontal());
    // n cells have n - 1 gaps, hence the subtracted spacing. The flexible total of -1 is below
    // zero, the range LayoutProperty treats as no opinion.
    SetLayoutInputForAxis(pad + (cellSize.x + spacing.x) * float(minColumns) - spacing.x,
                          pad + (cellSize.x + spacing.x) * float(preferredColumns) - spacing.x, -1, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical()
{
    const int count = int(RectChildren().size());
    const int fixed = std::max(1, constraintCount);
    int minRows;
    if (constraint == FIXED_COLUMN_COUNT) {
        minRows = int(std::ceil(float(count) / float(fixed) - 0.001f));
    } else if (constraint == FIXED_ROW_COUNT) {
        minRows = fixed;
    } else {
        // Reads the width already applied in this pass. Adding one spacing pairs every cell with a
        // gap: width 320 with cells of 100 and spacing 10 gives 330 / 110 = 3 columns. The 0.001
        // keeps such an exact fit from rounding down to 2.
        const float width = GetUIRect() ? GetUIRect()->Size().x : 0.0f;
        const int cellCountX = std::max(
            1, int(std::floor((width - float(padding.Horizontal()) + spacing.x + 0.001f) / (cellSize.x + spacing.x))));
        minRows = int(std::ceil(float(count) / float(cellCountX)));
    }
    const float minSpace = float(padding.Vertical()) + (cellSize.y + spacing.y) * float(minRows) - spacing.y;
    SetLayoutInputForAxis(minSpace, minSpace, -1, 1);
}

void GridLayoutGroup::SetCellsAlongAxis(int axis)
{
    const auto& children = RectChildren();
    const int count = int(children.size());
    if (axis == 0) {
        // Only the size and anchors here; positions need both axes' counts.
        for (UIRect* child : children) {
            m_Tracker.Add(*this, *child,
                          DRIVEN_ANCHOR_MIN_X | DRIVEN_ANCHOR_MIN_Y | DRIVEN_ANCHOR_MAX_X | DRIVEN_ANCHOR_MAX_Y |
                              DRIVEN_SIZE_DELTA_X | DRIVEN_SIZE_DELTA_Y);
            // Both anchors go to the top left corner, so the size delta set next is the cell's
            // actual size.
            child->SetAnchorMin({0.0f, 1.0f});
            child->SetAnchorMax({0.0f, 1.0f});
            child->SetSizeDelta(cellSize);
        }
        return;
    }
    // Besides having nothing to place, an empty grid would give the clamps below an upper bound of
    // 0 under a lower bound of 1, which std::clamp forbids.
    if (count == 0 || !GetUIRect())
        return;
    const Vector2 size = GetUIRect()->Size();
    const int fixed = std::max(1, constraintCount);
    int cellCountX = 1, cellCountY = 1;
    auto fit = [](float space, float cell, float gap) {
        // Cells that take no space would fit without limit; the clamps below cut INT_MAX down to
        // what the child count needs.
        if (cell + gap <= 0)
            return INT_MAX;
        return std::max(1, int(std::floor((space + gap + 0.001f) / (cell + gap))));
    };
    if (constraint == FIXED_COLUMN_COUNT) {
        cellCountX = fixed;
        if (count > cellCountX)
            cellCountY = count / cellCountX + (count % cellCountX > 0 ? 1 : 0);
    } else if (constraint == FIXED_ROW_COUNT) {
        cellCountY = fixed;
        if (count > cellCountY)
            cellCountX = count / cellCountY + (count % cellCountY > 0 ? 1 : 0);
    } else {
        cellCountX = fit(size.x - float(padding.Horizontal()), cellSize.x, spacing.x);
        cellCountY = fit(size.y - float(padding.Vertical()), cellSize.y, spacing.y);
    }
    // The low bit selects the right edge and the next one the bottom edge, so 3 starts at the
    // bottom right.
    const int cornerX = startCorner % 2;
    const int cornerY = startCorner / 2;
    // The actual counts cover only occupied columns and rows, so alignment works on the visible
    // block. If 3 by 4 cells fit but there are 5 children, filling by rows gives actualX = 3 and
    // actualY = 2.
    int cellsPerMainAxis, actualX, actualY;
    if (startAxis == 0) {
        cellsPerMainAxis = cellCountX;
        actualX = std::clamp(cellCountX, 1, count);
        actualY = std::clamp(cellCountY, 1, int(std::ceil(float(count) / float(cellsPerMainAxis))));
    } else {
        cellsPerMainAxis = cellCountY;
        actualY = std::clamp(cellCountY, 1, count);
        actualX = std::clamp(cellCountX, 1, int(std::ceil(float(count) / float(cellsPerMainAxis))));
    }
    const Vector2 required{float(actualX) * cellSize.x + float(actualX - 1) * spacing.x,
                           float(actualY) * cellSize.y + float(actualY - 1) * spacing.y};
    const Vector2 start{GetStartOffset(0, required.x), GetStartOffset(1, required.y)};
    for (int i = 0; i < count; ++i) {
        int x, y;
        if (startAxis == 0) {
            x = i % cellsPerMainAxis;
            y = i / cellsPerMainAxis;
        } else {
            x = i / cellsPerMainAxis;
            y = i % cellsPerMainAxis;
        }
        // Mirrors the index within the occupied block. Child 3 in rows of 3 is at x = 0, y = 1;
        // starting from the right moves it to x = 2.
        if (cornerX == 1)
            x = actualX - 1 - x;
        if (cornerY == 1)
            y = actualY - 1 - y;
        SetChildAlongAxis(*children[std::size_t(i)], 0, start.x + (cellSize.x + spacing.x) * float(x), cellSize.x);
        SetChildAlongAxis(*children[std::size_t(i)], 1, start.y + (cellSize.y + spacing.y) * float(y), cellSize.y);
    }
}

// ContentSizeFitter

void ContentSizeFitter::Declare(ComponentDeclaration<ContentSizeFitter>& d)
{
    d.Field("horizontalFit", &ContentSizeFitter::horizontalFit);
    d.Field("verticalFit", &ContentSizeFitter::verticalFit);
}

void ContentSizeFitter::SetDirty()
{
    if (!IsActive())
        return;
    if (UIRect* r = GetUIRect())
        LayoutRebuilder::MarkLayoutForRebuild(*r);
}

void ContentSizeFitter::OnDisable()
{
    m_Tracker.Clear();
    if (UIRect* r = GetUIRect())
        LayoutRebuilder::MarkLayoutForRebuild(*r);
}

// Must run for axis 0 before axis 1: only the horizontal step clears the tracker, so the vertical
// one adds to its entry. Clearing comes before the Unconstrained check, so switching the fit off
// also releases the size.
void ContentSizeFitter::HandleSelfFittingAlongAxis(int axis)
{
    if (axis == 0)
        m_Tracker.Clear();
    UIRect* r = GetUIRect();
    const int fit = axis == 0 ? horizontalFit : verticalFit;
    if (!r || fit == int(FitMode::Unconstrained))
        return;
    m_Tracker.Add(*this, *r, axis == 0 ? DRIVEN_SIZE_DELTA_X : DRIVEN_SIZE_DELTA_Y);
    // Any mode other than MinSize that gets this far uses the preferred size.
    const float size =
        fit == int(FitMode::MinSize) ? LayoutUtility::GetMinSize(*r, axis) : LayoutUtility::GetPreferredSize(*r, axis);
    r->SetSizeWithCurrentAnchors(RectAxis(axis), size);
}

} // namespace Engine
