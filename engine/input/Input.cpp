/*
 * Holds the input in one static State and turns what is fed between frames into values that last
 * one frame. The setters change positions, axes and held buttons at once, but only mark presses,
 * releases, scrolling and touch phases as pending. NewFrame, hooked into the frame loop by the
 * first call of S(), runs the frame source, moves the pending marks into the values the getters
 * return and clears them. Everything goes through S() without a lock.
 */
#include "engine/input/Input.h"

#include "engine/core/Log.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/Time.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace Engine {

namespace {

struct Named {
    std::string name;
    float value = 0.0f;
    bool pressed = false, down = false, up = false;
    bool pendingDown = false, pendingUp = false;
};

struct State {
    Vector2 mouse{0.0f};
    bool mousePresent = false;
    bool pressed[MOUSE_BUTTONS] = {};
    bool down[MOUSE_BUTTONS] = {};
    bool up[MOUSE_BUTTONS] = {};
    bool pendingDown[MOUSE_BUTTONS] = {};
    bool pendingUp[MOUSE_BUTTONS] = {};
    Vector2 scroll{0.0f};
    Vector2 pendingScroll{0.0f};
    std::function<void()> source;
    std::vector<Touch> touches;
    // Each touch's place in touches by its finger id: a frame may bring
    // many touches, and each would otherwise search the list.
    std::unordered_map<int, std::size_t> touchIndex;
    std::vector<Named> named;
    bool gyroEnabled = false;
    Quaternion attitude{1.0f, 0.0f, 0.0f, 0.0f};
    Quaternion previousAttitude{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 rotationRate{0.0f};
    bool hooked = false;
};

State& S()
{
    static State state;
    // Any first use installs the frame hook, and hooked keeps it to one; with a second hook
    // NewFrame would run twice in a frame, and the second run would wipe the down and up flags the
    // first had just set.
    if (!state.hooked) {
        state.hooked = true;
        FrameLoop::AddHook(FrameHook::FrameStart, [] { Input::NewFrame(); });
    }
    return state;
}

Named* FindNamed(std::string_view name)
{
    for (auto& n : S().named)
        if (n.name == name)
            return &n;
    return nullptr;
}

// An axis and a button of one name share an entry, each using its own fields. The reference holds
// until another name is added, since the vector may then move its entries.
Named& NamedEntry(std::string_view name)
{
    if (Named* n = FindNamed(name))
        return *n;
    S().named.push_back({std::string(name)});
    return S().named.back();
}

bool ValidButton(int button) { return button >= 0 && button < MOUSE_BUTTONS; }

Touch* FindTouch(int id)
{
    State& s = S();
    const auto it = s.touchIndex.find(id);
    return it == s.touchIndex.end() ? nullptr : &s.touches[it->second];
}

} // namespace

Vector3 Input::MousePosition() { return {S().mouse.x, S().mouse.y, 0.0f}; }
bool Input::GetMouseButton(int b) { return ValidButton(b) && S().pressed[b]; }
bool Input::GetMouseButtonDown(int b) { return ValidButton(b) && S().down[b]; }
bool Input::GetMouseButtonUp(int b) { return ValidButton(b) && S().up[b]; }
Vector2 Input::MouseScrollDelta() { return S().scroll; }
bool Input::MousePresent() { return S().mousePresent; }

int Input::TouchCount() { return int(S().touches.size()); }
const Touch* Input::GetTouch(int index)
{
    auto& t = S().touches;
    return index >= 0 && index < int(t.size()) ? &t[std::size_t(index)] : nullptr;
}

float Input::GetAxis(std::string_view name)
{
    const Named* n = FindNamed(name);
    return n ? n->value : 0.0f;
}

float Input::GetAxisRaw(std::string_view name)
{
    const float v = GetAxis(name);
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

bool Input::GetButton(std::string_view name)
{
    const Named* n = FindNamed(name);
    return n && n->pressed;
}
bool Input::GetButtonDown(std::string_view name)
{
    const Named* n = FindNamed(name);
    return n && n->down;
}
bool Input::GetButtonUp(std::string_view name)
{
    const Named* n = FindNamed(name);
    return n && n->up;
}

bool Input::GyroEnabled() { return S().gyroEnabled; }
void Input::SetGyroEnabled(bool enabled) { S().gyroEnabled = enabled; }
Quaternion Input::GyroAttitude() { return S().attitude; }
Vector3 Input::GyroRotationRate() { return S().rotationRate; }

void Input::SetMousePosition(Vector2 position)
{
    S().mouse = position;
    S().mousePresent = true;
}

void Input::SetMouseButton(int button, bool pressed)
{
    if (!ValidButton(button)) {
        Log::Errorf("Input: there is no mouse button {}", button);
        return;
    }
    State& s = S();
    s.mousePresent = true;
    // A repeated report of the same state raises no new edge. A press and a release between two
    // frames leave pressed false but both pending marks set, so the next frame has down and up
    // true together.
    if (s.pressed[button] == pressed)
        return;
    s.pressed[button] = pressed;
    (pressed ? s.pendingDown : s.pendingUp)[button] = true;
}

void Input::AddScroll(Vector2 delta)
{
    // Adds up: steps of 1 and 2 before the same frame arrive there as 3.
    S().pendingScroll += delta;
    S().mousePresent = true;
}

// A touch fed between frames shows in the next frame's picture; one put
// down and lifted again before that frame still begins and ends there.
void Input::TouchDown(int fingerId, Vector2 position)
{
    Touch* t = FindTouch(fingerId);
    // A second down for a finger that is already down starts nothing new and only moves it.
    if (!t || t->phase == TouchPhase::Ended) {
        Touch n;
        n.fingerId = fingerId;
        n.position = n.lastPosition = position;
        n.pendingBegan = true;
        // An ended touch of the same finger begins again in its place.
        if (t) {
            *t = n;
        } else {
            State& s = S();
            // Must come before the push, while the size is still the new touch's place.
            s.touchIndex.emplace(fingerId, s.touches.size());
            s.touches.push_back(n);
        }
        return;
    }
    t->position = position;
}

void Input::TouchMove(int fingerId, Vector2 position)
{
    // Once lifted, a touch keeps the position of the lift until the next frame.
    if (Touch* t = FindTouch(fingerId); t && !t->pendingEnded)
        t->position = position;
}

void Input::TouchUp(int fingerId, Vector2 position)
{
    if (Touch* t = FindTouch(fingerId); t && !t->pendingEnded) {
        t->position = position;
        t->pendingEnded = true;
    }
}

void Input::SetAxis(std::string_view name, float value)
{
    // Tested first because std::clamp would let a NaN through.
    if (!std::isfinite(value)) {
        Log::Errorf("Input: axis {} cannot be {}", name, value);
        return;
    }
    NamedEntry(name).value = std::clamp(value, -1.0f, 1.0f);
}

void Input::SetButton(std::string_view name, bool pressed)
{
    Named& n = NamedEntry(name);
    if (n.pressed == pressed)
        return;
    n.pressed = pressed;
    (pressed ? n.pendingDown : n.pendingUp) = true;
}

void Input::SetGyroAttitude(Quaternion attitude)
{
    State& s = S();
    // Unit length keeps the turn computed in NewFrame a pure rotation.
    s.attitude = glm::normalize(attitude);
}

void Input::SetFrameSource(std::function<void()> source) { S().source = std::move(source); }

void Input::NewFrame()
{
    State& s = S();
    // Runs first, so what the source feeds belongs to this very frame.
    if (s.source)
        s.source();
    for (int b = 0; b < MOUSE_BUTTONS; ++b) {
        s.down[b] = s.pendingDown[b];
        s.up[b] = s.pendingUp[b];
        s.pendingDown[b] = s.pendingUp[b] = false;
    }
    s.scroll = s.pendingScroll;
    s.pendingScroll = Vector2(0.0f);
    for (auto& n : s.named) {
        n.down = n.pendingDown;
        n.up = n.pendingUp;
        n.pendingDown = n.pendingUp = false;
    }
    // Touches the last frame showed as ended leave now, having been visible for one frame. Removal
    // shifts the others, so the index is rebuilt from scratch.
    if (std::erase_if(s.touches, [](const Touch& t) {
            return (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) && !t.pendingBegan;
        })) {
        s.touchIndex.clear();
        for (std::size_t i = 0; i < s.touches.size(); ++i)
            s.touchIndex.emplace(s.touches[i].fingerId, i);
    }
    for (auto& t : s.touches) {
        t.began = t.pendingBegan;
        // From (10, 10) to (13, 10) the delta is (3, 0) and the phase Moved. A touch that just
        // began reports no movement, even if it was moved before this frame.
        t.deltaPosition = t.began ? Vector2(0.0f) : t.position - t.lastPosition;
        // Ending outranks beginning: a touch put down and lifted since the last frame shows Ended
        // with began still true.
        if (t.pendingEnded)
            t.phase = TouchPhase::Ended;
        else if (t.began)
            t.phase = TouchPhase::Began;
        else
            t.phase = t.deltaPosition != Vector2(0.0f) ? TouchPhase::Moved : TouchPhase::Stationary;
        t.lastPosition = t.position;
        t.pendingBegan = t.pendingEnded = false;
    }
    // The rate is the turn between the last two frames' attitudes.
    const float dt = Time::UnscaledDeltaTime();
    // Applying turn to the previous attitude gives the current one. A frame with no elapsed time
    // gets a rate of zero instead of a division by zero.
    const Quaternion turn = s.attitude * glm::inverse(s.previousAttitude);
    s.rotationRate = dt > 0.0f ? glm::eulerAngles(turn) / dt : Vector3(0.0f);
    s.previousAttitude = s.attitude;
}

void Input::Reset()
{
    State& s = S();
    // hooked outlives the reset because the hook stays in the frame loop; losing it would make the
    // next S() add another. The source stays too, so an attached replay goes on feeding.
    const bool hooked = s.hooked;
    auto source = std::move(s.source);
    s = State{};
    s.hooked = hooked;
    s.source = std::move(source);
}

} // namespace Engine
