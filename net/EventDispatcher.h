#pragma once
// The network layer's event bus. Socket completion threads only queue events
// (DispatchEvent); the frame loop delivers them in queue order (Update). It is
// separate from the framework's bus of the same name and shares no ids.
#include <any>
#include <cstdint>
#include <functional>

namespace OrrinFramework {

// The built-in ids are the first eleven values of the id counter; next_index
// hands out the ones after them.
struct SysEvent {
    static constexpr int32_t SYS_UDP_RECV_DATA = 0;
    static constexpr int32_t SYS_TCP_CONNECT = 1;
    static constexpr int32_t SYS_TCP_EXCEPTION = 2;
    static constexpr int32_t SYS_TCP_DISCONNECT = 3;
    static constexpr int32_t SYS_TCP_RECV_DATA = 4;
    static constexpr int32_t SYS_RESOURCE_LOADED = 5;
    static constexpr int32_t SYS_PREPROCESSING = 6;
    static constexpr int32_t SYS_APP_INIT = 7;
    static constexpr int32_t SYS_APP_PAUSE = 8;
    static constexpr int32_t SYS_APP_FOCUS = 9;
    static constexpr int32_t SYS_SHOW_TIP = 10;

    // Returns the counter, then adds one to it.
    static int32_t next_index();
};

// The event's data; empty for events without data.
using IEventHander = std::function<void(const std::any& data)>;

// A listener is only an identity, compared by address.
class IEventListener {
protected:
    ~IEventListener() = default;
};

class CommonLisener final : public IEventListener {
public:
    // Owns every registration made without a listener.
    static CommonLisener Instance;
};

struct EventNode {
    bool stoped = false;
    const IEventListener* listener = nullptr;
    IEventHander handler;
    // Walks currently standing on this node; a node is unlinked only when
    // no walk stands on it, so a nested delivery cannot pull it from under
    // an outer one.
    int walking = 0;
};

class EventDispatcher {
public:
    static void RegisterEvent(int32_t eventId, const IEventListener& listener, IEventHander handler);
    static void RegisterCommonEvent(int32_t eventId, IEventHander handler);
    // Withdraws the first registration of the listener in each id's list.
    static void RemoveEvent(const IEventListener& listener);
    static void RemoveCommonEvent();
    // Any thread; only queues.
    static void DispatchEvent(int32_t eventId, std::any data = {});
    // Delivers at once on the calling thread.
    static void DispatchEventImm(int32_t eventId, const std::any& data = {});
    // Delivers every event queued before the call.
    static void Update();
};

} // namespace OrrinFramework
