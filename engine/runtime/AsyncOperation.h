#pragma once
// Work that completes on a later frame: web requests, bundle and asset loads,
// scene loads. The frame loop calls AsyncOperation::PollAll() once per frame,
// before routines advance, so a routine waiting on an operation resumes in the
// first frame in which the operation is done. An operation started during
// frame N is polled first in frame N+1.
#include <cstdint>
#include <memory>
#include <vector>

namespace Engine {

class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    virtual ~AsyncOperation() = default;

    bool IsDone() const { return m_Done; }
    float Progress() const { return m_Done ? 1.0f : m_Progress; }

    // Puts the operation on the frame loop's list; it is polled every frame
    // until Update returns true.
    void Start();

    // Polls every started operation once. Operations started while polling
    // wait for the next call.
    static void PollAll();
    static std::size_t PendingCount();
    // How many polls have begun: the frame number of the operations' clock
    // (one poll a frame), which also advances when PollAll is called alone.
    static std::uint64_t PollCount();

protected:
    // Runs once, from Start, after the operation joined the list: work that
    // goes to a worker begins here.
    virtual void OnStart() {}
    // Advances the work; returns true once it is complete.
    virtual bool Update() = 0;
    // Runs once, from the poll, right after the operation turned done.
    virtual void OnDone() {}
    void SetProgress(float progress) { m_Progress = progress; }

private:
    bool m_Done = false;
    bool m_Started = false;
    float m_Progress = 0.0f;
};

} // namespace Engine
