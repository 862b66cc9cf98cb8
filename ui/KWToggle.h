#pragma once
// Two families of on/off widgets.
//
// KWToggle with KWToggleGroup: a selectable that flips on click or submit,
// shows its state by fading the graphics under a target rectangle, raises a
// value-changed event, and may belong to a group in which at most one toggle
// is on.
//
// SimpleToggle with SimpleToggleGroup: a light toggle on an invisible hit
// area (KWEmpty4Raycast) that activates one of two objects, reports changes
// through one callback, and may belong to a group that holds one toggle on.
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UIEvent.h"

#include <functional>
#include <vector>

namespace KWFramework {

class KWToggleGroup;

class KWToggle : public Engine::Selectable,
                 public Engine::IPointerClickHandler,
                 public Engine::ISubmitHandler,
                 public Engine::ICanvasElement {
public:
    static constexpr const char* TYPE_NAME = "KWToggle";
    static void Declare(Engine::ComponentDeclaration<KWToggle>& d);

    enum ToggleTransition { NONE = 0, FADE = 1 };

    int toggleTransition = FADE;
    // The graphics on this object and its active descendants show the state.
    Engine::ObjectRef graphic;
    Engine::UIEvent<bool> onValueChanged{"KWToggle.onValueChanged"};

    bool isOn() const { return m_IsOn; }
    void setIsOn(bool value) { Set(value, true); }
    void Set(bool value) { Set(value, true); }
    void Set(bool value, bool sendCallback);
    KWToggleGroup* group() const;
    void setGroup(KWToggleGroup* value);
    void SetToggleGroup(KWToggleGroup* newGroup, bool setMemberValue);

    void OnPointerClick(Engine::PointerEventData& e) override;
    void OnSubmit(Engine::BaseEventData& e) override;
    // Takes part in the update cycle without doing anything there.
    void Rebuild(Engine::CanvasUpdate) override {}
    bool IsElementDestroyed() const override { return IsDestroyed(); }
    Engine::Transform* ElementTransform() const override { return IsDestroyed() ? nullptr : &GetTransform(); }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

private:
    friend class KWToggleGroup;
    void InternalToggle();
    void PlayEffect(bool instant);

    Engine::Handle<KWToggleGroup> m_Group;
    bool m_IsOn = false;
};

class KWToggleGroup : public Engine::UIBehaviour {
public:
    static constexpr const char* TYPE_NAME = "KWToggleGroup";
    static void Declare(Engine::ComponentDeclaration<KWToggleGroup>& d);

    bool m_AllowSwitchOff = false;
    bool allowSwitchOff() const { return m_AllowSwitchOff; }
    void setAllowSwitchOff(bool on) { m_AllowSwitchOff = on; }

    void RegisterToggle(KWToggle* toggle);
    void UnregisterToggle(KWToggle* toggle);
    // Throws std::invalid_argument for a toggle that is not registered here.
    void NotifyToggleOn(KWToggle* toggle);
    bool AnyTogglesOn() const;
    std::vector<KWToggle*> ActiveToggles() const;
    void SetAllTogglesOff();
    std::vector<KWToggle*> Toggles() const;

private:
    std::vector<Engine::Handle<KWToggle>> m_Toggles;
};

// A graphic that draws nothing but is hit by pointer raycasts, so an
// invisible area can be clicked.
class KWEmpty4Raycast : public Engine::Graphic {
public:
    static constexpr const char* TYPE_NAME = "KWEmpty4Raycast";
    static void Declare(Engine::ComponentDeclaration<KWEmpty4Raycast>& d) { DeclareGraphic(d); }

protected:
    void OnPopulateMesh(Engine::VertexHelper& vh) override { vh.Clear(); }
};

class SimpleToggleGroup;

class SimpleToggle : public KWEmpty4Raycast {
public:
    static constexpr const char* TYPE_NAME = "SimpleToggle";
    static void Declare(Engine::ComponentDeclaration<SimpleToggle>& d);

    Engine::ObjectRef onImage;
    Engine::ObjectRef offImage;
    bool isOn = false;
    Engine::Handle<SimpleToggleGroup> group;
    std::function<void(bool)> OnChange;

    void SetValue(bool value);
    void ChangeValue(bool value);
    // Clicks it from code: exactly what a player's click does.
    void TurnOn() { OnClick(); }
    void RefreshImage();

protected:
    void Start() override;

private:
    void OnClick();
};

class SimpleToggleGroup : public Engine::Component {
public:
    static constexpr const char* TYPE_NAME = "SimpleToggleGroup";
    static void Declare(Engine::ComponentDeclaration<SimpleToggleGroup>& d);

    bool allowAllOff = false;
    Engine::Handle<SimpleToggle> curActiveToggle;

    void RegisterToggle(SimpleToggle* toggle);
    bool CheckTurn(SimpleToggle* toggle, bool value);
};

} // namespace KWFramework
