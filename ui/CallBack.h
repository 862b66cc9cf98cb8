#pragma once
// Callbacks with zero to three arguments and no result. One callback may
// chain several targets, called in the order added; each addition returns
// an id that removes exactly it. A target added or removed by a target takes
// effect from the next call.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace KWFramework {

template <typename... Args>
class CallBack {
public:
    using Target = std::function<void(Args...)>;

    std::uint64_t Add(Target target)
    {
        if (!target)
            return 0;
        const std::uint64_t id = m_NextId++;
        m_Targets.emplace_back(id, std::move(target));
        return id;
    }
    bool Remove(std::uint64_t id)
    {
        for (auto it = m_Targets.begin(); it != m_Targets.end(); ++it)
            if (it->first == id) {
                m_Targets.erase(it);
                return true;
            }
        return false;
    }
    void Clear() { m_Targets.clear(); }
    bool Empty() const { return m_Targets.empty(); }
    std::size_t Count() const { return m_Targets.size(); }

    void Invoke(Args... args) const
    {
        const auto targets = m_Targets;
        for (auto& [id, target] : targets)
            target(args...);
    }
    void operator()(Args... args) const { Invoke(args...); }

private:
    std::vector<std::pair<std::uint64_t, Target>> m_Targets;
    std::uint64_t m_NextId = 1;
};

} // namespace KWFramework
