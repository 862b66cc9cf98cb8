#pragma once
// The framework's process-wide event bus. Integer ids, each with callbacks in
// registration order, each callback owned by a listener so an owner can
// withdraw its callbacks in one call. Main thread only, no locking.
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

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

// Only an identity: the owner of registrations, compared by address.
class IEventListener {
public:
    virtual ~IEventListener() = default;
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
    using NodeIterator = std::list<EventNode>::iterator;
    struct EventList {
        std::list<EventNode> nodes;
        // Dispatches of this id in progress. Only the outermost walk unlinks
        // stopped nodes, so a nested dispatch never frees a node an outer walk
        // stands on; withdrawal outside any walk unlinks at once.
        int walking = 0;
    };
    // The live registrations of one listener under one id, oldest first; the
    // front is what the next withdrawal takes. Most listeners register once
    // per id, and that one registration needs no storage of its own.
    struct LiveNodes {
        int eventId;
        bool hasFirst = false;
        NodeIterator first;
        std::size_t head = 0;
        std::vector<NodeIterator> rest;

        bool Empty() const { return !hasFirst && head == rest.size(); }
        void Push(NodeIterator node);
        NodeIterator Pop();
    };
    // Per listener: its live registrations by id. Withdrawal goes straight to
    // them instead of walking every id's list. A listener is registered under
    // a handful of ids, so a flat list beats a map.
    using ListenerIndex = std::unordered_map<IEventListener*, std::vector<LiveNodes>>;

    static std::unordered_map<int, EventList>& Lists();
    static ListenerIndex& Index();
};

} // namespace KWFramework
