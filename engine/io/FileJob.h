#pragma once
// Work for the engine's file worker (detail/IoWorker.h) as an operation a
// routine can wait on: Run queues the work with the bytes it is expected to
// read or write, and the operation turns done in the frame the worker's
// budget hands it over, never in the frame it was started in. The work runs
// on the worker thread and must touch only what it owns (share it through a
// shared_ptr captured by the work). An exception it throws is kept:
// Rethrow() throws it on the frame loop's thread once done.
#include "engine/runtime/AsyncOperation.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Engine {

namespace detail {
class IoJob;
}

class FileJob : public AsyncOperation {
public:
    // The worker's budget: the bytes it is granted per frame, and the least
    // a job costs (opening a file).
    static constexpr std::uint64_t FRAME_BYTES = 4ull << 20;
    static constexpr std::uint64_t JOB_BYTES = 4096;

    static std::shared_ptr<FileJob> Run(std::uint64_t cost, std::function<void()> work);

    // Throws what the work threw; nothing when it ended normally or is not
    // done yet.
    void Rethrow() const;

protected:
    bool Update() override;

private:
    std::shared_ptr<detail::IoJob> m_Job;
    bool m_Handed = false;
};

} // namespace Engine
