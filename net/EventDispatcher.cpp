/*
 * Keeps a list of handlers per event id and calls them at once or from a queue. DispatchEvent
 * fills one of two queues under a short lock; Update exchanges the two and drains the filled one,
 * so threads can go on queueing while handlers run. Removal only marks a node, which a later walk
 * of that id's list unlinks.
 */
#include "net/EventDispatcher.h"

#include "net/GQueue.h"
#include "net/L.h"

#include <atomic>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <utility>

namespace OrrinFramework {

CommonLisener CommonLisener::Instance;

namespace {

using QueuedEvent = std::pair<int32_t, std::any>;

struct DispatcherState {
    std::mutex m_LockObject;
    GQueue<QueuedEvent> queueA;
    GQueue<QueuedEvent> queueB;
    GQueue<QueuedEvent>* m_Events = &queueA;
    GQueue<QueuedEvent>* m_EventsMid = &queueB;
    // Re-entrant so that handlers may register, remove and dispatch.
    std::recursive_mutex m_ListenerLock;
    // Adding to a list leaves its other nodes in place, so a handler may register for the id being
    // delivered; the running walk can then reach the new node too.
    std::map<int32_t, std::list<EventNode>> m_EventListeners;
    bool updating = false;
};

// Never destroyed: completion threads may queue events while the process exits.
DispatcherState& State()
{
    static DispatcherState* state = new DispatcherState;
    return *state;
}

void Deliver(DispatcherState& state, int32_t eventId, const std::any& data)
{
    auto found = state.m_EventListeners.find(eventId);
    if (found == state.m_EventListeners.end())
        return;
    auto& nodes = found->second;
    for (auto it = nodes.begin(); it != nodes.end();) {
        if (it->stoped) {
            // A handler that removes itself and then dispatches its own id at once is met here
            // with walking at 1 and stepped over; a later walk finds 0 and erases it.
            if (it->walking == 0) {
                it = nodes.erase(it);
            } else {
                ++it;
            }
            continue;
        }
        ++it->walking;
        bool failed = false;
        try {
            it->handler(data);
        } catch (const std::exception& e) {
            L::Error(std::string("event ") + std::to_string(eventId) + " handler failed: " + e.what());
            failed = true;
        } catch (...) {
            L::Error("event " + std::to_string(eventId) + " handler failed: unknown exception");
            failed = true;
        }
        --it->walking;
        // A throwing handler ends this event's delivery; the nodes after it do not get it.
        if (failed)
            return;
        ++it;
    }
}

} // namespace

int32_t SysEvent::next_index()
{
    // The first call returns 11, and the atomic step keeps two threads from getting the same id.
    static std::atomic<int32_t> ___next_idx{SYS_SHOW_TIP + 1};
    return ___next_idx.fetch_add(1);
}

void EventDispatcher::RegisterEvent(int32_t eventId, const IEventListener& listener, IEventHander handler)
{
    auto& state = State();
    std::lock_guard lock(state.m_ListenerLock);
    // Only the address is kept; a later object at the same address would count as the same
    // listener.
    state.m_EventListeners[eventId].push_back(EventNode{false, &listener, std::move(handler)});
}

void EventDispatcher::RegisterCommonEvent(int32_t eventId, IEventHander handler)
{
    RegisterEvent(eventId, CommonLisener::Instance, std::move(handler));
}

void EventDispatcher::RemoveEvent(const IEventListener& listener)
{
    auto& state = State();
    std::lock_guard lock(state.m_ListenerLock);
    for (auto& [id, nodes] : state.m_EventListeners) {
        for (auto& node : nodes) {
            if (node.listener == &listener) {
                // The handler and its captures live on until a later delivery of this id unlinks
                // the node.
                node.stoped = true;
                break;
            }
        }
    }
}

void EventDispatcher::RemoveCommonEvent()
{
    RemoveEvent(CommonLisener::Instance);
}

void EventDispatcher::DispatchEvent(int32_t eventId, std::any data)
{
    auto& state = State();
    std::lock_guard lock(state.m_LockObject);
    state.m_Events->enqueue(QueuedEvent(eventId, std::move(data)));
}

void EventDispatcher::DispatchEventImm(int32_t eventId, const std::any& data)
{
    auto& state = State();
    std::lock_guard lock(state.m_ListenerLock);
    Deliver(state, eventId, data);
}

void EventDispatcher::Update()
{
    auto& state = State();
    // The listener lock is taken first (the one allowed order) and held across
    // the exchange, so two threads calling Update never drain the same queue.
    std::lock_guard listeners(state.m_ListenerLock);
    // A handler that calls Update would swap the queue being drained back in
    // front of the dispatching threads; the outer call delivers everything.
    if (state.updating)
        return;
    state.updating = true;
    {
        std::lock_guard queue(state.m_LockObject);
        // The queue handed to the dispatching threads was drained by the previous Update; what
        // handlers queue from here on waits there for the next one.
        std::swap(state.m_Events, state.m_EventsMid);
    }
    auto& pending = *state.m_EventsMid;
    while (pending.size() > 0) {
        QueuedEvent event = pending.dequeue();
        Deliver(state, event.first, event.second);
    }
    state.updating = false;
}

} // namespace OrrinFramework
