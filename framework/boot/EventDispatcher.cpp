#include "framework/boot/EventDispatcher.h"

#include "engine/core/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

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

std::unordered_map<int, EventDispatcher::EventList>& EventDispatcher::Lists()
{
    // Lives for the whole process; lists of ids are never removed.
    static auto* lists = new std::unordered_map<int, EventList>();
    return *lists;
}

EventDispatcher::ListenerIndex& EventDispatcher::Index()
{
    static auto* index = new ListenerIndex();
    return *index;
}

void EventDispatcher::RegisterEvent(int eventId, IEventListener* listener, IEventHander handler)
{
    auto& nodes = Lists()[eventId].nodes;
    nodes.push_back(EventNode{false, listener, std::move(handler)});
    auto& owned = Index()[listener];
    auto live = std::find_if(owned.begin(), owned.end(), [&](const LiveNodes& l) { return l.eventId == eventId; });
    if (live == owned.end()) {
        owned.emplace_back();
        live = std::prev(owned.end());
        live->eventId = eventId;
    }
    live->Push(std::prev(nodes.end()));
}

void EventDispatcher::LiveNodes::Push(NodeIterator node)
{
    if (Empty()) {
        rest.clear();
        head = 0;
        first = node;
        hasFirst = true;
    } else {
        rest.push_back(node);
    }
}

EventDispatcher::NodeIterator EventDispatcher::LiveNodes::Pop()
{
    if (hasFirst) {
        hasFirst = false;
        return first;
    }
    NodeIterator node = rest[head++];
    // Keeps the queue's storage proportional to what is still live.
    if (head * 2 > rest.size() && head < rest.size()) {
        rest.erase(rest.begin(), rest.begin() + std::ptrdiff_t(head));
        head = 0;
    }
    return node;
}

void EventDispatcher::RegisterCommonEvent(int eventId, IEventHander handler)
{
    RegisterEvent(eventId, &CommonLisener::Instance, std::move(handler));
}

void EventDispatcher::RemoveEvent(IEventListener* listener)
{
    auto& index = Index();
    auto owned = index.find(listener);
    if (owned == index.end())
        return;
    auto& lists = Lists();
    // Unlinked nodes gather here and their handlers are destroyed only once
    // the tables are consistent again: a handler's destructor may well
    // register or withdraw.
    std::list<EventNode> released;
    auto& byId = owned->second;
    for (std::size_t i = 0; i < byId.size();) {
        LiveNodes& live = byId[i];
        NodeIterator node = live.Pop();
        node->stoped = true;
        EventList& list = lists.find(live.eventId)->second;
        if (list.walking == 0)
            released.splice(released.end(), list.nodes, node);
        if (live.Empty()) {
            byId.erase(byId.begin() + std::ptrdiff_t(i));
            continue;
        }
        ++i;
    }
    if (byId.empty())
        index.erase(owned);
}

void EventDispatcher::RemoveAllEvents(IEventListener* listener)
{
    // Each withdrawal takes the listener's first live registration per id.
    auto& index = Index();
    while (index.find(listener) != index.end())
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
    auto& lists = Lists();
    auto found = lists.find(eventId);
    if (found == lists.end())
        return;
    // References into an unordered_map survive insertions, so handlers may
    // register new ids while this walk holds the list.
    EventList& list = found->second;
    struct WalkGuard {
        EventList& list;
        ~WalkGuard() { --list.walking; }
    } guard{list};
    ++list.walking;

    auto it = list.nodes.begin();
    while (it != list.nodes.end()) {
        if (it->stoped) {
            if (list.walking == 1) {
                it->listener = nullptr;
                it->handler = nullptr;
                it = list.nodes.erase(it);
            } else {
                ++it;
            }
            continue;
        }
        try {
            // Safe to call in place: only the outermost walk of this id frees
            // nodes, and it is the one standing here.
            it->handler(data);
        } catch (const std::exception& e) {
            Engine::Log::Error(e.what());
            return;
        } catch (...) {
            Engine::Log::Error(fmt::format("event {} handler failed with an unknown error", eventId));
            return;
        }
        // The successor is read after the call so a node appended by the
        // handler is reached in this same dispatch.
        ++it;
    }
}

std::size_t EventDispatcher::NodeCount(int eventId)
{
    auto& lists = Lists();
    auto found = lists.find(eventId);
    return found == lists.end() ? 0 : found->second.nodes.size();
}

} // namespace KWFramework
