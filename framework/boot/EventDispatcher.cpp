#include "framework/boot/EventDispatcher.h"

#include "engine/core/Log.h"

#include <fmt/format.h>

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

void EventDispatcher::RegisterEvent(int eventId, IEventListener* listener, IEventHander handler)
{
    Lists()[eventId].nodes.push_back(EventNode{false, listener, std::move(handler)});
}

void EventDispatcher::RegisterCommonEvent(int eventId, IEventHander handler)
{
    RegisterEvent(eventId, &CommonLisener::Instance, std::move(handler));
}

void EventDispatcher::RemoveEvent(IEventListener* listener)
{
    for (auto& [id, list] : Lists()) {
        for (auto& node : list.nodes) {
            if (node.listener == listener) {
                node.stoped = true;
                break;
            }
        }
    }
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
