// Input: the pointer, touches, named axes and buttons, the gyroscope.
//   if Input.GetMouseButtonDown(0) then local p = Input.mousePosition end
//   local h = Input.GetAxis("Horizontal")
//   for i = 0, Input.touchCount - 1 do local t = Input.GetTouch(i) ; print(t.fingerId, t.position.x) end
//   local q = Input.gyro.attitude
#include "luart/Binder.h"
#include "luart/bind/Bindings.h"

#include "engine/input/Input.h"

namespace LuaRT::bind {

namespace {
// Exposes the engine's static Input service to Lua as one library, along with the Touch and
// Gyroscope objects it hands out. This empty struct exists so that scripts can write
// Input.gyro.attitude: each read of gyro makes a new one, and its accessors ignore the instance
// and call Input's static functions. All Gyroscope objects thus show the same sensor state.
// Touches work the other way round and are copied out with their values.
struct Gyroscope {};
} // namespace

void BindInput(State& state)
{
    using Engine::Input;
    using Engine::Touch;
    // Follow a finger from frame to frame by fingerId, not by the index given to GetTouch. The
    // phase enum is cast to int, so a script tests for a new touch with t.phase == 0.
    Class<Touch>(state, "Touch", "One finger on the screen, as of this frame.")
        .Field("fingerId", "The finger's id, stable while it touches.", &Touch::fingerId)
        .Field("position", "Pixels from the bottom-left corner.", &Touch::position)
        .Field("deltaPosition", "Movement since the last frame.", &Touch::deltaPosition)
        .Property("phase", "0 began, 1 moved, 2 stationary, 3 ended, 4 canceled.", [](const Touch& t) { return int(t.phase); })
        .Field("tapCount", "Taps counted for this touch.", &Touch::tapCount);
    // Input.gyro.enabled = true works although gyro returns a temporary, because the setter passes
    // the flag on to the Input service and stores nothing in the object.
    Class<Gyroscope>(state, "Gyroscope", "The device's attitude sensor.")
        .Property("enabled", "Whether it reports.", [](const Gyroscope&) { return Input::GyroEnabled(); },
                  [](Gyroscope&, bool on) { Input::SetGyroEnabled(on); })
        .Property("attitude", "The device's rotation.", [](const Gyroscope&) { return Input::GyroAttitude(); })
        .Property("rotationRate", "Radians per second about each axis.", [](const Gyroscope&) { return Input::GyroRotationRate(); });
    // Touch indices start at 0, unlike Lua's own sequences: with touchCount 2 the valid ones are 0
    // and 1, hence loops that run to touchCount - 1.
    Library(state, "Input", "The input service: pointer, touches, axes, buttons and gyroscope, as of this frame.")
        .Property("mousePosition", "The pointer in pixels from the bottom-left corner.", &Input::MousePosition)
        .Property("mouseScrollDelta", "Wheel steps of this frame; positive y scrolls up.", &Input::MouseScrollDelta)
        .Property("mousePresent", "Whether a mouse has reported anything.", &Input::MousePresent)
        .Property("touchCount", "Fingers on the screen.", &Input::TouchCount)
        .Property("gyro", "The gyroscope.", [] { return Gyroscope{}; })
        .Function("GetMouseButton", "Whether the button (0 left, 1 right, 2 middle) is held.", &Input::GetMouseButton)
        .Function("GetMouseButtonDown", "Whether the button went down in this frame.", &Input::GetMouseButtonDown)
        .Function("GetMouseButtonUp", "Whether the button went up in this frame.", &Input::GetMouseButtonUp)
        .Function("GetTouch", "The touch at index (0-based), or nil.",
                  [](int i) -> std::optional<Touch> {
                      // A null pointer means there is no touch at that index, and it must be
                      // tested before the copy below.
                      const Touch* t = Input::GetTouch(i);
                      // The script gets a copy, not a pointer into the input state. A touch kept
                      // in a variable therefore holds its old values in later frames; call
                      // GetTouch again for the current ones.
                      return t ? std::optional<Touch>(*t) : std::nullopt;
                  })
        .Function("GetAxis", "The named axis in [-1, 1] (0 if never fed).", [](std::string_view n) { return Input::GetAxis(n); })
        .Function("GetAxisRaw", "The named axis as -1, 0 or 1.", [](std::string_view n) { return Input::GetAxisRaw(n); })
        .Function("GetButton", "Whether the named button is held.", [](std::string_view n) { return Input::GetButton(n); })
        .Function("GetButtonDown", "Whether the named button went down in this frame.",
                  [](std::string_view n) { return Input::GetButtonDown(n); })
        .Function("GetButtonUp", "Whether the named button went up in this frame.",
                  [](std::string_view n) { return Input::GetButtonUp(n); });
}

} // namespace LuaRT::bind
