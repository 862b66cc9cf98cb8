// UIEventListener: pointer and selection events to script functions.
//   local l = UIEventListener.Get(go)
//   l.onClick = function(go, e) print(go.name, e.position.x, e.clickCount) end
// KWGuideHelper: the tutorial's finder and clicker.
//   guide:tryClick("Canvas/Shop/Buy") ; local p = guide:getUiPosition("Shop/Buy", mask.transform)
#include "ui/bind/Bindings.h"

#include "engine/render/Camera.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/UIRect.h"
#include "luart/Binder.h"
#include "ui/UIEventListener.h"

namespace KWFramework::bind {

namespace {
using Pointer = std::function<void(Engine::SceneObject*, Engine::PointerEventData)>;
using Base = std::function<void(Engine::SceneObject*, Engine::BaseEventData)>;

// Scripts get a copy of the event data, theirs to keep.
VoidPointerDelegate FromScript(Pointer f)
{
    // A wrapper around an empty function would count as set and throw std::bad_function_call at
    // the first event. An empty delegate keeps the listener's Call silent and lets the property
    // read as false.
    if (!f)
        return {};
    // The copy is made by this call, since e is a reference and f takes its parameter by value.
    // What a script assigns to fields of its event data therefore does not change the event the UI
    // system goes on with.
    return [f = std::move(f)](Engine::SceneObject* go, Engine::PointerEventData& e) { f(go, e); };
}
// Serves onSelect and onCancel, whose events carry no pointer data. The type of the std::function
// passed in decides which of the two overloads is used.
VoidBaseDelegate FromScript(Base f)
{
    if (!f)
        return {};
    return [f = std::move(f)](Engine::SceneObject* go, Engine::BaseEventData& e) { f(go, e); };
}
} // namespace

// The callback properties need the same getter and setter and differ just in the member they
// touch, so two small lambdas build these pairs from a pointer to member. A new event needs a
// delegate in the listener, a pair here and a Property line below.
void BindUIEventListener(LuaRT::State& state)
{
    using L = UIEventListener;
    // For &L::onDown this gives a getter that tests l.onDown and a setter that wraps the script
    // function and stores it there. m is captured by value because both lambdas live on after this
    // one returns, when a reference to it would dangle.
    auto pointer = [](VoidPointerDelegate L::*m) {
        return std::make_pair([m](const L& l) { return bool(l.*m); }, [m](L& l, Pointer f) { l.*m = FromScript(std::move(f)); });
    };
    auto base = [](VoidBaseDelegate L::*m) {
        return std::make_pair([m](const L& l) { return bool(l.*m); }, [m](L& l, Base f) { l.*m = FromScript(std::move(f)); });
    };
    // The pointer pairs all have the same types, so handing upGet to onDown by mistake would still
    // compile; the names have to be matched by eye in the list below.
    auto [clickGet, clickSet] = pointer(&L::onClick);
    auto [downGet, downSet] = pointer(&L::onDown);
    auto [upGet, upSet] = pointer(&L::onUp);
    auto [enterGet, enterSet] = pointer(&L::onEnter);
    auto [exitGet, exitSet] = pointer(&L::onExit);
    auto [scrollGet, scrollSet] = pointer(&L::onScroll);
    auto [beginGet, beginSet] = pointer(&L::onBeginDrag);
    auto [dragGet, dragSet] = pointer(&L::onDrag);
    auto [endGet, endSet] = pointer(&L::onEndDrag);
    auto [selectGet, selectSet] = base(&L::onSelect);
    auto [cancelGet, cancelSet] = base(&L::onCancel);
    // The handler methods, such as OnPointerClick, are not bound, so scripts assign callbacks but
    // cannot raise an event through the listener.
    LuaRT::Class<L>(state, "UIEventListener", "Forwards a UI element's pointer events to script functions(go, eventData).")
        .Base<Engine::Component>()
        .Static("Get", "The listener of the object, added if missing.", &L::Get)
        .Property("onClick", "function(go, e) on a click (reads: whether set).", clickGet, clickSet)
        .Property("onDown", "function(go, e) on a press.", downGet, downSet)
        .Property("onUp", "function(go, e) on a release.", upGet, upSet)
        .Property("onEnter", "function(go, e) when the pointer enters.", enterGet, enterSet)
        .Property("onExit", "function(go, e) when the pointer leaves.", exitGet, exitSet)
        .Property("onSelect", "function(go, e) when selected.", selectGet, selectSet)
        .Property("onCancel", "function(go, e) on cancel.", cancelGet, cancelSet)
        .Property("onScroll", "function(go, e) on the wheel.", scrollGet, scrollSet)
        .Property("onBeginDrag", "function(go, e) when a drag begins.", beginGet, beginSet)
        .Property("onDrag", "function(go, e) while dragging.", dragGet, dragSet)
        .Property("onEndDrag", "function(go, e) when a drag ends.", endGet, endSet);
    // guideRoot is a transform to scripts but is stored as a reference to its object, so both
    // directions convert and pass null through. uiExists looks under the guide root alone while
    // findUi goes on to search elsewhere, so findUi may return an element for which uiExists is
    // false. getUiPosition is bound in four forms: the target as a transform or a UI rectangle,
    // each with or without a camera.
    LuaRT::Class<KWGuideHelper>(state, "KWGuideHelper", "Finds, locates and clicks UI elements for the tutorial.")
        .Base<Engine::Component>()
        .Property("guideRoot", "Where names are looked up first.",
                  [](const KWGuideHelper& g) { return g.guideRoot.Get() ? &g.guideRoot.Get()->GetTransform() : nullptr; },
                  [](KWGuideHelper& g, Engine::Transform* t) { g.guideRoot = t ? &t->GetSceneObject() : nullptr; })
        .Property("uiCamera", "The object of the camera that shows the UI.", [](const KWGuideHelper& g) { return g.uiCamera.Get(); },
                  [](KWGuideHelper& g, Engine::SceneObject* o) { g.uiCamera = o; })
        .Method("uiExists", "Whether the guide root has a descendant at that path.", &KWGuideHelper::uiExists)
        .Method("findUi", "The element under the guide root, else anywhere active; or nil.", &KWGuideHelper::findUi)
        .Method("getUiPosition",
                "Where the element shows, in the local space of trans (a transform or UI rectangle): projected to "
                "the screen with camera (default uiCamera), then into trans with uiCamera; (0, 0) if not found.",
                [](const KWGuideHelper& g, const std::string& name, Engine::Transform* trans) {
                    // The form without a camera is called here, so that uiCamera serves as the
                    // default.
                    return g.getUiPosition(name, trans);
                },
                [](const KWGuideHelper& g, const std::string& name, Engine::UIRect* rect) {
                    // A null rectangle becomes a null transform instead of being dereferenced, and
                    // the result is then (0, 0).
                    return g.getUiPosition(name, rect ? &rect->GetTransform() : nullptr);
                },
                [](const KWGuideHelper& g, const std::string& name, Engine::Transform* trans, Engine::Camera* camera) {
                    return g.getUiPosition(name, trans, camera);
                },
                [](const KWGuideHelper& g, const std::string& name, Engine::UIRect* rect, Engine::Camera* camera) {
                    return g.getUiPosition(name, rect ? &rect->GetTransform() : nullptr, camera);
                })
        .Method("tryClick", "Clicks the element's button, toggle or listener as a player would.", &KWGuideHelper::tryClick)
        .Method("tryDown", "Presses the element's listener, releasing it a frame later.", &KWGuideHelper::tryDown);
}

} // namespace KWFramework::bind
