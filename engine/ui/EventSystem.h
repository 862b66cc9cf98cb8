#pragma once
// The UI event system. Every frame its pointer input module reads the input
// service, raycasts the pointer against the canvases' graphics (canvases by
// sorting order, then graphics by drawing order: what is drawn on top is
// hit first) and sends events to the objects hit: pointer down, up, click
// (with a click count), enter, exit, begin drag (once the pointer has moved
// a threshold of pixels from where it was pressed), drag, end drag, drop,
// scroll; and to the selected object select, deselect, submit, cancel, move
// and update-selected.
//
// Down, click, drag, drop and scroll bubble: they go to the nearest object up
// the hierarchy that has a component handling them. Enter and exit go to each
// object on the path between the old and the new object under the pointer.
// An event reaches every enabled component of that object that handles it.
#include "engine/core/Math.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/UIBehaviour.h"

#include <map>
#include <vector>

namespace Engine {

class EventSystem;
class Graphic;
class UIRect;

struct RaycastResult {
    Handle<SceneObject> gameObject;
    Handle<Graphic> graphic;
    int depth = -1;
    int sortingOrder = 0;
    Vector2 screenPosition{0.0f};
    bool IsValid() const { return bool(gameObject); }
    SceneObject* GameObject() const { return gameObject.Get(); }
};

class BaseEventData {
public:
    explicit BaseEventData(EventSystem* system) : eventSystem(system) {}
    virtual ~BaseEventData() = default;
    // A handler may mark the event used; nothing is sent further then.
    void Use() { used = true; }
    SceneObject* SelectedObject() const;

    EventSystem* eventSystem;
    bool used = false;
};

enum class MoveDirection { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };

class AxisEventData : public BaseEventData {
public:
    using BaseEventData::BaseEventData;
    Vector2 moveVector{0.0f};
    MoveDirection moveDir = MoveDirection::None;
};

enum class InputButton { Left = 0, Right = 1, Middle = 2 };

class PointerEventData : public BaseEventData {
public:
    using BaseEventData::BaseEventData;

    int pointerId = -1; // -1, -2, -3: mouse buttons; 0 and up: touches
    Vector2 position{0.0f};
    Vector2 delta{0.0f};
    Vector2 pressPosition{0.0f};
    Vector2 scrollDelta{0.0f};
    InputButton button = InputButton::Left;
    int clickCount = 0;
    float clickTime = 0.0f;
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    Handle<SceneObject> pointerEnter;
    Handle<SceneObject> rawPointerPress;
    Handle<SceneObject> lastPress;
    Handle<SceneObject> pointerDrag;
    std::vector<Handle<SceneObject>> hovered;

    // The object that received the press (down, or else click, handler).
    SceneObject* PointerPress() const { return m_PointerPress.Get(); }
    void SetPointerPress(SceneObject* object);
    bool IsPointerMoving() const { return delta.x != 0.0f || delta.y != 0.0f; }
    bool IsScrolling() const { return scrollDelta.x != 0.0f || scrollDelta.y != 0.0f; }

private:
    Handle<SceneObject> m_PointerPress;
};

// Handler interfaces; a component implements those it wants.
class IEventSystemHandler {
public:
    virtual ~IEventSystemHandler() = default;
};
#define KW_UI_HANDLER(Name, Method, Data)                                                                             \
    class Name : public virtual IEventSystemHandler {                                                                 \
    public:                                                                                                           \
        virtual void Method(Data& eventData) = 0;                                                                     \
    };
KW_UI_HANDLER(IPointerEnterHandler, OnPointerEnter, PointerEventData)
KW_UI_HANDLER(IPointerExitHandler, OnPointerExit, PointerEventData)
KW_UI_HANDLER(IPointerDownHandler, OnPointerDown, PointerEventData)
KW_UI_HANDLER(IPointerUpHandler, OnPointerUp, PointerEventData)
KW_UI_HANDLER(IPointerClickHandler, OnPointerClick, PointerEventData)
KW_UI_HANDLER(IInitializePotentialDragHandler, OnInitializePotentialDrag, PointerEventData)
KW_UI_HANDLER(IBeginDragHandler, OnBeginDrag, PointerEventData)
KW_UI_HANDLER(IDragHandler, OnDrag, PointerEventData)
KW_UI_HANDLER(IEndDragHandler, OnEndDrag, PointerEventData)
KW_UI_HANDLER(IDropHandler, OnDrop, PointerEventData)
KW_UI_HANDLER(IScrollHandler, OnScroll, PointerEventData)
KW_UI_HANDLER(IUpdateSelectedHandler, OnUpdateSelected, BaseEventData)
KW_UI_HANDLER(ISelectHandler, OnSelect, BaseEventData)
KW_UI_HANDLER(IDeselectHandler, OnDeselect, BaseEventData)
KW_UI_HANDLER(IMoveHandler, OnMove, AxisEventData)
KW_UI_HANDLER(ISubmitHandler, OnSubmit, BaseEventData)
KW_UI_HANDLER(ICancelHandler, OnCancel, BaseEventData)
#undef KW_UI_HANDLER

class ExecuteEvents {
public:
    // Calls fn on every enabled component of object that is an H; returns
    // whether there was one. Handlers may destroy objects as they run.
    template <typename H, typename Fn>
    static bool Execute(SceneObject* object, Fn fn)
    {
        if (!object || object->IsDestroyed() || !object->ActiveInHierarchy())
            return false;
        std::vector<Handle<Component>> handlers;
        for (std::size_t i = 0; i < object->ComponentCount(); ++i) {
            Component* c = object->GetComponentAt(i);
            if (c && !c->IsDestroyed() && dynamic_cast<H*>(c) && c->IsActiveAndEnabled())
                handlers.emplace_back(c);
        }
        for (auto& h : handlers) {
            Component* c = h.Get();
            if (c && c->IsActiveAndEnabled())
                Guard(*c, [&] { fn(*dynamic_cast<H*>(c)); });
        }
        return !handlers.empty();
    }
    template <typename H>
    static bool CanHandle(const SceneObject& object)
    {
        for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
            Component* c = object.GetComponentAt(i);
            if (c && !c->IsDestroyed() && dynamic_cast<H*>(c) && c->IsActiveAndEnabled())
                return true;
        }
        return false;
    }
    // The object itself or its nearest ancestor that handles H.
    template <typename H>
    static SceneObject* GetEventHandler(SceneObject* object)
    {
        for (Transform* t = object ? &object->GetTransform() : nullptr; t; t = t->Parent())
            if (CanHandle<H>(t->GetSceneObject()))
                return &t->GetSceneObject();
        return nullptr;
    }
    // Sends to the nearest handler up the hierarchy; returns it, or null.
    template <typename H, typename Fn>
    static SceneObject* ExecuteHierarchy(SceneObject* object, Fn fn)
    {
        SceneObject* handler = GetEventHandler<H>(object);
        if (handler)
            Execute<H>(handler, fn);
        return handler;
    }

private:
    // A failing handler is logged; the event system carries on.
    static void Guard(Component& c, const std::function<void()>& call);
};

class PointerInputModule;

class EventSystem : public UIBehaviour {
public:
    static constexpr const char* TYPE_NAME = "EventSystem";
    static void Declare(ComponentDeclaration<EventSystem>& d);

    // The enabled event system that processes input (the last one enabled).
    static EventSystem* Current();

    SceneObject* CurrentSelectedGameObject() const { return m_Selected.Get(); }
    void SetSelectedGameObject(SceneObject* selected);
    void SetSelectedGameObject(SceneObject* selected, BaseEventData& data);
    bool AlreadySelecting() const { return m_Selecting; }

    // Every graphic under the point, topmost first.
    void RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& results) const;
    static void RaycastAll(Vector2 screenPoint, std::vector<RaycastResult>& results);
    // Whether the pointer (a mouse button's id or a touch's) is over a UI object.
    bool IsPointerOverGameObject(int pointerId = -1) const;

    int pixelDragThreshold = 10;
    bool sendNavigationEvents = true;
    ObjectRef firstSelectedGameObject;

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void Update() override;

private:
    Handle<SceneObject> m_Selected;
    bool m_Selecting = false;
};

// Reads pointers, touches and the navigation axes from the input service
// and turns them into events. Lives beside the event system.
class PointerInputModule : public UIBehaviour {
public:
    static constexpr const char* TYPE_NAME = "PointerInputModule";
    static void Declare(ComponentDeclaration<PointerInputModule>& d);

    void Process();
    // The pointer's event data, if it is known (mouse: -1 left, -2 right,
    // -3 middle; touches: their finger id).
    const PointerEventData* GetPointerData(int pointerId) const;

    // Navigation: the first move, then repeats while an axis is held.
    float repeatDelay = 0.5f;
    float inputActionsPerSecond = 10.0f;
    std::string horizontalAxis = "Horizontal";
    std::string verticalAxis = "Vertical";
    std::string submitButton = "Submit";
    std::string cancelButton = "Cancel";

private:
    PointerEventData& Data(int pointerId, EventSystem& es);
    void Raycast(PointerEventData& data, EventSystem& es);
    void ProcessPress(PointerEventData& data, bool pressed, bool released, bool touch);
    void ProcessMove(PointerEventData& data);
    void ProcessDrag(PointerEventData& data, EventSystem& es);
    void HandlePointerExitAndEnter(PointerEventData& data, SceneObject* newEnter);
    void DeselectIfSelectionChanged(SceneObject* currentOverGo, PointerEventData& data);
    void ProcessMouse(EventSystem& es);
    bool ProcessTouches(EventSystem& es);
    void SendNavigation(EventSystem& es);

    std::map<int, std::unique_ptr<PointerEventData>> m_Pointers;
    Vector2 m_LastMouse{0.0f};
    bool m_HaveLastMouse = false;
    double m_NextMoveTime = 0;
    int m_ConsecutiveMoves = 0;
    Vector2 m_LastMoveVector{0.0f};
};

// Conversions between screen pixels and UI rectangles. Screen canvases are
// drawn so that world x and y are screen pixels (their cameras are
// orthographic over the screen), so a screen point is a ray straight along z.
class RectTransformUtility {
public:
    // False when the rectangle's plane is edge-on to the screen.
    static bool ScreenPointToLocalPointInRectangle(const UIRect& rect, Vector2 screenPoint, Vector2& localPoint);
    static bool ScreenPointToWorldPointInRectangle(const UIRect& rect, Vector2 screenPoint, Vector3& worldPoint);
    static bool RectangleContainsScreenPoint(const UIRect& rect, Vector2 screenPoint);
    static Vector2 WorldToScreenPoint(Vector3 world) { return {world.x, world.y}; }
};

} // namespace Engine
