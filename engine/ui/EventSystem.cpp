/*
 * Turns mouse, touch and navigation input into calls on handler components of scene objects. Once
 * a frame the current EventSystem runs the PointerInputModule beside it, which raycasts the
 * pointer against the tables the canvases built at their last update, then works out presses,
 * hover and drags from the topmost hit. State lasts between frames in one PointerEventData per
 * pointer id, and the order of steps matters: the press step sets the drag target and press
 * position that the drag step reads. Handlers may change the selection or destroy objects, so
 * handles are read again after calls. The end of the file converts screen points to rectangle
 * space.
 */
#include "engine/ui/EventSystem.h"

#include "engine/core/Log.h"
#include "engine/core/Vectors.h"
#include "engine/core/Matrix.h"
#include "engine/input/Input.h"
#include "engine/render/Camera.h"
#include "engine/runtime/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIRect.h"

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {

// Enabled event systems in the order they were enabled. The list is a function-local static, so it
// exists by the time the first OnEnable pushes to it.
std::vector<EventSystem*>& Systems()
{
    static std::vector<EventSystem*> systems;
    return systems;
}

// Clicks on the same object closer together than this count up.
constexpr float DOUBLE_CLICK_TIME = 0.3f;

// The entry's rectangle already contains p.
// Where the camera's ray through a screen point meets a world canvas's
// plane, in the canvas's own space; false when it runs along the plane or
// meets it behind the camera.
bool CanvasPoint(const Canvas& canvas, const Camera& camera, Vector2 screen, Vector2& out)
{
    // Pixels become clip coordinates from -1 to 1 across the camera's viewport: with v.x 0 and
    // width 800, screen x 600 gives 600 / 800 * 2 - 1 = 0.5. An empty viewport is refused first
    // because its size is the divisor.
    const PixelRect v = camera.PixelViewport();
    if (v.width <= 0 || v.height <= 0)
        return false;
    const float x = (screen.x - float(v.x)) / float(v.width) * 2.0f - 1.0f;
    const float y = (screen.y - float(v.y)) / float(v.height) * 2.0f - 1.0f;
    // The inverse of the whole local-to-clip chain takes clip points straight into canvas space,
    // where the canvas's plane is simply z = 0.
    const Matrix4x4 toCanvas =
        Inverse(camera.ProjectionMatrix() * camera.WorldToCameraMatrix() * canvas.GetTransform().LocalToWorldMatrix());
    // Two points on the ray, at clip depths -1 and 1, fix its line. Each must be divided by its w
    // after the inverse projection, so a w of zero is rejected.
    const Vector4 nearPoint = toCanvas * Vector4(x, y, -1.0f, 1.0f), farPoint = toCanvas * Vector4(x, y, 1.0f, 1.0f);
    if (nearPoint.w == 0.0f || farPoint.w == 0.0f)
        return false;
    const Vector3 a = Vector3(nearPoint) / nearPoint.w, b = Vector3(farPoint) / farPoint.w;
    if (std::fabs(b.z - a.z) < 1e-12f)
        return false;
    // Solves z = 0 along the line from a to b: with a.z = -2 and b.z = 6, t = 2 / 8 = 0.25, a
    // quarter of the way. A negative t lies before the first point.
    const float t = -a.z / (b.z - a.z);
    if (t < 0.0f)
        return false;
    out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    return true;
}

// Second stage of the hit test, run after the caller has found p inside the clipped bounds. A
// rotated graphic fills just part of those bounds, so p is taken into its local space and tested
// against the real rectangle there.
bool HitEntry(const UIRaycastEntry& e, Vector2 p)
{
    if (e.axisAligned)
        return true;
    const Vector3 local = MultiplyPoint3x4(e.worldToLocal, {p.x, p.y, 0.0f});
    return e.localRect.Contains({local.x, local.y});
}

} // namespace

// Wraps one handler call, so an exception derived from std::exception ends that handler alone:
// Execute goes on to the next component, and callers still reach the code that resets their state.
void ExecuteEvents::Guard(Component& c, const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        Log::Errorf("An event handler of {} failed: {}", c.Name(), e.what());
    }
}

SceneObject* BaseEventData::SelectedObject() const
{
    return eventSystem ? eventSystem->CurrentSelectedGameObject() : nullptr;
}

// The outgoing press moves into lastPress, which is how double clicks are recognised: releasing A
// sets the press to null and leaves A in lastPress, and the next press on A finds it there.
// Setting the same object again must not touch lastPress, hence the early return.
void PointerEventData::SetPointerPress(SceneObject* object)
{
    if (m_PointerPress.Get() == object)
        return;
    lastPress = m_PointerPress;
    m_PointerPress = object;
}

// EventSystem

void EventSystem::Declare(ComponentDeclaration<EventSystem>& d)
{
    d.Field("pixelDragThreshold", &EventSystem::pixelDragThreshold);
    d.Field("sendNavigationEvents", &EventSystem::sendNavigationEvents);
    d.Field("firstSelectedGameObject", &EventSystem::firstSelectedGameObject);
}

// The most recently enabled system wins; when it is disabled, the one enabled before it takes
// over. Null when none is enabled.
EventSystem* EventSystem::Current()
{
    auto& s = Systems();
    return s.empty() ? nullptr : s.back();
}

void EventSystem::OnEnable() { Systems().push_back(this); }
void EventSystem::OnDisable() { std::erase(Systems(), this); }

void EventSystem::Start()
{
    if (SceneObject* first = firstSelectedGameObject.Get())
        SetSelectedGameObject(first);
}

// Several systems can be enabled at once, but those that are not current stay idle, so input is
// not processed twice in a frame.
void EventSystem::Update()
{
    if (Current() != this)
        return;
    if (auto* module = GetComponent<PointerInputModule>(); module && module->IsActiveAndEnabled())
        module->Process();
}

void EventSystem::SetSelectedGameObject(SceneObject* selected)
{
    BaseEventData data(this);
    SetSelectedGameObject(selected, data);
}

// Changes the selection and notifies both sides. Selecting the object that is already selected
// sends nothing, and null clears the selection.
void EventSystem::SetSelectedGameObject(SceneObject* selected, BaseEventData& data)
{
    // A select or deselect handler that tries to change the selection again is refused, since the
    // outer change is still half done.
    if (m_Selecting) {
        Log::Error("Attempting to select an object while already selecting one");
        return;
    }
    if (m_Selected.Get() == selected)
        return;
    m_Selecting = true;
    // The old object is told while it is still the current selection; m_Selected changes before
    // OnSelect, so that handler already sees itself as selected.
    ExecuteEvents::Execute<IDeselectHandler>(m_Selected.Get(), [&](IDeselectHandler& h) { h.OnDeselect(data); });
    m_Selected = selected;
    ExecuteEvents::Execute<ISelectHandler>(selected, [&](ISelectHandler& h) { h.OnSelect(data); });
    m_Selecting = false;
}

// Collects hits canvas by canvas from the top of the drawing order down, so the first result is
// what the user sees under the point. The results vector is cleared first, and stays empty on a
// miss.
void EventSystem::RaycastAll(Vector2 screen, std::vector<RaycastResult>& results)
{
    results.clear();
    const auto drawn = Canvas::DrawOrder();
    // What is drawn last is on top, so it is hit first.
    for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
        const Canvas* canvas = it->canvas;
        const Camera* camera = it->camera;
        // A camera drawing into a texture shows nothing on the screen.
        if (camera && camera->targetTexture)
            continue;
        if (camera) {
            // The left and bottom edges belong to the viewport, the right and top edges do not, so
            // cameras side by side never both claim a pixel.
            const PixelRect v = camera->PixelViewport();
            if (screen.x < float(v.x) || screen.y < float(v.y) || screen.x >= float(v.x + v.width) ||
                screen.y >= float(v.y + v.height))
                continue;
        }
        // A screen canvas's table is in screen pixels, so the point is used as it is. A world
        // canvas's table is in its own space, so p is replaced by the point where the camera's ray
        // meets it; this relies on DrawOrder pairing world canvases with a camera.
        Vector2 p = screen;
        if (canvas->IsWorldSpace() && !CanvasPoint(*canvas, *camera, screen, p))
            continue;
        const auto& table = canvas->RaycastTable();
        const auto& rects = canvas->RaycastRects();
        const std::size_t first = results.size();
        // rects and table run in parallel, so index i names the same graphic in both. The cheap
        // rectangle test comes first and the full entry is read just for those that pass.
        for (std::size_t i = 0; i < rects.size(); ++i) {
            if (!rects[i].Contains(p))
                continue;
            const UIRaycastEntry& e = table[i];
            if (!HitEntry(e, p))
                continue;
            // The table is from the last canvas update; a graphic destroyed
            // or switched off since must not be hit.
            auto* g = dynamic_cast<Graphic*>(Object::Find(e.id));
            // The stored pointer may be stale, so it is merely compared with the object found by
            // id and never followed.
            if (!g || g != e.graphic || !g->IsActiveAndEnabled() || !g->RaycastTarget())
                continue;
            RaycastResult r;
            r.gameObject = &g->GetSceneObject();
            r.graphic = g;
            r.depth = e.depth;
            r.sortingOrder = canvas->sortingOrder;
            r.screenPosition = screen;
            results.push_back(r);
        }
        // Sorts this canvas's hits alone, deepest value first, which keeps them behind those of
        // canvases above: depths 2 and 5 from the top canvas become 5, 2, and a 9 from the next
        // canvas still comes third.
        std::sort(results.begin() + std::ptrdiff_t(first), results.end(),
                  [](const RaycastResult& a, const RaycastResult& b) { return a.depth > b.depth; });
    }
}

void EventSystem::RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& results) const
{
    RaycastAll(data.position, results);
}

// Reads the hover state left by the last processing, without a new raycast. An id that is not
// known gives false, which includes a finger that has been lifted.
bool EventSystem::IsPointerOverGameObject(int pointerId) const
{
    auto* module = GetComponent<PointerInputModule>();
    const PointerEventData* data = module ? module->GetPointerData(pointerId) : nullptr;
    return data && data->pointerEnter;
}

// PointerInputModule

void PointerInputModule::Declare(ComponentDeclaration<PointerInputModule>& d)
{
    d.Field("repeatDelay", &PointerInputModule::repeatDelay);
    d.Field("inputActionsPerSecond", &PointerInputModule::inputActionsPerSecond);
    d.Field("horizontalAxis", &PointerInputModule::horizontalAxis);
    d.Field("verticalAxis", &PointerInputModule::verticalAxis);
    d.Field("submitButton", &PointerInputModule::submitButton);
    d.Field("cancelButton", &PointerInputModule::cancelButton);
}

const PointerEventData* PointerInputModule::GetPointerData(int pointerId) const
{
    auto it = m_Pointers.find(pointerId);
    return it == m_Pointers.end() ? nullptr : it->second.get();
}

// Finds or creates the pointer's lasting record. Records are held by unique_ptr, so the reference
// stays good while other pointers are added; the used mark is cleared at each fetch.
PointerEventData& PointerInputModule::Data(int pointerId, EventSystem& es)
{
    auto& slot = m_Pointers[pointerId];
    if (!slot) {
        slot = std::make_unique<PointerEventData>(&es);
        slot->pointerId = pointerId;
    }
    slot->used = false;
    return *slot;
}

// Expects data.position to be set already. A miss stores an empty result, so a hit from an earlier
// frame does not linger.
void PointerInputModule::Raycast(PointerEventData& data, EventSystem& es)
{
    std::vector<RaycastResult> hits;
    es.RaycastAll(data, hits);
    data.pointerCurrentRaycast = hits.empty() ? RaycastResult{} : hits.front();
}

// Runs one frame of input: the update event for the selected object, then navigation, then
// pointers. The mouse is read when there are no touches, so a touch is not handled a second time
// as a mouse.
void PointerInputModule::Process()
{
    EventSystem* es = GetComponent<EventSystem>();
    if (!es)
        return;
    if (SceneObject* selected = es->CurrentSelectedGameObject()) {
        BaseEventData data(es);
        ExecuteEvents::Execute<IUpdateSelectedHandler>(selected, [&](IUpdateSelectedHandler& h) { h.OnUpdateSelected(data); });
    }
    if (es->sendNavigationEvents)
        SendNavigation(*es);
    if (!ProcessTouches(*es) && Input::MousePresent())
        ProcessMouse(*es);
}

// Sends moves with key-repeat timing, then submit and cancel. With a delay of 0.5 and 10 actions
// per second, an axis held from time 0 moves at 0, 0.5, 0.6, 0.7 and so on, at the first frame to
// reach each time.
void PointerInputModule::SendNavigation(EventSystem& es)
{
    SceneObject* selected = es.CurrentSelectedGameObject();
    const Vector2 move{Input::GetAxisRaw(horizontalAxis), Input::GetAxisRaw(verticalAxis)};
    if (move == Vector2(0.0f)) {
        m_ConsecutiveMoves = 0;
    } else if (selected) {
        const double now = Time::UnscaledTimeSinceStart();
        // A positive dot product means less than 90 degrees from the last move sent. Turning
        // further than that moves at once and starts the long delay again.
        const bool sameDirection = Dot(move, m_LastMoveVector) > 0;
        const bool allow = m_ConsecutiveMoves == 0 || !sameDirection || now >= m_NextMoveTime;
        if (allow) {
            AxisEventData data(&es);
            data.moveVector = move;
            // The larger component picks the direction, and a tie goes to the vertical one: (1, 1)
            // is Up.
            if (std::fabs(move.x) > std::fabs(move.y))
                data.moveDir = move.x > 0 ? MoveDirection::Right : MoveDirection::Left;
            else
                data.moveDir = move.y > 0 ? MoveDirection::Up : MoveDirection::Down;
            ExecuteEvents::Execute<IMoveHandler>(selected, [&](IMoveHandler& h) { h.OnMove(data); });
            const double rate = inputActionsPerSecond > 0 ? 1.0 / inputActionsPerSecond : 0.1;
            // Must read m_ConsecutiveMoves before the next line raises it, since zero marks the
            // first move, which is followed by the long delay. A rate of zero or less falls back
            // to 0.1 seconds.
            m_NextMoveTime = now + (m_ConsecutiveMoves == 0 || !sameDirection ? repeatDelay : rate);
            m_ConsecutiveMoves = sameDirection ? m_ConsecutiveMoves + 1 : 1;
            m_LastMoveVector = move;
        }
    }
    // Read again because a move handler may have shifted the selection; submit and cancel go to
    // the object selected now.
    selected = es.CurrentSelectedGameObject();
    if (!selected)
        return;
    BaseEventData data(&es);
    if (Input::GetButtonDown(submitButton))
        ExecuteEvents::Execute<ISubmitHandler>(selected, [&](ISubmitHandler& h) { h.OnSubmit(data); });
    if (Input::GetButtonDown(cancelButton))
        ExecuteEvents::Execute<ICancelHandler>(selected, [&](ICancelHandler& h) { h.OnCancel(data); });
}

void PointerInputModule::ProcessMouse(EventSystem& es)
{
    const Vector3 m = Input::MousePosition();
    const Vector2 position{m.x, m.y};
    // The first reading has no earlier position, so its delta is zero instead of a jump from the
    // origin.
    const Vector2 delta = m_HaveLastMouse ? position - m_LastMouse : Vector2(0.0f);
    m_LastMouse = position;
    m_HaveLastMouse = true;

    PointerEventData& left = Data(-1, es);
    left.position = position;
    left.delta = delta;
    left.scrollDelta = Input::MouseScrollDelta();
    left.button = InputButton::Left;
    Raycast(left, es);
    // Copied before any event is sent; the other buttons and the scroll share this one raycast.
    const RaycastResult hit = left.pointerCurrentRaycast;

    // Press comes before drag: a press zeroes delta, so no drag begins in that frame, and a
    // release clears pointerDrag, so none continues after it.
    ProcessPress(left, Input::GetMouseButtonDown(0), Input::GetMouseButtonUp(0), false);
    ProcessMove(left);
    ProcessDrag(left, es);
    // Button 1 gets id -2 and button 2 gets -3. These pointers skip ProcessMove, so ordinary
    // hovering is reported once, through the left button's record.
    for (int b = 1; b < MOUSE_BUTTONS; ++b) {
        PointerEventData& data = Data(-1 - b, es);
        data.position = position;
        data.delta = delta;
        data.scrollDelta = Vector2(0.0f);
        data.button = InputButton(b);
        data.pointerCurrentRaycast = hit;
        ProcessPress(data, Input::GetMouseButtonDown(b), Input::GetMouseButtonUp(b), false);
        ProcessDrag(data, es);
    }
    if (left.IsScrolling()) {
        // Fetches the same record as left, with its used mark cleared, so a mark set by a press or
        // drag handler does not carry over to the scroll.
        PointerEventData& data = Data(-1, es);
        ExecuteEvents::ExecuteHierarchy<IScrollHandler>(hit.GameObject(), [&](IScrollHandler& h) { h.OnScroll(data); });
    }
}

bool PointerInputModule::ProcessTouches(EventSystem& es)
{
    const int count = Input::TouchCount();
    for (int i = 0; i < count; ++i) {
        const Touch* t = Input::GetTouch(i);
        if (!t)
            continue;
        PointerEventData& data = Data(t->fingerId, es);
        const bool pressed = t->began;
        const bool released = t->phase == TouchPhase::Ended || t->phase == TouchPhase::Canceled;
        // A new finger's record has no meaningful old position, so its first delta is zero. The
        // delta must be taken before position is overwritten.
        data.delta = pressed ? Vector2(0.0f) : t->position - data.position;
        data.position = t->position;
        data.button = InputButton::Left;
        data.scrollDelta = Vector2(0.0f);
        Raycast(data, es);
        ProcessPress(data, pressed, released, true);
        if (!released) {
            ProcessMove(data);
            ProcessDrag(data, es);
        } else {
            // The finger id may come back for another touch, which then starts from a fresh
            // record. This destroys what data refers to, so nothing may use it afterwards.
            m_Pointers.erase(t->fingerId);
        }
    }
    return count > 0;
}

// Compares the nearest select handler above the pressed object with the selection, so pressing a
// label inside the selected button keeps the button selected. It just clears; selecting the new
// object is left to others.
void PointerInputModule::DeselectIfSelectionChanged(SceneObject* currentOverGo, PointerEventData& data)
{
    // Pressing something that cannot be selected clears the selection.
    EventSystem* es = data.eventSystem;
    if (!es)
        return;
    SceneObject* selectable = ExecuteEvents::GetEventHandler<ISelectHandler>(currentOverGo);
    if (selectable != es->CurrentSelectedGameObject())
        es->SetSelectedGameObject(nullptr, data);
}

// Handles a press, a release or both in one call, as when a touch begins and ends within a frame;
// the press part runs first.
void PointerInputModule::ProcessPress(PointerEventData& data, bool pressed, bool released, bool touch)
{
    SceneObject* over = data.pointerCurrentRaycast.GameObject();
    if (pressed) {
        data.eligibleForClick = true;
        data.delta = Vector2(0.0f);
        data.dragging = false;
        // Reset before the potential-drag event below, so a handler there can turn the threshold
        // off for this press.
        data.useDragThreshold = true;
        data.pressPosition = data.position;
        data.pointerPressRaycast = data.pointerCurrentRaycast;
        DeselectIfSelectionChanged(over, data);
        // A finger does not hover before it lands, so its enter events are sent here, ahead of
        // pointer down.
        if (touch && data.pointerEnter.Get() != over) {
            HandlePointerExitAndEnter(data, over);
            data.pointerEnter = over;
        }
        SceneObject* press =
            ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(over, [&](IPointerDownHandler& h) { h.OnPointerDown(data); });
        if (!press)
            press = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
        const float now = float(Time::UnscaledTimeSinceStart());
        // Time is counted from press to press: presses on one object at 1.0 and 1.2 give a count
        // of 2, and a third at 1.6 starts again at 1. This must precede SetPointerPress, which can
        // overwrite lastPress.
        if (press && press == data.lastPress.Get()) {
            data.clickCount = now - data.clickTime < DOUBLE_CLICK_TIME ? data.clickCount + 1 : 1;
        } else {
            data.clickCount = 1;
        }
        data.SetPointerPress(press);
        data.rawPointerPress = over;
        data.clickTime = now;
        // The drag target is looked up apart from the press target, so a button inside a scrolling
        // list can take the press while the list takes the drag.
        data.pointerDrag = ExecuteEvents::GetEventHandler<IDragHandler>(over);
        if (SceneObject* drag = data.pointerDrag.Get())
            ExecuteEvents::Execute<IInitializePotentialDragHandler>(
                drag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(data); });
    }
    if (released) {
        SceneObject* press = data.PointerPress();
        ExecuteEvents::Execute<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(data); });
        // A click needs the object that took the press to be the nearest click handler under the
        // pointer at release. If a child took pointer down and its parent handles clicks, the two
        // differ and no click is sent.
        SceneObject* clickHandler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(over);
        if (press && press == clickHandler && data.eligibleForClick)
            ExecuteEvents::Execute<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(data); });
        else if (data.pointerDrag && data.dragging)
            ExecuteEvents::ExecuteHierarchy<IDropHandler>(over, [&](IDropHandler& h) { h.OnDrop(data); });
        data.eligibleForClick = false;
        data.SetPointerPress(nullptr);
        data.rawPointerPress = nullptr;
        // Comes after the drop, so drop handlers still find pointerDrag and dragging set. The
        // handle is read again in case one of them destroyed the dragged object.
        if (SceneObject* drag = data.pointerDrag.Get(); drag && data.dragging)
            ExecuteEvents::Execute<IEndDragHandler>(drag, [&](IEndDragHandler& h) { h.OnEndDrag(data); });
        data.dragging = false;
        data.pointerDrag = nullptr;
        // A lifted finger is over nothing, so everything it entered is left. A mouse stays on
        // screen: if the object under it is not the one recorded, the old path is left whole and
        // the new one entered.
        if (touch) {
            HandlePointerExitAndEnter(data, nullptr);
        } else if (over != data.pointerEnter.Get()) {
            HandlePointerExitAndEnter(data, nullptr);
            HandlePointerExitAndEnter(data, over);
        }
    }
}

void PointerInputModule::ProcessMove(PointerEventData& data)
{
    HandlePointerExitAndEnter(data, data.pointerCurrentRaycast.GameObject());
}

// Starts or continues a drag. A pointer that did not move this frame sends nothing, even in the
// middle of a drag.
void PointerInputModule::ProcessDrag(PointerEventData& data, EventSystem& es)
{
    SceneObject* drag = data.pointerDrag.Get();
    if (!data.IsPointerMoving() || !drag)
        return;
    if (!data.dragging) {
        const float threshold = float(es.pixelDragThreshold);
        const Vector2 moved = data.pressPosition - data.position;
        // Squared lengths avoid a square root: with a threshold of 10, a move of (6, 8) gives 36 +
        // 64 = 100 and begins, while (6, 7) gives 85 and waits. Distance is from the press
        // position, so slow moves add up.
        if (!data.useDragThreshold || SqrMagnitude(moved) >= threshold * threshold) {
            ExecuteEvents::Execute<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(data); });
            data.dragging = true;
        }
    }
    if (!data.dragging)
        return;
    // A drag takes the press over: no click follows it.
    if (data.PointerPress() != drag) {
        // The pressed object gets its pointer up here, and clearing the press keeps the release
        // from sending a second one. On later drag frames the press is already null and this does
        // nothing more.
        ExecuteEvents::Execute<IPointerUpHandler>(data.PointerPress(), [&](IPointerUpHandler& h) { h.OnPointerUp(data); });
        data.eligibleForClick = false;
        data.SetPointerPress(nullptr);
        data.rawPointerPress = nullptr;
    }
    // Begin-drag and pointer-up handlers may have destroyed the target or cleared the drag.
    if ((drag = data.pointerDrag.Get()))
        ExecuteEvents::Execute<IDragHandler>(drag, [&](IDragHandler& h) { h.OnDrag(data); });
}

// Moves the hover from the old object to the new. Going from Panel/A/Label to Panel/B exits Label
// and A and enters B, while Panel, being common to both, hears nothing.
void PointerInputModule::HandlePointerExitAndEnter(PointerEventData& data, SceneObject* newEnter)
{
    SceneObject* oldEnter = data.pointerEnter.Get();
    // With no new object everything hovered is left. With no old one, perhaps because it was
    // destroyed, ancestors may still be in the list; they are exited too, so the new path is
    // entered from scratch.
    if (!newEnter || !oldEnter) {
        for (auto& h : data.hovered)
            ExecuteEvents::Execute<IPointerExitHandler>(h.Get(), [&](IPointerExitHandler& x) { x.OnPointerExit(data); });
        data.hovered.clear();
        if (!newEnter) {
            data.pointerEnter = nullptr;
            return;
        }
    }
    if (oldEnter == newEnter)
        return;
    // The nearest object that holds both: nothing from it up is left or entered.
    const Transform* common = nullptr;
    // Climbs from the old object and stops at the first ancestor also found above the new one. An
    // object counts as its own ancestor, so moving onto a child exits nothing. Without a common
    // ancestor both paths run to their roots.
    if (oldEnter)
        for (const Transform* a = &oldEnter->GetTransform(); a && !common; a = a->Parent())
            for (const Transform* b = &newEnter->GetTransform(); b; b = b->Parent())
                if (a == b) {
                    common = a;
                    break;
                }
    if (oldEnter) {
        for (Transform* t = &oldEnter->GetTransform(); t && t != common; t = t->Parent()) {
            SceneObject* o = &t->GetSceneObject();
            ExecuteEvents::Execute<IPointerExitHandler>(o, [&](IPointerExitHandler& x) { x.OnPointerExit(data); });
            std::erase_if(data.hovered, [o](const Handle<SceneObject>& h) { return h.Get() == o; });
        }
    }
    // Set before the enter events, so handlers see the new object as the one under the pointer.
    // They run from the deepest object upwards, and hovered records each for its later exit.
    data.pointerEnter = newEnter;
    for (Transform* t = &newEnter->GetTransform(); t && t != common; t = t->Parent()) {
        SceneObject* o = &t->GetSceneObject();
        ExecuteEvents::Execute<IPointerEnterHandler>(o, [&](IPointerEnterHandler& x) { x.OnPointerEnter(data); });
        data.hovered.emplace_back(o);
    }
}

// RectTransformUtility

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(const UIRect& rect, Vector2 screenPoint,
                                                              Vector3& worldPoint)
{
    const Transform& t = rect.GetTransform();
    const Vector3 normal = t.Rotation() * Vector3(0, 0, 1);
    const Vector3 origin = t.Position();
    // The ray runs along z through the screen point.
    if (std::fabs(normal.z) < 1e-6f)
        return false;
    // Solves the plane equation for z at the screen point's x and y. For normal (0, 0.6, 0.8),
    // origin zero and point (100, 40), z = -(0.6 * 40) / 0.8 = -30. The division is why a normal
    // with almost no z is refused above.
    const float z = origin.z - (normal.x * (screenPoint.x - origin.x) + normal.y * (screenPoint.y - origin.y)) / normal.z;
    worldPoint = {screenPoint.x, screenPoint.y, z};
    return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(const UIRect& rect, Vector2 screenPoint,
                                                              Vector2& localPoint)
{
    Vector3 world;
    if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, world))
        return false;
    const Vector3 local = rect.GetTransform().InverseTransformPoint(world);
    // A transform that cannot be inverted, such as one scaled to zero, can yield infinite or NaN
    // coordinates; these count as a failure, and localPoint is left unwritten.
    if (!std::isfinite(local.x) || !std::isfinite(local.y))
        return false;
    localPoint = {local.x, local.y};
    return true;
}

// A point that cannot be converted counts as outside, so an edge-on rectangle contains nothing.
bool RectTransformUtility::RectangleContainsScreenPoint(const UIRect& rect, Vector2 screenPoint)
{
    Vector2 local;
    return ScreenPointToLocalPointInRectangle(rect, screenPoint, local) && rect.GetRect().Contains(local);
}

} // namespace Engine
