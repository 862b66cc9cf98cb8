/*
 * Places a widget's rectangle inside its parent's and keeps the object's transform in step. The
 * anchor, pivot and size setters store their value and call Refresh, which works out the reference
 * point and the rectangle from the parent's stored m_Rect, moves the transform, then goes down to
 * the children. A parent must therefore hold its new m_Rect before a child is refreshed. While
 * detached, a rectangle still stores anchors, pivot and size, but position reads give zero and
 * position writes are dropped.
 */
#include "engine/ui/UIRect.h"

#include "engine/scene/SceneObject.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UIBehaviour.h"

namespace Engine {

// Null both for a detached behaviour and for an object without a UIRect, so callers have to check.
UIRect* UIBehaviour::GetUIRect() const { return IsAttached() ? GetComponent<UIRect>() : nullptr; }

void UIRect::Declare(ComponentDeclaration<UIRect>& d)
{
    d.Property("anchorMin", &UIRect::AnchorMin, &UIRect::SetAnchorMin);
    d.Property("anchorMax", &UIRect::AnchorMax, &UIRect::SetAnchorMax);
    d.Property("pivot", &UIRect::Pivot, &UIRect::SetPivot);
    d.Property("sizeDelta", &UIRect::SizeDelta, &UIRect::SetSizeDelta);
    d.Property("anchoredPosition", &UIRect::AnchoredPosition, &UIRect::SetAnchoredPosition);
}

void UIRect::SetAnchorMin(Vector2 v)
{
    m_AnchorMin = v;
    Refresh();
}
void UIRect::SetAnchorMax(Vector2 v)
{
    m_AnchorMax = v;
    Refresh();
}
void UIRect::SetPivot(Vector2 v)
{
    m_Pivot = v;
    Refresh();
}
void UIRect::SetSizeDelta(Vector2 v)
{
    m_SizeDelta = v;
    Refresh();
}

// Derived on each call rather than stored, so a move made through the transform shows up here at
// once.
Vector2 UIRect::AnchoredPosition() const
{
    if (!IsAttached())
        return Vector2(0.0f);
    const Vector3 local = GetTransform().LocalPosition();
    return Vector2(local.x, local.y) - m_Reference;
}

void UIRect::SetAnchoredPosition(Vector2 v)
{
    if (!IsAttached())
        return;
    const Vector3 local = GetTransform().LocalPosition();
    // Only x and y are taken from v; depth stays. No Refresh is needed, as neither the rectangle
    // nor the reference point depends on the position. m_Placed is recorded for the comparison in
    // OnParentChanged.
    m_Placed = {m_Reference.x + v.x, m_Reference.y + v.y, local.z};
    GetTransform().SetLocalPosition(m_Placed);
}

Vector3 UIRect::LocalPosition() const { return IsAttached() ? GetTransform().LocalPosition() : Vector3(0.0f); }
void UIRect::SetLocalPosition(Vector3 v)
{
    if (IsAttached())
        GetTransform().SetLocalPosition(v);
}

Vector2 UIRect::OffsetMin() const { return AnchoredPosition() - m_SizeDelta * m_Pivot; }
Vector2 UIRect::OffsetMax() const { return AnchoredPosition() + m_SizeDelta * (Vector2(1.0f) - m_Pivot); }

void UIRect::SetOffsetMin(Vector2 v)
{
    const Vector2 offset = v - OffsetMin();
    // Read before m_SizeDelta changes, together with the offset, so both describe the same old
    // state.
    const Vector2 position = AnchoredPosition();
    m_SizeDelta -= offset;
    SetAnchoredPosition(position + offset * (Vector2(1.0f) - m_Pivot));
    Refresh();
}

// The mirror of SetOffsetMin: growth is added to the size and the pivot moves by its own fraction
// of it. Raising offsetMax from 50 to 70 at size 100 and pivot 0.5 gives size 120 and position 10,
// so the lower edge stays at -50.
void UIRect::SetOffsetMax(Vector2 v)
{
    const Vector2 offset = v - OffsetMax();
    const Vector2 position = AnchoredPosition();
    m_SizeDelta += offset;
    SetAnchoredPosition(position + offset * m_Pivot);
    Refresh();
}

const UIRect* UIRect::ParentRect() const
{
    if (!IsAttached())
        return nullptr;
    const Transform* parent = GetTransform().Parent();
    return parent ? parent->GetSceneObject().GetComponent<UIRect>() : nullptr;
}

// For a parent 400 wide, anchors 0.25 and 0.75 and sizeDelta 20, the width is 400 * 0.5 + 20 =
// 220; pivot 0.5 puts the left edge at -110. The parent's m_Rect is read as stored, not computed
// again.
Rect UIRect::ComputeRect() const
{
    const UIRect* parent = ParentRect();
    const Vector2 parentSize = parent ? parent->m_Rect.Size() : Vector2(0.0f);
    const Vector2 size = parentSize * (m_AnchorMax - m_AnchorMin) + m_SizeDelta;
    return Rect{-m_Pivot.x * size.x, -m_Pivot.y * size.y, size.x, size.y};
}

Vector2 UIRect::ComputeReference() const
{
    const UIRect* parent = ParentRect();
    if (!parent)
        return Vector2(0.0f);
    // Between the anchors in the parent's rectangle, at the pivot's fraction
    // of the anchored area.
    const Rect p = parent->m_Rect;
    // A centred parent 400 wide starts at -200, so anchors 0.25 and 0.75 fall at -100 and 100.
    // Pivot 0.5 then gives reference 0, pivot 0 gives -100.
    const Vector2 anchorArea0 = p.Position() + p.Size() * m_AnchorMin;
    const Vector2 anchorArea1 = p.Position() + p.Size() * m_AnchorMax;
    return anchorArea0 + (anchorArea1 - anchorArea0) * m_Pivot;
}

std::array<Vector3, 4> UIRect::LocalCorners() const
{
    const Rect r = m_Rect;
    return {Vector3{r.xMin(), r.yMin(), 0.0f}, Vector3{r.xMin(), r.yMax(), 0.0f}, Vector3{r.xMax(), r.yMax(), 0.0f},
            Vector3{r.xMax(), r.yMin(), 0.0f}};
}

std::array<Vector3, 4> UIRect::WorldCorners() const
{
    auto corners = LocalCorners();
    if (!IsAttached())
        return corners;
    // The corners go in with w = 1 so that the matrix's translation applies to them. A detached
    // rectangle has no matrix and returned its local corners above.
    const Matrix4x4 m = GetTransform().LocalToWorldMatrix();
    for (auto& c : corners)
        c = Vector3(m * Vector4(c, 1.0f));
    return corners;
}

void UIRect::SetSizeWithCurrentAnchors(RectAxis axis, float size)
{
    const int i = int(axis);
    const UIRect* parent = ParentRect();
    const float parentSize = parent ? parent->m_Rect.Size()[i] : 0.0f;
    Vector2 delta = m_SizeDelta;
    // ComputeRect solved for sizeDelta: size 150 in a parent 400 wide with anchors 0.25 and 0.75
    // needs 150 - 200 = -50.
    delta[i] = size - parentSize * (m_AnchorMax[i] - m_AnchorMin[i]);
    SetSizeDelta(delta);
}

void UIRect::SetInsetAndSizeFromParentEdge(RectEdge edge, float inset, float size)
{
    const int i = (edge == RectEdge::Top || edge == RectEdge::Bottom) ? 1 : 0;
    // Top and right are the far ends of their axes, anchor 1, so y grows upwards.
    const bool end = edge == RectEdge::Top || edge == RectEdge::Right;
    const float anchor = end ? 1.0f : 0.0f;
    m_AnchorMin[i] = anchor;
    m_AnchorMax[i] = anchor;
    // With both anchors on one edge the anchored area has no length on this axis, so sizeDelta is
    // the whole size.
    m_SizeDelta[i] = size;
    const Vector2 keep = AnchoredPosition();
    Refresh();
    Vector2 position = keep;
    // The pivot's distance from the edge, negative when measured back from a far one: inset 10,
    // size 100 and pivot 0.5 give 60 at the left and -60 at the right. The other axis keeps its
    // position.
    position[i] = end ? -inset - size * (1.0f - m_Pivot[i]) : inset + size * m_Pivot[i];
    SetAnchoredPosition(position);
}

void UIRect::Refresh()
{
    if (!IsAttached())
        return;
    Transform& t = GetTransform();
    // The anchored position is kept: the local position moves with the
    // reference point.
    const Vector3 local = t.LocalPosition();
    // Measured from the old reference, hence before m_Reference is replaced: local x 30 with
    // reference 10 gives 20, and a new reference of 50 then puts local x at 70.
    const Vector2 anchored = Vector2(local.x, local.y) - m_Reference;
    const Vector2 reference = ComputeReference();
    const Rect rect = ComputeRect();
    if (reference != m_Reference) {
        m_Reference = reference;
        m_Placed = {reference.x + anchored.x, reference.y + anchored.y, local.z};
        t.SetLocalPosition(m_Placed);
    }
    // Children are measured from this pivot, so a mere shift of the reference point leaves their
    // values as they are. This also ends the recursion at a child whose rectangle did not change.
    if (rect == m_Rect)
        return;
    // A pivot going from 0.5 to 0 at width 100 turns the span -50 to 50 into 0 to 100: children
    // must be placed again, yet no size change is reported.
    const bool resized = rect.Size() != m_Rect.Size();
    m_Rect = rect;
    // Children hang from this rectangle: they follow any change of it.
    for (std::size_t i = 0; i < t.ChildCount(); ++i)
        if (auto* child = t.GetChild(i)->GetSceneObject().GetComponent<UIRect>())
            child->Refresh();
    // Comes after the loop, so behaviours that are told find the child rectangles already updated.
    if (resized)
        NotifySizeChanged();
}

void UIRect::NotifySizeChanged()
{
    SceneObject& o = GetSceneObject();
    for (std::size_t i = 0; i < o.ComponentCount(); ++i)
        if (auto* ui = dynamic_cast<UIBehaviour*>(o.GetComponentAt(i)); ui && ui->IsActiveAndEnabled())
            ui->OnRectTransformDimensionsChange();
}

namespace {
// A child that comes or goes changes its parent's layout.
void MarkParentLayout(const UIRect& rect)
{
    const Transform* parent = rect.GetTransform().Parent();
    if (!parent)
        return;
    auto* parentRect = parent->GetSceneObject().GetComponent<UIRect>();
    if (parentRect && LayoutUtility::HasLayoutGroup(*parentRect))
        LayoutRebuilder::MarkLayoutForRebuild(*parentRect);
}
} // namespace

void UIRect::OnEnable() { MarkParentLayout(*this); }
void UIRect::OnDisable() { MarkParentLayout(*this); }

void UIRect::OnParentChanged()
{
    // A move that kept the local values keeps the anchored position, as a
    // widget placed under a new parent is expected to hang from it the same
    // way. A move that kept the world position changed the local one: the
    // anchored position is then measured anew from there.
    const Vector3 local = GetTransform().LocalPosition();
    // Must precede Refresh: with the new reference already in m_Reference, Refresh finds no shift
    // and leaves the local position alone. Otherwise it carries the old anchored position over to
    // the new parent.
    if (local != m_Placed)
        m_Reference = ComputeReference();
    Refresh();
    // An inactive rectangle marks its parent later, from OnEnable.
    if (IsActiveAndEnabled())
        MarkParentLayout(*this);
}

} // namespace Engine
