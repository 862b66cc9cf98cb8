#pragma once
// Selectables: UI controls with an interactable flag that show their state
// (normal, highlighted, pressed, selected, disabled) by tinting a target
// graphic, fading over a short time. The button and the slider are built on
// it.
#include "engine/core/Math.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/UIEvent.h"

namespace Engine {

class Graphic;
class UIRect;

struct ColorBlock {
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.9608f, 0.9608f, 0.9608f, 1};
    Color pressedColor{0.7843f, 0.7843f, 0.7843f, 1};
    Color selectedColor{0.9608f, 0.9608f, 0.9608f, 1};
    Color disabledColor{0.7843f, 0.7843f, 0.7843f, 0.502f};
    float colorMultiplier = 1.0f;
    float fadeDuration = 0.1f;
};

class Selectable : public UIBehaviour,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IMoveHandler {
public:
    static constexpr const char* TYPE_NAME = "Selectable";
    static void Declare(ComponentDeclaration<Selectable>& d);

    enum Transition { NONE = 0, COLOR_TINT = 1 };
    enum class SelectionState { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };

    // Interactable and not inside a disabled group.
    bool IsInteractable() const { return interactable; }
    void SetInteractable(bool on);
    // The graphic tinted: on targetGraphic's object, or else on this one.
    Graphic* TargetGraphic() const;
    SelectionState CurrentSelectionState() const;
    void Select();
    // Every enabled selectable, in the order enabled.
    static const std::vector<Selectable*>& AllSelectables();
    // The interactable selectable nearest in that direction, or null.
    Selectable* FindSelectable(Vector3 direction) const;

    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerEnter(PointerEventData& e) override;
    void OnPointerExit(PointerEventData& e) override;
    void OnSelect(BaseEventData& e) override;
    void OnDeselect(BaseEventData& e) override;
    void OnMove(AxisEventData& e) override;

    // Read directly by older code; SetInteractable also shows the change.
    bool interactable = true;
    int transition = COLOR_TINT;
    ColorBlock colors;
    ObjectRef targetGraphic;

protected:
    template <typename T>
    static void DeclareSelectable(ComponentDeclaration<T>& d);
    void OnEnable() override;
    void OnDisable() override;
    void EvaluateAndTransition(bool instant = false);
    virtual void DoStateTransition(SelectionState state, bool instant);

    bool m_PointerInside = false;
    bool m_PointerDown = false;
    bool m_HasSelection = false;
};

// A button: a click (primary button) or a submit invokes onClick while it is
// active and interactable.
class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    static constexpr const char* TYPE_NAME = "Button";
    static void Declare(ComponentDeclaration<Button>& d);

    // Returns whether the click reached the listeners.
    bool Click();

    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit(BaseEventData& e) override;

    UIEvent<> onClick{"Button.onClick"};
};

// A slider: a value kept within minValue..maxValue (whole numbers only if
// asked), reporting each change of the value to its listeners. Pressing or
// dragging on it sets the value under the pointer; the fill and handle
// rectangles (if set) show it.
class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
public:
    static constexpr const char* TYPE_NAME = "Slider";
    static void Declare(ComponentDeclaration<Slider>& d);

    enum Direction { LEFT_TO_RIGHT = 0, RIGHT_TO_LEFT = 1, BOTTOM_TO_TOP = 2, TOP_TO_BOTTOM = 3 };

    float Value() const { return m_Value; }
    // Clamps (and rounds for whole numbers); listeners hear of the new value
    // if it differs from the old one.
    void SetValue(float value);
    void SetValueWithoutNotify(float value);
    float MinValue() const { return m_MinValue; }
    void SetMinValue(float value);
    float MaxValue() const { return m_MaxValue; }
    void SetMaxValue(float value);
    bool WholeNumbers() const { return m_WholeNumbers; }
    void SetWholeNumbers(bool whole);
    // The value as a fraction of the range, 0 for an empty range.
    float NormalizedValue() const;
    void SetNormalizedValue(float value);
    int GetDirection() const { return m_Direction; }
    void SetDirection(int direction);

    void OnPointerDown(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override { e.useDragThreshold = false; }
    void OnMove(AxisEventData& e) override;

    UIEvent<float> onValueChanged{"Slider.onValueChanged"};
    ObjectRef fillRect;
    ObjectRef handleRect;

protected:
    void OnEnable() override;

private:
    float Constrain(float value) const;
    void Apply(float value, bool notify);
    void UpdateVisuals();
    void UpdateDrag(const PointerEventData& e);
    int Axis() const { return m_Direction >= BOTTOM_TO_TOP ? 1 : 0; }
    bool Reversed() const { return m_Direction == RIGHT_TO_LEFT || m_Direction == TOP_TO_BOTTOM; }

    float m_MinValue = 0.0f;
    float m_MaxValue = 1.0f;
    bool m_WholeNumbers = false;
    float m_Value = 0.0f;
    int m_Direction = LEFT_TO_RIGHT;
};

// Shared by every selectable kind's declaration.
template <typename T>
inline void Selectable::DeclareSelectable(ComponentDeclaration<T>& d)
{
    d.Property("interactable", [](const T& s) { return s.interactable; }, [](T& s, bool on) { s.SetInteractable(on); });
    d.Field("transition", &Selectable::transition).Named({{"None", 0}, {"ColorTint", 1}});
    d.Field("targetGraphic", &Selectable::targetGraphic);
    d.Property("normalColor", [](const T& s) { return s.colors.normalColor; }, [](T& s, Color c) { s.colors.normalColor = c; });
    d.Property("highlightedColor", [](const T& s) { return s.colors.highlightedColor; },
               [](T& s, Color c) { s.colors.highlightedColor = c; });
    d.Property("pressedColor", [](const T& s) { return s.colors.pressedColor; }, [](T& s, Color c) { s.colors.pressedColor = c; });
    d.Property("selectedColor", [](const T& s) { return s.colors.selectedColor; },
               [](T& s, Color c) { s.colors.selectedColor = c; });
    d.Property("disabledColor", [](const T& s) { return s.colors.disabledColor; },
               [](T& s, Color c) { s.colors.disabledColor = c; });
    d.Property("fadeDuration", [](const T& s) { return s.colors.fadeDuration; }, [](T& s, float f) { s.colors.fadeDuration = f; });
}

} // namespace Engine
