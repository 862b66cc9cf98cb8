#include "engine/runtime/AsyncOperation.h"

#include "engine/core/Log.h"

#include <exception>

namespace Engine {

namespace {
std::vector<std::shared_ptr<AsyncOperation>>& Pending()
{
    static std::vector<std::shared_ptr<AsyncOperation>> pending;
    return pending;
}

std::uint64_t s_Polls = 0;
} // namespace

void AsyncOperation::Start()
{
    if (m_Started)
        return;
    m_Started = true;
    Pending().push_back(shared_from_this());
    OnStart();
}

void AsyncOperation::PollAll()
{
    // Swap out the list so operations started from inside Update (a bundle
    // load starting its dependencies) land in the next frame's list.
    ++s_Polls;
    std::vector<std::shared_ptr<AsyncOperation>> current;
    current.swap(Pending());
    std::vector<std::shared_ptr<AsyncOperation>> still;
    for (auto& op : current) {
        bool done = true;
        try {
            done = op->Update();
        } catch (const std::exception& e) {
            // A failing operation ends as done so nothing waits on it forever.
            Log::Errorf("AsyncOperation failed: {}", e.what());
        }
        if (done) {
            op->m_Done = true;
            try {
                op->OnDone();
            } catch (const std::exception& e) {
                Log::Errorf("AsyncOperation failed: {}", e.what());
            }
        } else
            still.push_back(op);
    }
    auto& pending = Pending();
    still.insert(still.end(), pending.begin(), pending.end());
    pending.swap(still);
}

std::size_t AsyncOperation::PendingCount() { return Pending().size(); }

std::uint64_t AsyncOperation::PollCount() { return s_Polls; }

} // namespace Engine
