#include "framework/boot/EventDispatcher.h"

#include "engine/core/Log.h"
#include "engine/core/Sanitizers.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <unordered_map>
#include <vector>

namespace KWFramework {

CommonLisener CommonLisener::Instance;

std::string EventData::ToString() const
{
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(double d) const { return fmt::format("{}", d); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const Opaque& o) const { return o.text; }
    };
    return std::visit(Visitor{}, m_Value);
}

namespace detail {

// One registration: its node, its place in its id's list and in its
// listener's queue for that id. Free slots chain through next.
struct Slot {
    EventNode node;
    Slot* prev = nullptr;
    Slot* next = nullptr;
    Slot* nextLive = nullptr; // the same listener's next live registration under the same id
};

struct EventList {
    Slot* head = nullptr;
    Slot* tail = nullptr;
    std::size_t size = 0;
    // Dispatches of this id in progress. Only the outermost walk unlinks
    // stopped nodes, so a nested dispatch never frees a node an outer walk
    // stands on; withdrawal outside any walk unlinks at once.
    int walking = 0;
};

// The live registrations of one listener under one id, oldest first: the
// head is what the next withdrawal takes. Free queues chain through next.
struct LiveQueue {
    EventList* list = nullptr;
    Slot* head = nullptr;
    Slot* tail = nullptr;
    LiveQueue* next = nullptr; // the listener's queue for its next id
};

} // namespace detail

namespace {

using detail::EventList;
using detail::LiveQueue;
using detail::Slot;

// Under AddressSanitizer every piece is an allocation of its own.
constexpr bool POOLED = !Engine::ADDRESS_SANITIZER;

// Fixed-size pieces carved from blocks that are never given back (the bus
// keeps its peak, as it keeps its ids' lists), reused newest-freed first.
// Blocks, not one growing array: a handler runs in place, in its slot,
// while other handlers register.
template <typename T>
class Pool {
public:
    T* Take()
    {
        if (!POOLED)
            return new T();
        if (T* piece = m_Free) {
            m_Free = piece->next;
            piece->next = nullptr;
            return piece;
        }
        if (m_Blocks.empty() || m_Used == BLOCK) {
            m_Blocks.push_back(std::make_unique<T[]>(BLOCK));
            m_Used = 0;
        }
        return &m_Blocks.back()[m_Used++];
    }
    void Give(T* piece)
    {
        if (!POOLED) {
            delete piece;
            return;
        }
        piece->next = m_Free;
        m_Free = piece;
    }

private:
    static constexpr std::size_t BLOCK = 512;
    std::vector<std::unique_ptr<T[]>> m_Blocks;
    std::size_t m_Used = 0;
    T* m_Free = nullptr;
};

struct Bus {
    // Lives for the whole process; lists of ids are never removed, and
    // references to them stay valid as ids are added.
    std::unordered_map<int, EventList> lists;
    Pool<Slot> slots;
    Pool<LiveQueue> queues;
};

Bus& TheBus()
{
    static auto* bus = new Bus();
    return *bus;
}

// The owner of registrations made with a null listener: null is one
// identity, like any address.
IEventListener& OwnerOf(IEventListener* listener)
{
    static auto* nobody = new IEventListener();
    return listener ? *listener : *nobody;
}

void Link(EventList& list, Slot* slot)
{
    slot->prev = list.tail;
    slot->next = nullptr;
    if (list.tail)
        list.tail->next = slot;
    else
        list.head = slot;
    list.tail = slot;
    ++list.size;
}

void Unlink(EventList& list, Slot* slot)
{
    (slot->prev ? slot->prev->next : list.head) = slot->next;
    (slot->next ? slot->next->prev : list.tail) = slot->prev;
    slot->prev = slot->next = nullptr;
    --list.size;
}

} // namespace

IEventListener::~IEventListener()
{
    if (m_LiveQueues)
        EventDispatcher::Forget(*this);
}

void EventDispatcher::Forget(IEventListener& listener)
{
    auto& queues = TheBus().queues;
    while (LiveQueue* queue = listener.m_LiveQueues) {
        listener.m_LiveQueues = queue->next;
        for (Slot* slot = queue->head; slot;) {
            Slot* next = slot->nextLive;
            slot->nextLive = nullptr;
            slot = next;
        }
        *queue = LiveQueue{};
        queues.Give(queue);
    }
}

void EventDispatcher::RegisterEvent(int eventId, IEventListener* listener, IEventHander handler)
{
    auto& bus = TheBus();
    EventList& list = bus.lists[eventId];
    Slot* slot = bus.slots.Take();
    slot->node = EventNode{false, listener, std::move(handler)};
    Link(list, slot);

    IEventListener& owner = OwnerOf(listener);
    LiveQueue** link = &owner.m_LiveQueues;
    while (*link && (*link)->list != &list)
        link = &(*link)->next;
    LiveQueue* queue = *link;
    if (!queue) {
        queue = bus.queues.Take();
        queue->list = &list;
        *link = queue;
    }
    (queue->tail ? queue->tail->nextLive : queue->head) = slot;
    queue->tail = slot;
}

void EventDispatcher::RegisterCommonEvent(int eventId, IEventHander handler)
{
    RegisterEvent(eventId, &CommonLisener::Instance, std::move(handler));
}

void EventDispatcher::RemoveEvent(IEventListener* listener)
{
    IEventListener& owner = OwnerOf(listener);
    if (!owner.m_LiveQueues)
        return;
    auto& bus = TheBus();
    // Unlinked slots gather here, in withdrawal order, and their handlers are
    // destroyed only once the lists are consistent again: a handler's
    // destructor may well register or withdraw.
    Slot* released = nullptr;
    Slot** releasedTail = &released;
    LiveQueue** link = &owner.m_LiveQueues;
    while (LiveQueue* queue = *link) {
        Slot* slot = queue->head;
        queue->head = slot->nextLive;
        slot->nextLive = nullptr;
        slot->node.stoped = true;
        EventList& list = *queue->list;
        if (list.walking == 0) {
            Unlink(list, slot);
            *releasedTail = slot;
            releasedTail = &slot->next;
        }
        if (!queue->head) {
            *link = queue->next;
            *queue = LiveQueue{};
            bus.queues.Give(queue);
        } else {
            link = &queue->next;
        }
    }
    while (released) {
        Slot* slot = released;
        released = slot->next;
        IEventHander handler = std::move(slot->node.handler);
        slot->node = EventNode{};
        bus.slots.Give(slot);
    }
}

void EventDispatcher::RemoveAllEvents(IEventListener* listener)
{
    // Each withdrawal takes the listener's first live registration per id.
    IEventListener& owner = OwnerOf(listener);
    while (owner.m_LiveQueues)
        RemoveEvent(listener);
}

void EventDispatcher::RemoveCommonEvent() { RemoveEvent(&CommonLisener::Instance); }

namespace {
// Dispatches standing inside handlers. A handler that dispatches its own
// event (or two that dispatch each other) would otherwise recurse until the
// stack ends, which on a phone's 4 MiB thread stack is soon.
int g_Depth = 0;
} // namespace

void EventDispatcher::DispatchEvent(int eventId, const EventData& data)
{
    if (g_Depth >= MAX_DISPATCH_DEPTH) {
        Engine::Log::Error(fmt::format("EventDispatcher: event {} refused: dispatches are nested {} deep inside "
                                       "event handlers (a handler that keeps dispatching its own event?)",
                                       eventId, g_Depth));
        return;
    }
    struct DepthGuard {
        DepthGuard() { ++g_Depth; }
        ~DepthGuard() { --g_Depth; }
    } depth;
    auto& bus = TheBus();
    auto found = bus.lists.find(eventId);
    if (found == bus.lists.end())
        return;
    // References into an unordered_map survive insertions, so handlers may
    // register new ids while this walk holds the list.
    EventList& list = found->second;
    struct WalkGuard {
        EventList& list;
        ~WalkGuard() { --list.walking; }
    } guard{list};
    ++list.walking;

    Slot* slot = list.head;
    while (slot) {
        if (slot->node.stoped) {
            if (list.walking == 1) {
                slot->node.listener = nullptr;
                slot->node.handler = nullptr;
                // Read after the handler's destruction, which may append.
                Slot* next = slot->next;
                Unlink(list, slot);
                bus.slots.Give(slot);
                slot = next;
            } else {
                slot = slot->next;
            }
            continue;
        }
        try {
            // Safe to call in place: only the outermost walk of this id frees
            // slots, and it is the one standing here.
            slot->node.handler(data);
        } catch (const std::exception& e) {
            Engine::Log::Error(e.what());
            return;
        } catch (...) {
            Engine::Log::Error(fmt::format("event {} handler failed with an unknown error", eventId));
            return;
        }
        // The successor is read after the call so a node appended by the
        // handler is reached in this same dispatch.
        slot = slot->next;
    }
}

std::size_t EventDispatcher::NodeCount(int eventId)
{
    auto& lists = TheBus().lists;
    auto found = lists.find(eventId);
    return found == lists.end() ? 0 : found->second.size;
}

} // namespace KWFramework
