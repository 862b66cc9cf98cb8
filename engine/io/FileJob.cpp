/*
 * Hands work to the file worker with its cost, then lets Update ask whether the job is ready; only
 * after that yes does Rethrow look at the job's exception.
 */
#include "engine/io/FileJob.h"

#include "engine/io/detail/IoWorker.h"

namespace Engine {

std::shared_ptr<FileJob> FileJob::Run(std::uint64_t cost, std::function<void()> work)
{
    auto job = std::make_shared<FileJob>();
    job->m_Job = detail::IoWorker::Submit(cost, std::move(work));
    job->Start();
    return job;
}

bool FileJob::Update()
{
    if (!detail::IoWorker::Ready(*m_Job))
        return false;
    m_Handed = true;
    return true;
}

void FileJob::Rethrow() const
{
    if (m_Handed)
        m_Job->Rethrow();
}

} // namespace Engine
