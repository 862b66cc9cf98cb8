#pragma once
// UIEventListener: forwards the UI event system's pointer and selection
// events sent to its object to callbacks that scripts assign, each called
// with the listener's own object and the event data (also when the event
// was raised on a child and bubbled up here).
//
// KWGuideHelper: the tutorial's helper. It finds UI elements by name under a
// guide root, tells where one is shown in the space of another rectangle,
// and clicks or presses one on the player's behalf.
#include "engine/core/Math.h"
#include "engine/runtime/Routine.h"
#include "engine/ui/EventSystem.h"

#include <functional>
#include <string>

namespace Engine {
class Camera;
}

namespace KWFramework {

using VoidPointerDelegate = std::function<void(Engine::SceneObject*, Engine::PointerEventData&)>;
using VoidBaseDelegate = std::function<void(Engine::SceneObject*, Engine::BaseEventData&)>;

class UIEventListener : public Engine::UIBehaviour,
                        public Engine::IPointerClickHandler,
                        public Engine::IPointerDownHandler,
                        public Engine::IPointerUpHandler,
                        public Engine::IPointerEnterHandler,
                        public Engine::IPointerExitHandler,
                        public Engine::ISelectHandler,
                        public Engine::ICancelHandler,
                        public Engine::IScrollHandler,
                        public Engine::IBeginDragHandler,
                        public Engine::IDragHandler,
                        public Engine::IEndDragHandler {
public:
    static constexpr const char* TYPE_NAME = "UIEventListener";

    // The listener of the object, added if it has none.
    static UIEventListener* Get(Engine::SceneObject* go);

    VoidPointerDelegate onClick, onDown, onUp, onEnter, onExit, onScroll, onBeginDrag, onDrag, onEndDrag;
    VoidBaseDelegate onSelect, onCancel;

    void OnPointerClick(Engine::PointerEventData& e) override { Call(onClick, e); }
    void OnPointerDown(Engine::PointerEventData& e) override { Call(onDown, e); }
    void OnPointerUp(Engine::PointerEventData& e) override { Call(onUp, e); }
    void OnPointerEnter(Engine::PointerEventData& e) override { Call(onEnter, e); }
    void OnPointerExit(Engine::PointerEventData& e) override { Call(onExit, e); }
    void OnSelect(Engine::BaseEventData& e) override { Call(onSelect, e); }
    void OnCancel(Engine::BaseEventData& e) override { Call(onCancel, e); }
    void OnScroll(Engine::PointerEventData& e) override { Call(onScroll, e); }
    void OnBeginDrag(Engine::PointerEventData& e) override { Call(onBeginDrag, e); }
    void OnDrag(Engine::PointerEventData& e) override { Call(onDrag, e); }
    void OnEndDrag(Engine::PointerEventData& e) override { Call(onEndDrag, e); }

private:
    template <typename F, typename E>
    void Call(const F& f, E& e)
    {
        // Held by value: the callback may replace itself while it runs.
        if (auto copy = f)
            copy(&GetSceneObject(), e);
    }
};

class KWGuideHelper : public Engine::UIBehaviour {
public:
    static constexpr const char* TYPE_NAME = "KWGuideHelper";
    static void Declare(Engine::ComponentDeclaration<KWGuideHelper>& d);

    Engine::ObjectRef guideRoot;
    Engine::ObjectRef uiCamera;

    bool uiExists(const std::string& uiName) const;
    Engine::Transform* findUi(const std::string& uiName) const;
    // Where the element shows, in trans's local space (0, 0 when it cannot
    // be found or converted, or trans is no UI rectangle). The element is
    // projected to the screen with camera, and the screen point taken into
    // trans with uiCamera. Screen and camera canvases lay their widgets out
    // in screen pixels, so there no camera changes anything; a world canvas,
    // or an object outside any canvas, is seen through the camera.
    Engine::Vector2 getUiPosition(const std::string& uiName, Engine::Transform* trans) const;
    Engine::Vector2 getUiPosition(const std::string& uiName, Engine::Transform* trans,
                                  const Engine::Camera* camera) const;
    void tryClick(const std::string& uiName);
    void tryDown(const std::string& uiName);

protected:
    void Start() override;

private:
    void Press(UIEventListener& listener);
};

} // namespace KWFramework
