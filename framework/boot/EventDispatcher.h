#pragma once
// The framework's process-wide event bus. Integer ids, each with callbacks in
// registration order, each callback owned by a listener so an owner can
// withdraw its callbacks in one call. Main thread only, no locking.
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <variant>

namespace KWFramework {

// The value an event carries: nothing, a flag, a number, a text, or an opaque
// object (a script value the Lua side wraps so its own handlers get it back).
class EventData {
public:
    struct Opaque {
        std::shared_ptr<void> object;
        std::type_index type = typeid(void);
        std::string text; // the object's text form
    };

    EventData() = default;
    EventData(bool value) : m_Value(value) {}
    EventData(int value) : m_Value(double(value)) {}
    EventData(double value) : m_Value(value) {}
    EventData(std::string value) : m_Value(std::move(value)) {}
    EventData(const char* value) : m_Value(std::string(value)) {}
    EventData(Opaque value) : m_Value(std::move(value)) {}

    bool IsEmpty() const { return std::holds_alternative<std::monostate>(m_Value); }
    const bool* AsBool() const { return std::get_if<bool>(&m_Value); }
    const double* AsNumber() const { return std::get_if<double>(&m_Value); }
    const std::string* AsString() const { return std::get_if<std::string>(&m_Value); }
    const Opaque* AsOpaque() const { return std::get_if<Opaque>(&m_Value); }

    // The text form handlers show: "" for nothing, "True"/"False", numbers in
    // their shortest exact form ("1", "0.5"), texts as they are.
    std::string ToString() const;

private:
    std::variant<std::monostate, bool, double, std::string, Opaque> m_Value;
};

using IEventHander = std::function<void(const EventData& data)>;

namespace detail {
struct LiveQueue;
}

// Only an identity: the owner of registrations, compared by address. It
// carries the bus's entry point to its live registrations, so withdrawal
// starts right at the listener instead of looking it up among all of them;
// a copy is a new identity with nothing registered.
class IEventListener {
public:
    IEventListener() = default;
    IEventListener(const IEventListener&) noexcept {}
    IEventListener& operator=(const IEventListener&) noexcept { return *this; }
    // Registrations still in force stay on the bus (as they would for any
    // owner nobody withdraws); only the way to withdraw them goes.
    virtual ~IEventListener();

private:
    friend class EventDispatcher;
    // The listener's live registrations, one queue per id, oldest id first.
    detail::LiveQueue* m_LiveQueues = nullptr;
};

struct EventNode {
    bool stoped = false;
    IEventListener* listener = nullptr;
    IEventHander handler;
};

// The owner of every registration made without one.
class CommonLisener : public IEventListener {
public:
    static CommonLisener Instance;
};

class EventDispatcher {
public:
    // Dispatches nested inside handlers beyond this are refused with an error.
    static constexpr int MAX_DISPATCH_DEPTH = 64;

    static void RegisterEvent(int eventId, IEventListener* listener, IEventHander handler);
    static void RegisterCommonEvent(int eventId, IEventHander handler);
    // Withdraws, under every id, the earliest registration of the listener
    // still in force. A registration withdrawn once is never counted again, so
    // register, remove, register, remove leaves nothing subscribed. Cost: the
    // number of ids the listener is registered under.
    static void RemoveEvent(IEventListener* listener);
    static void RemoveCommonEvent();
    // Withdraws every registration of the listener, under every id (a
    // listener that is going away: the handlers of a closed Lua state).
    static void RemoveAllEvents(IEventListener* listener);
    static void DispatchEvent(int eventId, const EventData& data = {});

    // Nodes currently linked under an id, stopped ones included (for tests and
    // diagnostics). A withdrawn node stays linked only while a dispatch of its
    // id is walking.
    static std::size_t NodeCount(int eventId);

private:
    friend class IEventListener;
    // Every id's list, every registration and every queue lives in the
    // source file: nodes sit in pooled storage, in registration order, so
    // walking or withdrawing many of them reads memory front to back.
    static void Forget(IEventListener& listener);
};

} // namespace KWFramework
