#pragma once
// The input service: the mouse (or the one pointer of a desktop run), touches,
// named axes and buttons, and the gyroscope. Sources feed it (a window's
// events, a replayed input file, a test) at any time; at the start of each
// frame what was fed since the last frame becomes that frame's picture:
// "down" and "up" are true for one frame, even when a press and its release
// came between the same two frames. Main thread only.
#include "engine/core/Math.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
    int fingerId = 0;
    Vector2 position{0.0f};
    Vector2 deltaPosition{0.0f};
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
    // Put down in this frame (also when it was lifted in the same frame).
    bool began = false;
    // Bookkeeping of the feeding between frames.
    Vector2 lastPosition{0.0f};
    bool pendingBegan = false, pendingEnded = false;
};

inline constexpr int MOUSE_BUTTONS = 3; // left, right, middle

class Input {
public:
    // Pixels from the bottom-left corner of the screen.
    static Vector3 MousePosition();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    // Wheel steps of this frame; positive y scrolls up.
    static Vector2 MouseScrollDelta();
    // Whether a mouse has reported anything yet; touch-only runs have none.
    static bool MousePresent();

    static int TouchCount();
    // Null past the end.
    static const Touch* GetTouch(int index);

    // "Horizontal", "Vertical" and any other name a source feeds; 0 for a
    // name never fed. GetAxisRaw gives -1, 0 or 1.
    static float GetAxis(std::string_view name);
    static float GetAxisRaw(std::string_view name);
    // Named buttons ("Submit", "Cancel").
    static bool GetButton(std::string_view name);
    static bool GetButtonDown(std::string_view name);
    static bool GetButtonUp(std::string_view name);

    static bool GyroEnabled();
    static void SetGyroEnabled(bool enabled);
    static Quaternion GyroAttitude();
    // Radians per second about each axis, from the last two attitudes fed.
    static Vector3 GyroRotationRate();

    // Feeding.
    static void SetMousePosition(Vector2 position);
    static void SetMouseButton(int button, bool pressed);
    static void AddScroll(Vector2 delta);
    // Touch phases follow from the calls: a new id begins, a known one moves
    // (or stays), an ended one is gone after the next frame.
    static void TouchDown(int fingerId, Vector2 position);
    static void TouchMove(int fingerId, Vector2 position);
    static void TouchUp(int fingerId, Vector2 position);
    static void SetAxis(std::string_view name, float value);
    static void SetButton(std::string_view name, bool pressed);
    static void SetGyroAttitude(Quaternion attitude);

    // Called by the frame loop at the start of every frame (installed on
    // first use): asks the frame source for its events, then makes what was
    // fed the new frame's picture.
    static void NewFrame();
    // A source polled at the start of every frame (a replay); one at a time.
    static void SetFrameSource(std::function<void()> source);
    // Everything back to nothing pressed, nothing fed.
    static void Reset();
};

} // namespace Engine
