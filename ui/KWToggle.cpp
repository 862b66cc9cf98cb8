/*
 * Runs on/off switches and the groups in which turning one on turns others off, in two separate
 * designs. A KWToggle joins its group's list when enabled; a click or submit goes through
 * InternalToggle to Set, which stores the state, has the group switch the other members off,
 * starts the fade and then raises the event. A SimpleToggle shows one of two objects instead and
 * asks its group before a click changes it; that group remembers a single active toggle, not a
 * list.
 */
#include "ui/KWToggle.h"

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "ui/UIEventListener.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace KWFramework {

using namespace Engine;

namespace {
template <typename C>
C* ComponentOf(const ObjectRef& ref)
{
    SceneObject* o = ref.Get();
    return o ? o->GetComponent<C>() : nullptr;
}

template <typename C>
ObjectRef RefOf(const C* c)
{
    return c ? ObjectRef(&c->GetSceneObject()) : ObjectRef();
}

// The active test is skipped for the starting object only. Below it, an inactive child ends the
// walk for its whole subtree.
void FadeBelow(Transform& t, bool on, float duration, bool root)
{
    SceneObject& o = t.GetSceneObject();
    if (!root && !o.ActiveSelf())
        return;
    for (Graphic* g : o.GetComponents<Graphic>())
        g->CrossFadeAlpha(on ? 1.0f : 0.0f, duration, true);
    for (std::size_t i = 0; i < t.ChildCount(); ++i)
        FadeBelow(*t.GetChild(i), on, duration, false);
}
} // namespace

// KWToggle

void KWToggle::Declare(ComponentDeclaration<KWToggle>& d)
{
    DeclareSelectable(d);
    d.Enum("toggleTransition", &KWToggle::toggleTransition,
           {{"None", KWToggle::NONE}, {"Fade", KWToggle::FADE}});
    d.Field("graphic", &KWToggle::graphic);
    // The setter only stores the link; joining the group's list is left to SetToggleGroup, which
    // OnEnable calls.
    d.Property("m_Group", [](const KWToggle& t) { return RefOf(t.group()); },
               [](KWToggle& t, ObjectRef g) { t.m_Group = ComponentOf<KWToggleGroup>(g); });
    d.Event("onValueChanged", &KWToggle::onValueChanged);
    // Writes the field directly, so loading a state neither raises onValueChanged nor switches off
    // other toggles.
    d.Property("m_IsOn", [](const KWToggle& t) { return t.m_IsOn; }, [](KWToggle& t, bool on) { t.m_IsOn = on; });
}

KWToggleGroup* KWToggle::group() const { return m_Group.Get(); }

void KWToggle::Set(bool value, bool sendCallback)
{
    if (value == m_IsOn)
        return;
    // Stored before the group is told. If A is on and B is set, B becomes true, the group calls
    // A.Set(false, true) and A's event fires before B's. A does not notify the group in turn,
    // because its own m_IsOn is false by then.
    m_IsOn = value;
    KWToggleGroup* g = group();
    if (g && g->IsActiveAndEnabled() && IsActive() && m_IsOn)
        g->NotifyToggleOn(this);
    PlayEffect(toggleTransition == NONE);
    if (sendCallback)
        onValueChanged.Invoke(m_IsOn);
}

void KWToggle::InternalToggle()
{
    if (!IsActive() || !IsInteractable())
        return;
    KWToggleGroup* g = group();
    // In a group without allowSwitchOff, a click on the toggle that is on does nothing, so a click
    // cannot leave the group empty.
    if (!g || g->allowSwitchOff() || !m_IsOn)
        Set(!m_IsOn, true);
}

void KWToggle::PlayEffect(bool instant)
{
    SceneObject* target = graphic.Get();
    if (!target)
        return;
    FadeBelow(target->GetTransform(), m_IsOn, instant ? 0.0f : 0.1f, true);
}

// With setMemberValue false only the registration changes and m_Group stays as it was.
void KWToggle::SetToggleGroup(KWToggleGroup* newGroup, bool setMemberValue)
{
    KWToggleGroup* old = group();
    if (old)
        old->UnregisterToggle(this);
    if (setMemberValue)
        m_Group = newGroup;
    // Registration has to precede the notice below, as NotifyToggleOn throws for a toggle that is
    // not in its list.
    KWToggleGroup* current = group();
    if (current && IsActive())
        current->RegisterToggle(this);
    // Joining a different group while on switches that group's other toggles off; OnEnable passes
    // the group already held, so it sends no notice.
    if (newGroup && newGroup != old && m_IsOn && IsActive() && current)
        current->NotifyToggleOn(this);
}

void KWToggle::setGroup(KWToggleGroup* value)
{
    SetToggleGroup(value, true);
    PlayEffect(true);
}

void KWToggle::OnPointerClick(PointerEventData& e)
{
    if (e.button != InputButton::Left)
        return;
    InternalToggle();
}

void KWToggle::OnSubmit(BaseEventData&) { InternalToggle(); }

void KWToggle::OnEnable()
{
    Selectable::OnEnable();
    SetToggleGroup(group(), false);
    PlayEffect(true);
}

void KWToggle::OnDisable()
{
    // Keeps m_Group, so the next OnEnable can register with the same group.
    SetToggleGroup(nullptr, false);
    Selectable::OnDisable();
}

void KWToggle::Start() { PlayEffect(true); }

// KWToggleGroup

void KWToggleGroup::Declare(ComponentDeclaration<KWToggleGroup>& d)
{
    d.Field("m_AllowSwitchOff", &KWToggleGroup::m_AllowSwitchOff);
}

void KWToggleGroup::RegisterToggle(KWToggle* toggle)
{
    if (!toggle)
        return;
    for (auto& t : m_Toggles)
        if (t.Get() == toggle)
            return;
    m_Toggles.emplace_back(toggle);
}

void KWToggleGroup::UnregisterToggle(KWToggle* toggle)
{
    // Also drops handles whose toggle no longer exists.
    std::erase_if(m_Toggles, [toggle](const Handle<KWToggle>& t) { return t.Get() == toggle || !t; });
}

std::vector<KWToggle*> KWToggleGroup::Toggles() const
{
    std::vector<KWToggle*> out;
    for (auto& t : m_Toggles)
        if (KWToggle* k = t.Get())
            out.push_back(k);
    return out;
}

void KWToggleGroup::NotifyToggleOn(KWToggle* toggle)
{
    // A copy of the list, so event handlers run by Set can register or unregister toggles without
    // breaking the loop.
    const auto toggles = Toggles();
    if (!toggle || std::find(toggles.begin(), toggles.end(), toggle) == toggles.end())
        throw std::invalid_argument(fmt::format("Toggle {} is not part of ToggleGroup {}",
                                                toggle ? toggle->Name() : std::string("(none)"), Name()));
    for (KWToggle* t : toggles)
        if (t != toggle)
            t->Set(false, true);
}

bool KWToggleGroup::AnyTogglesOn() const
{
    for (KWToggle* t : Toggles())
        if (t->isOn())
            return true;
    return false;
}

std::vector<KWToggle*> KWToggleGroup::ActiveToggles() const
{
    std::vector<KWToggle*> on;
    for (KWToggle* t : Toggles())
        if (t->isOn())
            on.push_back(t);
    return on;
}

void KWToggleGroup::SetAllTogglesOff()
{
    const bool old = m_AllowSwitchOff;
    m_AllowSwitchOff = true;
    for (KWToggle* t : Toggles())
        t->Set(false, true);
    m_AllowSwitchOff = old;
}

// SimpleToggle

void SimpleToggle::Declare(ComponentDeclaration<SimpleToggle>& d)
{
    DeclareGraphic(d);
    d.Field("onImage", &SimpleToggle::onImage);
    d.Field("offImage", &SimpleToggle::offImage);
    d.Field("isOn", &SimpleToggle::isOn);
    d.Property("group", [](const SimpleToggle& t) { return RefOf(t.group.Get()); },
               [](SimpleToggle& t, ObjectRef g) { t.group = ComponentOf<SimpleToggleGroup>(g); });
}

void SimpleToggle::Start()
{
    UIEventListener* listener = UIEventListener::Get(&GetSceneObject());
    // The listener holds a handle, not the raw pointer, so a click arriving after this toggle is
    // destroyed is ignored.
    Handle<SimpleToggle> self(this);
    listener->onClick = [self](SceneObject*, PointerEventData&) {
        if (SimpleToggle* t = self.Get())
            t->OnClick();
    };
    RefreshImage();
    if (SimpleToggleGroup* g = group.Get())
        g->RegisterToggle(this);
}

void SimpleToggle::RefreshImage()
{
    if (SceneObject* on = onImage.Get())
        on->SetActive(isOn);
    if (SceneObject* off = offImage.Get())
        off->SetActive(!isOn);
}

void SimpleToggle::OnClick()
{
    // The group may refuse the click; if it agrees, it has already turned the previous toggle off,
    // and this one flips afterwards.
    if (SimpleToggleGroup* g = group.Get(); g && !g->CheckTurn(this, !isOn))
        return;
    isOn = !isOn;
    RefreshImage();
    // Calls a copy, so a handler may replace OnChange while it runs.
    if (auto change = OnChange)
        change(isOn);
}

// Silent variant: OnChange is not called. Like ChangeValue, it does not consult the group.
void SimpleToggle::SetValue(bool value)
{
    if (value == isOn)
        return;
    isOn = value;
    RefreshImage();
}

void SimpleToggle::ChangeValue(bool value)
{
    if (value == isOn)
        return;
    isOn = value;
    RefreshImage();
    if (auto change = OnChange)
        change(isOn);
}

// SimpleToggleGroup

void SimpleToggleGroup::Declare(ComponentDeclaration<SimpleToggleGroup>& d)
{
    d.Field("allowAllOff", &SimpleToggleGroup::allowAllOff);
    d.Property("curActiveToggle", [](const SimpleToggleGroup& g) { return RefOf(g.curActiveToggle.Get()); },
               [](SimpleToggleGroup& g, ObjectRef t) { g.curActiveToggle = ComponentOf<SimpleToggle>(t); });
}

void SimpleToggleGroup::RegisterToggle(SimpleToggle* toggle)
{
    if (!toggle || !toggle->isOn)
        return;
    if (!curActiveToggle) {
        curActiveToggle = toggle;
        return;
    }
    // Another toggle already holds the active place, so this one is turned off without calling
    // OnChange.
    toggle->isOn = false;
    toggle->RefreshImage();
}

bool SimpleToggleGroup::CheckTurn(SimpleToggle* toggle, bool value)
{
    if (!toggle)
        return false;
    // Clicking the active toggle is refused, so it goes off only when another takes over.
    if (toggle == curActiveToggle.Get())
        return false;
    if (!value) {
        Log::Error("didn't register SimpleToggle:" + toggle->Name());
        return false;
    }
    // The old toggle's OnChange(false) runs while curActiveToggle still names it. The new toggle's
    // isOn is left to the caller, OnClick, which then sends OnChange(true).
    if (SimpleToggle* current = curActiveToggle.Get())
        current->ChangeValue(false);
    curActiveToggle = toggle;
    return true;
}

} // namespace KWFramework
