// Selectables: the button and the slider.
//   local b = go:GetComponent("Button") ; b.onClick:AddListener(function() print("ok") end)
//   b.interactable = false
//   local s = go:GetComponent("Slider") ; s.value = 0.5
//   local id = s.onValueChanged:AddListener(function(v) print(v) end) ; s.onValueChanged:RemoveListener(id)
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"
#include "luart/bind/UIEventRef.h"

#include "engine/scene/SceneObject.h"
#include "engine/ui/Selectable.h"

namespace LuaRT::bind {

// Exposes the clickable and draggable UI controls to scripts. The two event reference types are
// registered ahead of the classes whose properties return them. Reading onClick or onValueChanged
// builds a small reference from the control and a pointer to its event member, and AddListener,
// RemoveListener and Invoke then work on the live event through it. Button and Slider both name
// Selectable as their base.
void BindSelectable(State& state)
{
    using namespace Engine;
    using ClickRef = UIEventRef<Button>;
    using ValueRef = UIEventRef<Slider, float>;
    // No argument types follow Button, so its listeners are called without arguments.
    BindUIEventRef<Button>(state, "ButtonClickedEvent", "A button's click event.");
    // The extra float makes listeners and Invoke take one number, matching the type of
    // Slider::onValueChanged.
    BindUIEventRef<Slider, float>(state, "SliderEvent", "A slider's value-changed event: function(value).");
    // interactable is read straight from the field but written through SetInteractable, while
    // transition is a plain field both ways.
    Class<Selectable>(state, "Selectable", "A control with an interactable flag and a colour tint.")
        .Base<Component>()
        .Property("interactable", "Whether it reacts to the player.", [](const Selectable& s) { return s.interactable; },
                  &Selectable::SetInteractable)
        .Property("transition", "0 none, 1 colour tint.", [](const Selectable& s) { return s.transition; },
                  [](Selectable& s, int t) { s.transition = t; })
        .Method("IsInteractable", "Whether it reacts to the player.", &Selectable::IsInteractable)
        .Method("Select", "Makes it the event system's selected object.", &Selectable::Select);
    // onClick has no setter, so a script can add or remove listeners but not replace the event.
    // Two reads give two references to the same event, so an id obtained through one works through
    // the other.
    Class<Button>(state, "Button", "Raises onClick when clicked or submitted.")
        .Base<Selectable>()
        .Property("onClick", "The click event.", [](Button& b) { return ClickRef{&b, &Button::onClick}; })
        .Method("Click", "Raises onClick if interactable and active; returns whether it did.", &Button::Click);
    // The range ends, rounding and value go through Slider's own accessors, not raw fields.
    Class<Slider>(state, "Slider", "A value in a range, set by dragging.")
        .Base<Selectable>()
        .Property("value", "The value, kept in the range.", &Slider::Value, &Slider::SetValue)
        .Property("minValue", "Lower end of the range.", &Slider::MinValue, &Slider::SetMinValue)
        .Property("maxValue", "Upper end of the range.", &Slider::MaxValue, &Slider::SetMaxValue)
        .Property("wholeNumbers", "Whether the value is rounded.", &Slider::WholeNumbers, &Slider::SetWholeNumbers)
        .Property("normalizedValue", "The value as a fraction of the range.", &Slider::NormalizedValue, &Slider::SetNormalizedValue)
        .Property("direction", "0 left to right, 1 right to left, 2 bottom to top, 3 top to bottom.", &Slider::GetDirection, &Slider::SetDirection)
        .Property("onValueChanged", "The value-changed event.", [](Slider& s) { return ValueRef{&s, &Slider::onValueChanged}; })
        .Method("SetValueWithoutNotify", "Sets the value without telling the listeners.", &Slider::SetValueWithoutNotify);
}

} // namespace LuaRT::bind
