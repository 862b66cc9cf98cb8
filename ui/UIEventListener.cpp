/*
 * Lets a guide find widgets by name, locate them inside another rectangle and operate them as a
 * player would. Names are resolved under guideRoot first and then in the whole scene. Positions go
 * from the element to screen pixels and from there into the target rectangle's local space, each
 * half with its own camera. Clicks go to a button, a toggle or an event listener; a listener gets
 * a press at once and its release from a routine on the next frame.
 */
#include "ui/UIEventListener.h"

#include "engine/core/Log.h"
#include "engine/scene/SceneObject.h"
#include "engine/core/Matrix.h"
#include "engine/core/Vectors.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UIRect.h"
#include "ui/KWToggle.h"

#include <cmath>

namespace KWFramework {

using namespace Engine;

UIEventListener* UIEventListener::Get(SceneObject* go)
{
    if (!go)
        return nullptr;
    // An existing listener is reused, so repeated calls for one object share the same callbacks.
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
    // Only reports the problem: the methods below check these references again and cope with unset
    // ones.
    if (!guideRoot || !uiCamera)
        Log::Error("KWGuideHelper not ready.");
}

bool KWGuideHelper::uiExists(const std::string& uiName) const
{
    SceneObject* root = guideRoot.Get();
    // Looks under guideRoot only, unlike findUi, so this can be false for a name that tryClick
    // still finds elsewhere in the scene.
    return root && !uiName.empty() && root->GetTransform().Find(uiName) != nullptr;
}

Transform* KWGuideHelper::findUi(const std::string& uiName) const
{
    if (uiName.empty())
        return nullptr;
    if (SceneObject* root = guideRoot.Get())
        if (Transform* t = root->GetTransform().Find(uiName))
            return t;
    // Fallback for widgets outside guideRoot; a match under the root wins over one of the same
    // name elsewhere.
    SceneObject* found = SceneObject::Find(uiName);
    return found ? &found->GetTransform() : nullptr;
}

namespace {

// Whether t lies on a screen or camera canvas, whose world x and y are
// screen pixels: decided by the outermost canvas above it.
bool InScreenPixels(const Transform& t)
{
    const Canvas* root = nullptr;
    for (const Transform* p = &t; p; p = p->Parent())
        if (const Canvas* c = p->GetSceneObject().GetComponent<Canvas>())
            root = c;
    return root && !root->IsWorldSpace();
}

Vector2 ToScreen(const Transform& element, const Camera* camera)
{
    const Vector3 world = element.Position();
    if (!camera || InScreenPixels(element))
        return {world.x, world.y};
    const Vector3 s = camera->WorldToScreenPoint(world);
    return {s.x, s.y};
}

// The screen point's ray from camera met with the rectangle's plane, in the
// rectangle's local space.
bool ToLocal(const UIRect& rect, Vector2 screen, const Camera* camera, Vector2& local)
{
    const Transform& t = rect.GetTransform();
    if (!camera || InScreenPixels(t))
        return RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, screen, local);
    // A world-space rectangle needs a ray. The pixel is scaled to -1..1 across the viewport: in
    // one 800 wide starting at 0, x 600 gives 0.75 * 2 - 1 = 0.5.
    const PixelRect vp = camera->PixelViewport();
    if (vp.width <= 0 || vp.height <= 0)
        return false;
    const float x = (screen.x - float(vp.x)) / float(vp.width) * 2.0f - 1.0f;
    const float y = (screen.y - float(vp.y)) / float(vp.height) * 2.0f - 1.0f;
    // The inverse takes clip space back to the world. The same x and y at depths -1 and 1 give the
    // ends of the ray on the near and far planes, once each is divided by its w.
    const Matrix4x4 toWorld = Inverse(camera->ProjectionMatrix() * camera->WorldToCameraMatrix());
    const Vector4 nearPoint = toWorld * Vector4(x, y, -1.0f, 1.0f);
    const Vector4 farPoint = toWorld * Vector4(x, y, 1.0f, 1.0f);
    if (nearPoint.w == 0.0f || farPoint.w == 0.0f)
        return false;
    const Vector3 from = Vector3(nearPoint) / nearPoint.w;
    const Vector3 along = Vector3(farPoint) / farPoint.w - from;
    const Vector3 normal = t.Rotation() * Vector3(0, 0, 1);
    const float facing = Dot(normal, along);
    if (std::fabs(facing) < 1e-12f)
        return false; // the plane is edge-on to the camera
    // Solves for the fraction of the ray at which it meets the plane. With normal (0,0,1), a start
    // at z -10, a length of 100 along z and the plane at z 40, it is 50 / 100 = 0.5.
    const Vector3 hit = from + along * (Dot(normal, t.Position() - from) / facing);
    const Vector3 p = t.InverseTransformPoint(hit);
    // A degenerate transform can yield infinite or NaN coordinates; these count as a miss, and
    // local is left unwritten.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return false;
    local = {p.x, p.y};
    return true;
}

} // namespace

Vector2 KWGuideHelper::getUiPosition(const std::string& uiName, Transform* trans) const
{
    const SceneObject* o = uiCamera.Get();
    // Uses uiCamera for both halves of the conversion, for elements seen by the same camera as the
    // target rectangle.
    return getUiPosition(uiName, trans, o ? o->GetComponent<Camera>() : nullptr);
}

Vector2 KWGuideHelper::getUiPosition(const std::string& uiName, Transform* trans, const Camera* camera) const
{
    Transform* element = findUi(uiName);
    if (!element || !trans)
        return Vector2(0.0f);
    const UIRect* rect = trans->GetSceneObject().GetComponent<UIRect>();
    if (!rect)
        return Vector2(0.0f);
    const SceneObject* ui = uiCamera.Get();
    Vector2 local(0.0f);
    // The given camera projects the element, while uiCamera places that pixel in the rectangle, so
    // an element drawn by one camera can be located in a UI drawn by another. Each failure returns
    // (0,0), which is also a valid position, so callers can't tell them apart.
    if (!ToLocal(*rect, ToScreen(*element, camera), ui ? ui->GetComponent<Camera>() : nullptr, local))
        return Vector2(0.0f);
    return local;
}

void KWGuideHelper::tryClick(const std::string& uiName)
{
    Transform* element = findUi(uiName);
    if (!element)
        return;
    SceneObject& o = element->GetSceneObject();
    // The first kind found takes the click and ends the search: an object with both a button and a
    // listener only has its onClick invoked.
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
    // Accepts listeners only; buttons and toggles end in the warning. As Press is shared with
    // tryClick, the release follows here too.
    auto* listener = element->GetSceneObject().GetComponent<UIEventListener>();
    if (!listener) {
        Log::Warning("KWGuideHelper: can't click any widget");
        return;
    }
    Press(*listener);
}

namespace {
// Takes handles because either object may be destroyed during the wait; both are resolved again
// afterwards.
Routine ReleaseNextFrame(Handle<KWGuideHelper> helper, Handle<UIEventListener> listener)
{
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
    PointerEventData down(EventSystem::Current());
    listener.OnPointerDown(down);
    // Started after the press has been delivered, so the listener sees down and up in order and in
    // different frames.
    StartRoutine(ReleaseNextFrame(this, &listener));
}

} // namespace KWFramework
