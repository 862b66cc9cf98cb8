#pragma once
// A UI event (a click, a value change): listeners in the order added, each
// known by the id AddListener returned, so that code and scripts can remove
// exactly the one they added. Before them run the event's persistent calls
// (wired in a template; their arguments are their own, not the event's).
#include "engine/scene/ComponentType.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

using ListenerId = std::uint64_t;

namespace detail {
// Logs a listener's failure; the remaining listeners still run.
void ReportListenerError(std::string_view event, const char* error);
} // namespace detail

template <typename... Args>
class UIEvent {
public:
    using Listener = std::function<void(Args...)>;

    ListenerId AddListener(Listener listener)
    {
        const ListenerId id = m_NextId++;
        m_Listeners.push_back({id, std::move(listener)});
        return id;
    }
    // Returns whether there was such a listener.
    bool RemoveListener(ListenerId id)
    {
        for (auto it = m_Listeners.begin(); it != m_Listeners.end(); ++it)
            if (it->first == id) {
                m_Listeners.erase(it);
                return true;
            }
        return false;
    }
    // Listeners only: the persistent calls stay.
    void RemoveAllListeners() { m_Listeners.clear(); }
    std::size_t ListenerCount() const { return m_Listeners.size(); }

    // Calls the listeners present when the call began; listeners added or
    // removed by a listener take effect from the next call.
    void Invoke(Args... args) const
    {
        const auto calls = persistentCalls;
        for (const PersistentCall& call : calls) {
            try {
                InvokePersistentCall(call);
            } catch (const std::exception& e) {
                detail::ReportListenerError(m_Name, e.what());
            } catch (...) {
                detail::ReportListenerError(m_Name, "unknown exception");
            }
        }
        const auto listeners = m_Listeners;
        for (auto& [id, listener] : listeners) {
            try {
                listener(args...);
            } catch (const std::exception& e) {
                detail::ReportListenerError(m_Name, e.what());
            } catch (...) {
                detail::ReportListenerError(m_Name, "unknown exception");
            }
        }
    }

    explicit UIEvent(std::string_view name = "UI event") : m_Name(name) {}

    std::vector<PersistentCall> persistentCalls;

private:
    std::string_view m_Name;
    std::vector<std::pair<ListenerId, Listener>> m_Listeners;
    ListenerId m_NextId = 1;
};

} // namespace Engine
