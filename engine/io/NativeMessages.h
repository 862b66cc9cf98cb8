#pragma once
// Messages from the platform's native side to a named scene object. The
// native side may post from any of its threads; the frame loop delivers the
// posted messages on the main thread, in the order they were posted, at the
// start of each frame's Update (SceneObject::SendMessageTo: the active object
// of that name, every component answering the method).
//
// What a post may carry is bounded, as it comes from outside the engine: a
// text longer than MAX_TEXT bytes, or a post while MAX_PENDING messages wait,
// is dropped with an error.
#include <cstddef>
#include <string>

namespace Engine {

class NativeMessages {
public:
    static constexpr std::size_t MAX_TEXT = 1 << 20;
    static constexpr std::size_t MAX_PENDING = 10'000;

    // Thread-safe. Returns whether the message was queued.
    static bool Post(std::string objectName, std::string method, std::string text);
    // Main thread: delivers what was posted before this call began. A
    // receiver that throws is logged; the other messages still go out.
    static void DeliverPending();
    static std::size_t PendingCount();
    // Drops everything queued (the world is being reset).
    static void Clear();
};

} // namespace Engine
