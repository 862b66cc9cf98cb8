/*
 * Holds the behaviour of the basic widgets: tagging a canvas, placing rectangles, constraining a
 * slider's value and passing on clicks. Rectangles are computed from the parent chain on demand,
 * and a change to one pushes new local positions down through its children. Slider changes all
 * pass through Apply, which constrains the value and decides whether listeners hear of it. The
 * Declare methods bind names to fields, or to getter and setter pairs where a write must have
 * these effects.
 */
#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Slider.h"
#include "engine/ui/TextLabel.h"
#include "engine/ui/UIRect.h"

#include <algorithm>
#include <cmath>

namespace Engine {

void detail::ReportListenerError(std::string_view event, const char* error)
{
    Log::Errorf("Exception in a listener of {}: {}", event, error);
}

// Canvas

void Canvas::Declare(ComponentDeclaration<Canvas>& d)
{
    d.Field("sortingOrder", &Canvas::sortingOrder);
    d.Field("scaleFactor", &Canvas::scaleFactor);
}

// A tag already given to the object is kept; only an untagged one becomes a canvas by tag.
void Canvas::Awake()
{
    SceneObject& o = GetSceneObject();
    if (o.CompareTag(UNTAGGED))
        o.SetTag(CANVAS_TAG);
}

// UIRect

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
void UIRect::SetAnchoredPosition(Vector2 v)
{
    m_AnchoredPosition = v;
    Refresh();
}

const UIRect* UIRect::ParentRect() const
{
    if (!IsAttached())
        return nullptr;
    const Transform* parent = GetTransform().Parent();
    return parent ? parent->GetSceneObject().GetComponent<UIRect>() : nullptr;
}

// Climbs to the topmost rectangle in the chain on each call, with nothing cached, so a parent's
// change is seen without any refresh. A missing parent rectangle counts as size zero, which leaves
// sizeDelta as the full size.
Rect UIRect::GetRect() const
{
    const UIRect* parent = ParentRect();
    const Vector2 parentSize = parent ? parent->GetRect().Size() : Vector2(0.0f);
    const Vector2 size = parentSize * (m_AnchorMax - m_AnchorMin) + m_SizeDelta;
    return Rect{-m_Pivot.x * size.x, -m_Pivot.y * size.y, size.x, size.y};
}

std::array<Vector3, 4> UIRect::WorldCorners() const
{
    const Rect r = GetRect();
    const Transform& t = GetTransform();
    return {t.TransformPoint({r.xMin(), r.yMin(), 0.0f}), t.TransformPoint({r.xMin(), r.yMax(), 0.0f}),
            t.TransformPoint({r.xMax(), r.yMax(), 0.0f}), t.TransformPoint({r.xMax(), r.yMin(), 0.0f})};
}

// Overwrites the transform's x and y and keeps its z, then repeats this for the children, whose
// reference points depend on this rectangle.
void UIRect::Refresh()
{
    if (!IsAttached())
        return;
    if (const UIRect* parent = ParentRect()) {
        // Where the pivot hangs: between the anchors in the parent's
        // rectangle, at the pivot's fraction of the anchored area.
        const Rect p = parent->GetRect();
        const Vector2 anchorArea0 = p.Position() + p.Size() * m_AnchorMin;
        const Vector2 anchorArea1 = p.Position() + p.Size() * m_AnchorMax;
        // In a centred parent 400 wide, anchors 0.25 and 0.75 lie at -100 and 100; pivot 0 picks
        // -100, and an anchored x of 10 puts the widget at -90.
        const Vector2 reference = anchorArea0 + (anchorArea1 - anchorArea0) * m_Pivot;
        const Vector2 at = reference + m_AnchoredPosition;
        Vector3 local = GetTransform().LocalPosition();
        GetTransform().SetLocalPosition({at.x, at.y, local.z});
    } else {
        Vector3 local = GetTransform().LocalPosition();
        GetTransform().SetLocalPosition({m_AnchoredPosition.x, m_AnchoredPosition.y, local.z});
    }
    const Transform& t = GetTransform();
    for (std::size_t i = 0; i < t.ChildCount(); ++i)
        if (auto* child = t.GetChild(i)->GetSceneObject().GetComponent<UIRect>())
            child->Refresh();
}

// TextLabel

void TextLabel::Declare(ComponentDeclaration<TextLabel>& d)
{
    d.Field("text", &TextLabel::text);
    d.Field("fontSize", &TextLabel::fontSize);
    d.Field("color", &TextLabel::color);
}

// Slider

void Slider::Declare(ComponentDeclaration<Slider>& d)
{
    // The range comes first so that a value read from a template is clamped
    // to the template's own range.
    d.Property("minValue", &Slider::MinValue, &Slider::SetMinValue);
    d.Property("maxValue", &Slider::MaxValue, &Slider::SetMaxValue);
    d.Property("wholeNumbers", &Slider::WholeNumbers, &Slider::SetWholeNumbers);
    d.Property("value", &Slider::Value, &Slider::SetValue);
}

// With a range of 0 to 10 and whole numbers on, 12.4 becomes 10 and 3.5 becomes 4, as halves round
// away from zero.
float Slider::Constrain(float value) const
{
    // NaN compares false with both bounds and would pass through the clamp unchanged.
    if (std::isnan(value))
        value = m_MinValue;
    // The bounds may be given in reverse, and std::clamp requires the lower one first.
    const float lo = std::min(m_MinValue, m_MaxValue);
    const float hi = std::max(m_MinValue, m_MaxValue);
    value = std::clamp(value, lo, hi);
    return m_WholeNumbers ? std::round(value) : value;
}

void Slider::Apply(float value, bool notify)
{
    const float constrained = Constrain(value);
    // Compared after constraining, so pushing a slider further past its end notifies nobody. It
    // also stops a listener that sets the same value again from looping.
    if (constrained == m_Value)
        return;
    // Stored before the listeners run, so one that reads the slider sees the new value.
    m_Value = constrained;
    if (notify)
        onValueChanged.Invoke(m_Value);
}

void Slider::SetValue(float value) { Apply(value, true); }
void Slider::SetValueWithoutNotify(float value) { Apply(value, false); }

// A new bound can move the value, and listeners are told when it does: with value 3 and maximum
// 10, a minimum of 5 makes the value 5.
void Slider::SetMinValue(float value)
{
    m_MinValue = value;
    Apply(m_Value, true);
}

void Slider::SetMaxValue(float value)
{
    m_MaxValue = value;
    Apply(m_Value, true);
}

void Slider::SetWholeNumbers(bool whole)
{
    m_WholeNumbers = whole;
    Apply(m_Value, true);
}

// Works for reversed bounds too: minimum 10, maximum 0 and value 8 give -2 / -10 = 0.2. An empty
// range yields 0 instead of dividing by zero.
float Slider::NormalizedValue() const
{
    const float range = m_MaxValue - m_MinValue;
    return range == 0.0f ? 0.0f : (m_Value - m_MinValue) / range;
}

// Button

void Button::Declare(ComponentDeclaration<Button>& d) { d.Field("interactable", &Button::interactable); }

// The result tells whether the click was accepted, not whether anyone listened: it is true even
// when onClick has no listeners.
bool Button::Click()
{
    if (!interactable || !IsActiveAndEnabled())
        return false;
    onClick.Invoke();
    return true;
}

} // namespace Engine
