/*
 * Tracks each control's pointer and selection flags, turns them into one visual state and fades a
 * graphic's tint to match. Event handlers set a flag first and then re-evaluate, so the tint
 * follows from the flags rather than from the event itself. Enabled controls register in a shared
 * list, which directional moves search for the next control to select. The button adds a click
 * event on top of this. The slider sends value changes through one constrain, store, redraw and
 * notify path, whether they come from code, dragging or move events.
 */
#include "engine/ui/Selectable.h"

#include "engine/core/Vectors.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIRect.h"

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {
// Holds raw pointers: OnEnable adds one and OnDisable removes it, so a disabled control is not
// found here. The function-local static is built on first use, whatever the order of static
// initialisation.
std::vector<Selectable*>& Selectables()
{
    static std::vector<Selectable*> all;
    return all;
}
} // namespace

// Selectable

void Selectable::Declare(ComponentDeclaration<Selectable>& d) { DeclareSelectable(d); }

const std::vector<Selectable*>& Selectable::AllSelectables() { return Selectables(); }

void Selectable::SetInteractable(bool on)
{
    if (interactable == on)
        return;
    interactable = on;
    if (!on && m_HasSelection) {
        if (EventSystem* es = EventSystem::Current(); es && es->CurrentSelectedGameObject() == &GetSceneObject())
            es->SetSelectedGameObject(nullptr);
    }
    EvaluateAndTransition();
}

// A live targetGraphic object decides the result alone: if it carries no Graphic, the answer is
// null, without falling back to this object's own.
Graphic* Selectable::TargetGraphic() const
{
    if (SceneObject* o = targetGraphic.Get())
        return o->GetComponent<Graphic>();
    return IsAttached() ? GetComponent<Graphic>() : nullptr;
}

// The order of the tests is the priority. A control that is hovered, selected and pressed shows
// Pressed; on release it shows Selected, and Highlighted appears after it also loses the
// selection.
Selectable::SelectionState Selectable::CurrentSelectionState() const
{
    if (!IsInteractable())
        return SelectionState::Disabled;
    if (m_PointerDown)
        return SelectionState::Pressed;
    if (m_HasSelection)
        return SelectionState::Selected;
    if (m_PointerInside)
        return SelectionState::Highlighted;
    return SelectionState::Normal;
}

// While inactive the handlers still update their flags, but no tint is applied; OnEnable applies
// one afresh.
void Selectable::EvaluateAndTransition(bool instant)
{
    if (!IsActive())
        return;
    DoStateTransition(CurrentSelectionState(), instant);
}

void Selectable::DoStateTransition(SelectionState state, bool instant)
{
    if (transition != COLOR_TINT)
        return;
    Graphic* g = TargetGraphic();
    if (!g)
        return;
    Color c = colors.normalColor;
    switch (state) {
    case SelectionState::Highlighted: c = colors.highlightedColor; break;
    case SelectionState::Pressed: c = colors.pressedColor; break;
    case SelectionState::Selected: c = colors.selectedColor; break;
    case SelectionState::Disabled: c = colors.disabledColor; break;
    default: break;
    }
    g->CrossFadeColor(c * colors.colorMultiplier, instant ? 0.0f : colors.fadeDuration, true, true);
}

void Selectable::OnEnable()
{
    Selectables().push_back(this);
    // OnDisable cleared the flag, so the selection is read back from the event system, which may
    // still hold this object.
    if (EventSystem* es = EventSystem::Current(); es && es->CurrentSelectedGameObject() == &GetSceneObject())
        m_HasSelection = true;
    m_PointerDown = false;
    DoStateTransition(CurrentSelectionState(), true);
}

void Selectable::OnDisable()
{
    std::erase(Selectables(), this);
    m_PointerDown = m_PointerInside = m_HasSelection = false;
    // Resets the tint directly, since EvaluateAndTransition does nothing once inactive and a
    // non-interactable control would get its disabled colour instead of the normal one.
    if (Graphic* g = TargetGraphic(); g && transition == COLOR_TINT)
        g->CrossFadeColor(colors.normalColor * colors.colorMultiplier, 0.0f, true, true);
}

void Selectable::Select()
{
    EventSystem* es = EventSystem::Current();
    if (!es || es->AlreadySelecting())
        return;
    es->SetSelectedGameObject(&GetSceneObject());
}

void Selectable::OnPointerDown(PointerEventData& e)
{
    if (e.button != InputButton::Left)
        return;
    // Pressing a control selects it, as a player expects of a focused widget.
    if (IsInteractable() && e.eventSystem && !e.eventSystem->AlreadySelecting())
        e.eventSystem->SetSelectedGameObject(&GetSceneObject(), e);
    // Set even when not interactable: the state stays Disabled then, and becomes Pressed if the
    // control is made interactable during the press.
    m_PointerDown = true;
    EvaluateAndTransition();
}

void Selectable::OnPointerUp(PointerEventData& e)
{
    if (e.button != InputButton::Left)
        return;
    m_PointerDown = false;
    EvaluateAndTransition();
}

void Selectable::OnPointerEnter(PointerEventData&)
{
    m_PointerInside = true;
    EvaluateAndTransition();
}

void Selectable::OnPointerExit(PointerEventData&)
{
    m_PointerInside = false;
    EvaluateAndTransition();
}

void Selectable::OnSelect(BaseEventData&)
{
    m_HasSelection = true;
    EvaluateAndTransition();
}

void Selectable::OnDeselect(BaseEventData&)
{
    m_HasSelection = false;
    EvaluateAndTransition();
}

Selectable* Selectable::FindSelectable(Vector3 direction) const
{
    const Vector3 dir = Normalize(direction);
    const Vector3 from = GetTransform().Position();
    Selectable* best = nullptr;
    float bestScore = 0;
    for (Selectable* s : Selectables()) {
        if (s == this || !s->IsInteractable() || !s->IsActive())
            continue;
        const Vector3 to = s->GetTransform().Position() - from;
        const float along = Dot(dir, to);
        // Drops whatever lies behind or exactly sideways. A control at the same position gives 0
        // too, so the division below cannot be by zero.
        if (along <= 0)
            continue;
        // Favour what lies straight ahead and near: along / distance squared.
        const float score = along / SqrMagnitude(to);
        // Facing right, a control at (100, 0) scores 100 / 10000 = 0.01 and beats a nearer one at
        // (60, 60) with 60 / 7200 = 0.0083. On a tie the one enabled first wins.
        if (score > bestScore) {
            bestScore = score;
            best = s;
        }
    }
    return best;
}

void Selectable::OnMove(AxisEventData& e)
{
    Vector3 dir{0.0f};
    switch (e.moveDir) {
    case MoveDirection::Left: dir = {-1, 0, 0}; break;
    case MoveDirection::Right: dir = {1, 0, 0}; break;
    case MoveDirection::Up: dir = {0, 1, 0}; break;
    case MoveDirection::Down: dir = {0, -1, 0}; break;
    case MoveDirection::None: return;
    }
    // The rotation makes left, right, up and down the control's own directions. Without a
    // neighbour the event is left unused.
    if (Selectable* next = FindSelectable(GetTransform().Rotation() * dir)) {
        e.Use();
        next->Select();
    }
}

// Button

void Button::Declare(ComponentDeclaration<Button>& d)
{
    DeclareSelectable(d);
    d.Event("onClick", &Button::onClick);
}

bool Button::Click()
{
    if (!interactable || !IsActiveAndEnabled())
        return false;
    onClick.Invoke();
    return true;
}

void Button::OnPointerClick(PointerEventData& e)
{
    if (e.button == InputButton::Left)
        Click();
}

void Button::OnSubmit(BaseEventData&)
{
    if (!Click())
        return;
    // Shown pressed, then back, as a pointer press would.
    DoStateTransition(SelectionState::Pressed, false);
    EvaluateAndTransition();
}

// Slider

void Slider::Declare(ComponentDeclaration<Slider>& d)
{
    // The range comes first so that a value read from a template is clamped
    // to the template's own range.
    d.Property("minValue", &Slider::MinValue, &Slider::SetMinValue);
    d.Property("maxValue", &Slider::MaxValue, &Slider::SetMaxValue);
    d.Property("wholeNumbers", &Slider::WholeNumbers, &Slider::SetWholeNumbers);
    // With the default range of 0 to 1 still in place, a template value of 50 would be cut to 1.
    d.Property("value", &Slider::Value, &Slider::SetValue);
    d.Property("direction", &Slider::GetDirection, &Slider::SetDirection);
    d.Field("fillRect", &Slider::fillRect);
    d.Field("handleRect", &Slider::handleRect);
    DeclareSelectable(d);
}

float Slider::Constrain(float value) const
{
    // NaN would pass through the clamp and differ from every stored value, so it becomes the
    // minimum.
    if (std::isnan(value))
        value = m_MinValue;
    // std::clamp requires ordered bounds, and the minimum may be set above the maximum, if only
    // between the two setters.
    const float lo = std::min(m_MinValue, m_MaxValue);
    const float hi = std::max(m_MinValue, m_MaxValue);
    value = std::clamp(value, lo, hi);
    return m_WholeNumbers ? std::round(value) : value;
}

// Value and visuals are updated before listeners run, so they see the new state. The equality test
// also ends the recursion when a listener sets the same value again.
void Slider::Apply(float value, bool notify)
{
    const float constrained = Constrain(value);
    if (constrained == m_Value)
        return;
    m_Value = constrained;
    UpdateVisuals();
    if (notify)
        onValueChanged.Invoke(m_Value);
}

void Slider::SetValue(float value) { Apply(value, true); }
void Slider::SetValueWithoutNotify(float value) { Apply(value, false); }

void Slider::SetMinValue(float value)
{
    m_MinValue = value;
    Apply(m_Value, true);
    // Apply returns early for an unchanged value, yet its fraction moves: 5 in 0..10 is 0.5, but
    // 0.75 once the minimum is -10.
    UpdateVisuals();
}

void Slider::SetMaxValue(float value)
{
    m_MaxValue = value;
    Apply(m_Value, true);
    UpdateVisuals();
}

void Slider::SetWholeNumbers(bool whole)
{
    m_WholeNumbers = whole;
    Apply(m_Value, true);
}

float Slider::NormalizedValue() const
{
    const float range = m_MaxValue - m_MinValue;
    // Also works for a reversed range: 8 between 10 and 0 gives -2 / -10 = 0.2.
    return range == 0.0f ? 0.0f : (m_Value - m_MinValue) / range;
}

void Slider::SetNormalizedValue(float value) { SetValue(LerpUnclamped(m_MinValue, m_MaxValue, Clamp01(value))); }

void Slider::SetDirection(int direction)
{
    m_Direction = std::clamp(direction, 0, 3);
    UpdateVisuals();
}

void Slider::OnEnable()
{
    Selectable::OnEnable();
    UpdateVisuals();
}

// Moves anchors along the slider's axis and keeps those across it. At fraction 0.25 the fill spans
// 0 to 0.25, or 0.75 to 1 when reversed. Values set while detached show once OnEnable calls this.
void Slider::UpdateVisuals()
{
    if (!IsAttached())
        return;
    const int axis = Axis();
    const float n = NormalizedValue();
    if (SceneObject* o = fillRect.Get())
        if (auto* r = o->GetComponent<UIRect>()) {
            Vector2 min = r->AnchorMin(), max = r->AnchorMax();
            if (Reversed()) {
                min[axis] = 1.0f - n;
                max[axis] = 1.0f;
            } else {
                min[axis] = 0.0f;
                max[axis] = n;
            }
            r->SetAnchorMin(min);
            r->SetAnchorMax(max);
        }
    if (SceneObject* o = handleRect.Get())
        if (auto* r = o->GetComponent<UIRect>()) {
            Vector2 min = r->AnchorMin(), max = r->AnchorMax();
            min[axis] = max[axis] = Reversed() ? 1.0f - n : n;
            r->SetAnchorMin(min);
            r->SetAnchorMax(max);
        }
}

void Slider::UpdateDrag(const PointerEventData& e)
{
    // The value under the pointer, across the area the handle (or else the
    // fill, or else the slider itself) moves in.
    const UIRect* area = nullptr;
    // The parent is measured because the handle and fill themselves move with the value.
    for (SceneObject* o : {handleRect.Get(), fillRect.Get()})
        if (o && o->GetTransform().Parent())
            if ((area = o->GetTransform().Parent()->GetSceneObject().GetComponent<UIRect>()))
                break;
    if (!area)
        area = GetComponent<UIRect>();
    if (!area)
        return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(*area, e.position, local))
        return;
    const Rect r = area->GetRect();
    const int axis = Axis();
    const float size = r.Size()[axis];
    if (size <= 0)
        return;
    // With an area starting at -100 and 200 wide, a pointer at 50 gives 150 / 200 = 0.75, or 0.25
    // when reversed. Beyond the ends it stays at 0 or 1.
    float n = Clamp01((local[axis] - r.Position()[axis]) / size);
    SetNormalizedValue(Reversed() ? 1.0f - n : n);
}

void Slider::OnPointerDown(PointerEventData& e)
{
    // The base goes first, so the control takes the selection and its pressed look before
    // listeners hear of the new value.
    Selectable::OnPointerDown(e);
    if (e.button == InputButton::Left && IsActive() && IsInteractable())
        UpdateDrag(e);
}

void Slider::OnDrag(PointerEventData& e)
{
    if (e.button == InputButton::Left && IsActive() && IsInteractable())
        UpdateDrag(e);
}

void Slider::OnMove(AxisEventData& e)
{
    if (!IsActive() || !IsInteractable()) {
        Selectable::OnMove(e);
        return;
    }
    // Along the slider's own axis the move steps the value by a tenth (one
    // for whole numbers); across it, it moves the selection.
    const bool horizontal = Axis() == 0;
    int step = 0;
    if (horizontal && e.moveDir == MoveDirection::Right) step = 1;
    if (horizontal && e.moveDir == MoveDirection::Left) step = -1;
    if (!horizontal && e.moveDir == MoveDirection::Up) step = 1;
    if (!horizontal && e.moveDir == MoveDirection::Down) step = -1;
    if (step == 0) {
        Selectable::OnMove(e);
        return;
    }
    if (Reversed())
        step = -step;
    const float amount = m_WholeNumbers ? 1.0f : (m_MaxValue - m_MinValue) * 0.1f;
    // In a range of 0 to 50 a step is 5. At the end of the range the value stays put, but the
    // event is still used, so the selection does not jump away.
    SetValue(m_Value + float(step) * amount);
    e.Use();
}

} // namespace Engine
