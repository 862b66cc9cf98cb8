#pragma once
// A device's table of one kind of object: slots reused through a free list,
// each with the generation of the object in it. A handle resolves only while
// its slot holds the object it was made for.
#include "engine/render/Device.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace Engine::detail {

// One counter for every table of every device, so no two objects the
// process ever made share a generation: a handle from another device or of a
// destroyed object cannot match a live slot. 0 stays "none".
inline std::uint32_t NextHandleGeneration()
{
    static std::atomic<std::uint32_t> next{1};
    std::uint32_t g = next.fetch_add(1, std::memory_order_relaxed);
    if (g == 0) // after four billion objects, skip "none"
        g = next.fetch_add(1, std::memory_order_relaxed);
    return g;
}

template <typename Kind, typename T>
class HandleTable {
public:
    using HandleType = DeviceHandle<Kind>;

    HandleType Add(T value)
    {
        std::uint32_t index;
        if (!m_Free.empty()) {
            index = m_Free.back();
            m_Free.pop_back();
        } else {
            index = std::uint32_t(m_Slots.size());
            m_Slots.emplace_back();
        }
        Slot& s = m_Slots[index];
        s.generation = NextHandleGeneration();
        s.value = std::move(value);
        ++m_Count;
        return {index, s.generation};
    }

    T* Get(HandleType h)
    {
        if (!h || h.index >= m_Slots.size())
            return nullptr;
        Slot& s = m_Slots[h.index];
        return s.generation == h.generation && s.value ? &*s.value : nullptr;
    }
    const T* Get(HandleType h) const { return const_cast<HandleTable*>(this)->Get(h); }

    // Takes the object out; false for a handle that holds none.
    bool Remove(HandleType h, T& out)
    {
        T* value = Get(h);
        if (!value)
            return false;
        out = std::move(*value);
        Slot& s = m_Slots[h.index];
        s.value.reset();
        s.generation = 0;
        m_Free.push_back(h.index);
        --m_Count;
        return true;
    }

    std::size_t Count() const { return m_Count; }

    // Forgets every object (their device copies already gone).
    void Clear()
    {
        m_Slots.clear();
        m_Free.clear();
        m_Count = 0;
    }

    template <typename F>
    void ForEach(F&& f)
    {
        for (Slot& s : m_Slots)
            if (s.value)
                f(*s.value);
    }

private:
    struct Slot {
        std::uint32_t generation = 0;
        std::optional<T> value;
    };
    std::vector<Slot> m_Slots;
    std::vector<std::uint32_t> m_Free;
    std::size_t m_Count = 0;
};

} // namespace Engine::detail
