#pragma once
// A lock for sections of a few dozen instructions (the buffer pool's queue
// steps), where a full mutex costs more than the work it guards. A waiter spins
// briefly and then yields, so a holder that was preempted still gets to run.
#include <atomic>
#include <thread>

namespace OrrinFramework::detail {

class SpinLock {
public:
    void lock() noexcept
    {
        for (int spins = 0; m_Locked.exchange(true, std::memory_order_acquire); ++spins) {
            while (m_Locked.load(std::memory_order_relaxed)) {
                if (++spins > 64)
                    std::this_thread::yield();
                else
                    Pause();
            }
        }
    }

    bool try_lock() noexcept { return !m_Locked.exchange(true, std::memory_order_acquire); }

    void unlock() noexcept { m_Locked.store(false, std::memory_order_release); }

    // Tells the core that this thread is waiting on another one.
    static void Pause() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

private:
    std::atomic<bool> m_Locked{false};
};

} // namespace OrrinFramework::detail
