#pragma once
// The engine's file worker: one thread that reads files, opens bundles and
// writes unpacked entries for the frame loop, so that no frame waits for the
// disk.
//
// In which frame a finished job is handed back does not depend on how fast
// the worker ran. Frames here are the polls of AsyncOperation (one a
// frame). Every job costs the bytes it is expected to move (at least
// JOB_BYTES, the price of opening a file), the worker is granted FRAME_BYTES
// of them per frame in the order the jobs came, and a job submitted during
// frame F is handed over in frame max(F + 1, the frame in which its share of
// that budget is used up). Ready() in that frame waits for the worker if it
// lags behind (a slow disk, a loaded machine); that wait is at most about a
// frame's share of work. So a game, its tests and its input replays see
// every file request complete in the same frame on any machine, and a burst
// of large reads spreads over frames instead of stalling one.
//
// Jobs run in submission order, one at a time. A job's exception is kept
// and rethrown by Rethrow() on the thread that takes the result. Submit and
// Ready are for the frame loop's thread, which owns the budget.
#include "engine/io/FileJob.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace Engine::detail {

class IoJob {
public:
    // The frame in which the job is handed over.
    std::uint64_t DueFrame() const { return m_Due; }
    // The worker has run it (or it failed).
    bool Finished() const;
    // Blocks until the worker has run it.
    void WaitFinished();
    // The exception the job ended with, if any; only after Finished().
    void Rethrow() const;

private:
    friend class IoWorker;
    std::function<void()> m_Work;
    std::uint64_t m_Due = 0;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Finished;
    bool m_Done = false;
    std::exception_ptr m_Error;
};

class IoWorker {
public:
    static constexpr std::uint64_t FRAME_BYTES = FileJob::FRAME_BYTES;
    static constexpr std::uint64_t JOB_BYTES = FileJob::JOB_BYTES;

    // Queues the work; cost is the bytes it reads or writes.
    static std::shared_ptr<IoJob> Submit(std::uint64_t cost, std::function<void()> work);
    // True when the job is handed over in the current frame or was due
    // earlier; it has then finished (this waits for it when the worker lags).
    static bool Ready(IoJob& job);

private:
    static void Run();
    static void RunJob(IoJob& job);
};

} // namespace Engine::detail
