#pragma once
// A first-in first-out ring queue over one array. A growing queue enlarges
// itself while one slot is still free, so it is never completely full; a fixed
// queue refuses elements once full. Empty slots hold T's default value, so the
// queue keeps nothing alive that it has handed out.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace OrrinFramework {

template <typename T>
class GQueue {
public:
    static constexpr int32_t MAX_ARRAY_SIZE = 2147483639;

    GQueue() : GQueue(128, true) {}
    explicit GQueue(int32_t max) : GQueue(max, false) {}
    GQueue(int32_t max, bool autoGrow)
        : autoGrow(autoGrow), maxLen(max < 0 ? 0 : max), queue(static_cast<std::size_t>(maxLen))
    {
    }

    int32_t size() const { return count; }
    int32_t max() const { return maxLen; }

    bool enqueue(const T& obj) { return Put(obj); }
    bool enqueue(T&& obj) { return Put(std::move(obj)); }

    T peek() const
    {
        if (count == 0)
            return T{};
        return queue[head];
    }

    T dequeue()
    {
        if (count == 0)
            return T{};
        T obj = std::move(queue[head]);
        queue[head] = T{};
        if (++head == maxLen)
            head = 0;
        --count;
        return obj;
    }

    // The oldest element moved into out; false, leaving out alone, when empty.
    bool dequeue(T& out)
    {
        if (count == 0)
            return false;
        out = std::move(queue[head]);
        queue[head] = T{};
        if (++head == maxLen)
            head = 0;
        --count;
        return true;
    }

    void grow()
    {
        // The sum is formed in 64 bits and narrowed the way a 32-bit sum
        // overflows, so that hugeLen sees the negative value it rejects.
        int64_t wanted = int64_t(maxLen) + maxLen / 2;
        // Growth by half of 0 or 1 would add nothing and let the next element
        // overwrite the oldest one; such a queue grows by one slot instead.
        if (wanted == maxLen)
            ++wanted;
        int32_t newLen = hugeLen(static_cast<int32_t>(static_cast<uint32_t>(wanted)));
        if (newLen <= maxLen)
            return;
        std::vector<T> next(static_cast<std::size_t>(newLen));
        for (int32_t i = 0; i < count; ++i)
            next[i] = std::move(queue[(head + i) % maxLen]);
        queue = std::move(next);
        maxLen = newLen;
        head = 0;
        tail = count == maxLen ? 0 : count;
    }

    static int32_t hugeLen(int32_t len)
    {
        if (len < 0)
            throw std::bad_alloc();
        return len >= MAX_ARRAY_SIZE + 1 ? MAX_ARRAY_SIZE : len;
    }

    void clear()
    {
        head = tail = count = 0;
        for (auto& slot : queue)
            slot = T{};
    }

private:
    template <typename U>
    bool Put(U&& obj)
    {
        if (autoGrow && count >= maxLen - 1)
            grow();
        if (count >= maxLen)
            return false;
        queue[tail] = std::forward<U>(obj);
        ++count;
        if (++tail == maxLen)
            tail = 0;
        return true;
    }

    bool autoGrow;
    int32_t maxLen;
    int32_t tail = 0;
    int32_t head = 0;
    int32_t count = 0;
    std::vector<T> queue;
};

} // namespace OrrinFramework
