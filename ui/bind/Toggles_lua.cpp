// Toggles.
//   local t = go:GetComponent("KWToggle") ; t.isOn = true ; t:Set(false, false)
//   t.onValueChanged:AddListener(function(on) end) ; t.group = groupObject:GetComponent("KWToggleGroup")
//   local s = go:GetComponent("SimpleToggle") ; s.OnChange = function(on) end ; s:TurnOn()
#include "ui/bind/Bindings.h"

#include "engine/scene/SceneObject.h"
#include "luart/Binder.h"
#include "luart/bind/UIEventRef.h"
#include "ui/KWToggle.h"

namespace KWFramework::bind {

// Binds two separate families: KWToggle with KWToggleGroup, and the lighter SimpleToggle with
// SimpleToggleGroup. Their groups cannot be mixed, as each group property takes its own group
// type. KWEmpty4Raycast comes before SimpleToggle, which names it as its base.
void BindToggles(LuaRT::State& state)
{
    using Engine::SceneObject;
    using ValueRef = LuaRT::bind::UIEventRef<KWToggle, bool>;
    // KWToggle reports through an event that scripts add listeners to, whereas SimpleToggle has
    // the single function OnChange, which each assignment replaces.
    LuaRT::bind::BindUIEventRef<KWToggle, bool>(state, "ToggleEvent", "A toggle's value-changed event: function(isOn).");
    // The fade time is mere text here and again at toggleTransition, so a change to the fade
    // itself has to be repeated in both places.
    LuaRT::Enum(state, "ToggleTransition", "How a KWToggle shows its state (KWToggle.toggleTransition).")
        .Value("None", "At once.", int(KWToggle::NONE))
        .Value("Fade", "Fading over 0.1 s of unscaled time.", int(KWToggle::FADE));
    // Writing isOn goes through setIsOn and raises the event, while Set(v, false) changes the
    // state without it, which suits a listener that must not set itself off again. Leaving out the
    // second argument of Set is the same as passing true.
    LuaRT::Class<KWToggle>(state, "KWToggle", "An on/off control that may belong to a radio group.")
        .Base<Engine::Selectable>()
        .Property("isOn", "The state (writing it raises onValueChanged).", &KWToggle::isOn, &KWToggle::setIsOn)
        .Method("Set", "Sets the state; sendCallback (default true) raises onValueChanged.",
                [](KWToggle& t, bool v, std::optional<bool> send) { t.Set(v, send.value_or(true)); })
        .Property("group", "Its group, or nil.", &KWToggle::group, &KWToggle::setGroup)
        .Method("SetToggleGroup", "Moves it to newGroup; setMemberValue records the new group.", &KWToggle::SetToggleGroup)
        .Field("toggleTransition", "A ToggleTransition: 0 none (at once), 1 fade over 0.1 s.", &KWToggle::toggleTransition)
        .Property("graphic", "The object whose graphics show the on state.", [](const KWToggle& t) { return t.graphic.Get(); },
                  [](KWToggle& t, SceneObject* o) { t.graphic = o; })
        .Property("onValueChanged", "The value-changed event.", [](KWToggle& t) { return ValueRef{&t, &KWToggle::onValueChanged}; });
    // NotifyToggleOn accepts only toggles of this group, so a toggle has to be registered before
    // it is announced. The usage above joins a group from the other side, by assigning the
    // toggle's group property, which runs setGroup.
    LuaRT::Class<KWToggleGroup>(state, "KWToggleGroup", "A group of KWToggles of which at most one is on.")
        .Base<Engine::Component>()
        .Property("allowSwitchOff", "Whether a click may switch the on toggle off.", &KWToggleGroup::allowSwitchOff,
                  &KWToggleGroup::setAllowSwitchOff)
        .Method("RegisterToggle", "Adds a toggle (once).", &KWToggleGroup::RegisterToggle)
        .Method("UnregisterToggle", "Removes a toggle.", &KWToggleGroup::UnregisterToggle)
        .Method("NotifyToggleOn", "Switches the others off; an error for a toggle not in the group.", &KWToggleGroup::NotifyToggleOn)
        .Method("AnyTogglesOn", "Whether a toggle is on.", &KWToggleGroup::AnyTogglesOn)
        .Method("ActiveToggles", "The toggles that are on, in registration order.", &KWToggleGroup::ActiveToggles)
        .Method("SetAllTogglesOff", "Switches every toggle off.", &KWToggleGroup::SetAllTogglesOff);
    // It offers scripts no members of its own; it is bound so that SimpleToggle can name it as its
    // base and through it have what Graphic offers.
    LuaRT::Class<KWEmpty4Raycast>(state, "KWEmpty4Raycast", "An invisible area the pointer can hit.").Base<Engine::Graphic>();
    // The ways to change the state differ in how much follows. Writing isOn sets the bare field,
    // and the images change once RefreshImage is called; SetValue includes the images, ChangeValue
    // also calls OnChange, and TurnOn acts as a click. Assigning group stores the reference and
    // does not itself call RegisterToggle.
    LuaRT::Class<SimpleToggle>(state, "SimpleToggle", "A light toggle that shows one of two objects.")
        .Base<KWEmpty4Raycast>()
        .Property("onImage", "Active while on.", [](const SimpleToggle& t) { return t.onImage.Get(); },
                  [](SimpleToggle& t, SceneObject* o) { t.onImage = o; })
        .Property("offImage", "Active while off.", [](const SimpleToggle& t) { return t.offImage.Get(); },
                  [](SimpleToggle& t, SceneObject* o) { t.offImage = o; })
        .Field("isOn", "The state.", &SimpleToggle::isOn)
        .Property("group", "Its group, or nil.", [](const SimpleToggle& t) { return t.group.Get(); },
                  [](SimpleToggle& t, SimpleToggleGroup* g) { t.group = g; })
        .Property("OnChange", "function(isOn): told the new state after a click or ChangeValue (reads: whether set).",
                  [](const SimpleToggle& t) { return bool(t.OnChange); },
                  [](SimpleToggle& t, std::function<void(bool)> f) { t.OnChange = std::move(f); })
        .Method("SetValue", "Sets the state and images; no callback.", &SimpleToggle::SetValue)
        .Method("ChangeValue", "Sets the state and images and calls OnChange.", &SimpleToggle::ChangeValue)
        .Method("TurnOn", "Clicks it from code, as the player would.", &SimpleToggle::TurnOn)
        .Method("RefreshImage", "Shows the state.", &SimpleToggle::RefreshImage);
    // CheckTurn is more than a question: it may also move curActiveToggle, so it belongs right
    // before an actual change of the toggle. Assigning curActiveToggle, in contrast, stores the
    // reference and switches no toggle on or off.
    LuaRT::Class<SimpleToggleGroup>(state, "SimpleToggleGroup", "Holds one SimpleToggle on.")
        .Base<Engine::Component>()
        .Field("allowAllOff", "Stored; nothing reads it.", &SimpleToggleGroup::allowAllOff)
        .Property("curActiveToggle", "The toggle the group holds on, or nil.",
                  [](const SimpleToggleGroup& g) { return g.curActiveToggle.Get(); },
                  [](SimpleToggleGroup& g, SimpleToggle* t) { g.curActiveToggle = t; })
        .Method("RegisterToggle", "Takes an on toggle as the active one, or switches it off.", &SimpleToggleGroup::RegisterToggle)
        .Method("CheckTurn", "Whether the toggle may change to value (and moves the group's one).", &SimpleToggleGroup::CheckTurn);
}

} // namespace KWFramework::bind
