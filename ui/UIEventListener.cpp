/*
 * Turns an element's name into an action on its object. Each request first resolves the name,
 * under guideRoot and then in the whole scene. A click goes to the first widget kind the object
 * has, and a press sends a listener its down event at once and its up event from a routine one
 * frame later. Names that resolve to nothing end quietly, while an element without a usable widget
 * logs a warning.
 */
#include "ui/UIEventListener.h"

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UIRect.h"
#include "ui/KWToggle.h"

namespace KWFramework {

using namespace Engine;

// Repeated calls give back the same component, so callbacks assigned earlier stay in place. A null
// object gives null, which callers must check before assigning a callback.
UIEventListener* UIEventListener::Get(SceneObject* go)
{
    if (!go)
        return nullptr;
    if (auto* l = go->GetComponent<UIEventListener>())
        return l;
    return go->AddComponent<UIEventListener>();
}

void KWGuideHelper::Declare(ComponentDeclaration<KWGuideHelper>& d)
{
    d.Field("guideRoot", &KWGuideHelper::guideRoot);
    d.Field("uiCamera", &KWGuideHelper::uiCamera);
}

void KWGuideHelper::Start()
{
    if (!guideRoot || !uiCamera)
        Log::Error("KWGuideHelper not ready.");
}

// Looks only under guideRoot, while findUi falls back to the whole scene, so false here does not
// mean that tryClick will find nothing.
bool KWGuideHelper::uiExists(const std::string& uiName) const
{
    SceneObject* root = guideRoot.Get();
    return root && !uiName.empty() && root->GetTransform().Find(uiName) != nullptr;
}

Transform* KWGuideHelper::findUi(const std::string& uiName) const
{
    if (uiName.empty())
        return nullptr;
    if (SceneObject* root = guideRoot.Get())
        if (Transform* t = root->GetTransform().Find(uiName))
            return t;
    SceneObject* found = SceneObject::Find(uiName);
    return found ? &found->GetTransform() : nullptr;
}

// A result of (0, 0) can also be a real position, so it cannot serve as proof of failure. The
// target needs a UIRect on its object.
Vector2 KWGuideHelper::getUiPosition(const std::string& uiName, Transform* trans) const
{
    Transform* element = findUi(uiName);
    if (!element || !trans)
        return Vector2(0.0f);
    const Vector2 screen = RectTransformUtility::WorldToScreenPoint(element->Position());
    const UIRect* rect = trans->GetSceneObject().GetComponent<UIRect>();
    Vector2 local(0.0f);
    if (!rect || !RectTransformUtility::ScreenPointToLocalPointInRectangle(*rect, screen, local))
        return Vector2(0.0f);
    return local;
}

void KWGuideHelper::tryClick(const std::string& uiName)
{
    Transform* element = findUi(uiName);
    if (!element)
        return;
    SceneObject& o = element->GetSceneObject();
    // The first match wins: on an object with both a Button and a UIEventListener, only the
    // button's onClick runs.
    if (auto* button = o.GetComponent<Button>()) {
        button->onClick.Invoke();
        return;
    }
    if (auto* toggle = o.GetComponent<KWToggle>()) {
        // The guide's click flips it whatever the player could do.
        toggle->Set(!toggle->isOn(), true);
        return;
    }
    if (auto* listener = o.GetComponent<UIEventListener>()) {
        Press(*listener);
        return;
    }
    Log::Warning("KWGuideHelper: can't click any widget");
}

void KWGuideHelper::tryDown(const std::string& uiName)
{
    Transform* element = findUi(uiName);
    if (!element)
        return;
    auto* listener = element->GetSceneObject().GetComponent<UIEventListener>();
    if (!listener) {
        Log::Warning("KWGuideHelper: can't click any widget");
        return;
    }
    Press(*listener);
}

namespace {
Routine ReleaseNextFrame(Handle<KWGuideHelper> helper, Handle<UIEventListener> listener)
{
    // Handles cross the wait instead of pointers, because either component may be gone by the next
    // frame.
    co_await NextFrame{};
    // The release belongs to the helper: a helper switched off meanwhile
    // does not finish the press.
    KWGuideHelper* h = helper.Get();
    if (!h || !h->IsActiveAndEnabled())
        co_return;
    UIEventListener* l = listener.Get();
    if (!l || !l->Enabled())
        co_return;
    PointerEventData up(EventSystem::Current());
    l->OnPointerUp(up);
}
} // namespace

void KWGuideHelper::Press(UIEventListener& listener)
{
    // The release builds its own event data, so nothing a down callback writes here reaches onUp.
    PointerEventData down(EventSystem::Current());
    listener.OnPointerDown(down);
    StartRoutine(ReleaseNextFrame(this, &listener));
}

} // namespace KWFramework
