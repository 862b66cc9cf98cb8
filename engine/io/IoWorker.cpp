#include "engine/io/detail/IoWorker.h"

#include "engine/runtime/AsyncOperation.h"

#include <algorithm>
#include <deque>
#include <thread>

namespace Engine::detail {

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<IoJob>> jobs;
    bool running = false;
};

// Never destroyed: a job may still be running when the statics of the
// process go at exit, and the thread is never joined.
Queue& TheQueue()
{
    static auto* queue = new Queue();
    return *queue;
}

// The budget's bookkeeping, only touched on the frame loop's thread: how far
// the bytes granted so far reach, counted in FRAME_BYTES per frame.
struct Schedule {
    std::uint64_t reach = 0;
};

Schedule& TheSchedule()
{
    static Schedule schedule;
    return schedule;
}

} // namespace

void IoWorker::Run()
{
    auto& queue = TheQueue();
    for (;;) {
        std::shared_ptr<IoJob> job;
        {
            std::unique_lock lock(queue.mutex);
            queue.wake.wait(lock, [&] { return !queue.jobs.empty(); });
            job = std::move(queue.jobs.front());
            queue.jobs.pop_front();
        }
        RunJob(*job);
    }
}

bool IoJob::Finished() const
{
    std::lock_guard lock(m_Mutex);
    return m_Done;
}

void IoJob::WaitFinished()
{
    std::unique_lock lock(m_Mutex);
    m_Finished.wait(lock, [&] { return m_Done; });
}

void IoJob::Rethrow() const
{
    std::exception_ptr error;
    {
        std::lock_guard lock(m_Mutex);
        error = m_Error;
    }
    if (error)
        std::rethrow_exception(error);
}

void IoWorker::RunJob(IoJob& job)
{
    std::exception_ptr error;
    try {
        job.m_Work();
    } catch (...) {
        error = std::current_exception();
    }
    // What the work captured goes here, on the worker, not with the last
    // owner on the frame loop's thread.
    job.m_Work = nullptr;
    {
        std::lock_guard lock(job.m_Mutex);
        job.m_Error = error;
        job.m_Done = true;
    }
    job.m_Finished.notify_all();
}

std::shared_ptr<IoJob> IoWorker::Submit(std::uint64_t cost, std::function<void()> work)
{
    auto job = std::make_shared<IoJob>();
    job->m_Work = std::move(work);

    auto& s = TheSchedule();
    const std::uint64_t frame = AsyncOperation::PollCount();
    // Bytes not granted in a past frame are not saved up for later.
    s.reach = std::max(s.reach, frame * FRAME_BYTES) + std::max(cost, JOB_BYTES);
    job->m_Due = std::max(frame + 1, (s.reach + FRAME_BYTES - 1) / FRAME_BYTES);

    auto& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        if (!queue.running) {
            queue.running = true;
            std::thread(Run).detach();
        }
        queue.jobs.push_back(job);
    }
    queue.wake.notify_one();
    return job;
}

bool IoWorker::Ready(IoJob& job)
{
    if (AsyncOperation::PollCount() < job.m_Due)
        return false;
    job.WaitFinished();
    return true;
}

} // namespace Engine::detail
