#pragma once
// Storage for one outstanding asynchronous operation. A connection has at most
// one send, one receive and one connect outstanding, so each gets a slot of
// its own and a steady exchange of messages never reaches the allocator. The
// slot is taken on the frame loop and given back on a completion thread; the
// flag orders the two.
#include <atomic>
#include <cstddef>
#include <new>

namespace OrrinFramework::detail {

class HandlerMemory {
public:
    HandlerMemory() = default;
    HandlerMemory(const HandlerMemory&) = delete;
    HandlerMemory& operator=(const HandlerMemory&) = delete;

    void* Allocate(std::size_t size)
    {
        if (size <= sizeof(m_Storage) && !m_InUse.exchange(true, std::memory_order_acquire))
            return m_Storage;
        return ::operator new(size);
    }

    void Deallocate(void* pointer)
    {
        if (pointer == m_Storage)
            m_InUse.store(false, std::memory_order_release);
        else
            ::operator delete(pointer);
    }

private:
    alignas(std::max_align_t) unsigned char m_Storage[512];
    std::atomic<bool> m_InUse{false};
};

template <typename T>
class HandlerAllocator {
public:
    using value_type = T;

    explicit HandlerAllocator(HandlerMemory& memory) noexcept : m_Memory(&memory) {}
    template <typename U>
    HandlerAllocator(const HandlerAllocator<U>& other) noexcept : m_Memory(other.m_Memory)
    {
    }

    T* allocate(std::size_t n) { return static_cast<T*>(m_Memory->Allocate(sizeof(T) * n)); }
    void deallocate(T* pointer, std::size_t) { m_Memory->Deallocate(pointer); }

    bool operator==(const HandlerAllocator& other) const noexcept { return m_Memory == other.m_Memory; }
    bool operator!=(const HandlerAllocator& other) const noexcept { return m_Memory != other.m_Memory; }

private:
    template <typename>
    friend class HandlerAllocator;
    HandlerMemory* m_Memory;
};

} // namespace OrrinFramework::detail
