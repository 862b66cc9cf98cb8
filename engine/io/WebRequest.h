#pragma once
// Web requests for content the app carries:
//
//   file://PATH                 a file on disk ("file:///data/x.txt")
//   jar:file://ARCHIVE!/PATH    the entry PATH of the zip archive ARCHIVE, as
//                               the content packed in an Android package is
//                               read ("jar:file:///app.apk!/assets/x.txt");
//                               an ARCHIVE that is a folder is read as the
//                               unpacked package (ARCHIVE/PATH)
//
// A request is an AsyncOperation: Get starts it and the frame loop's
// AsyncOperation::PollAll completes it, so its result is there from the next
// frame on; IsDone() tells. Wait() instead fetches on the calling thread and
// returns once the result is there (the done flag itself still turns on at
// the next poll, keeping the frame order the same for everyone watching it).
//
// A failed request (missing file or entry, unreadable archive, unknown URL)
// ends with an error text and no bytes; nothing throws.
//
// Kinds that turn the bytes into something else (a bundle) derive from
// WebRequest and override OnReceived, which runs once, right after a
// successful fetch, on the thread that fetched.
#include "engine/runtime/AsyncOperation.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Engine {

class WebRequest : public AsyncOperation {
public:
    // Creates and starts a request.
    static std::shared_ptr<WebRequest> Get(std::string url);

    explicit WebRequest(std::string url);

    const std::string& Url() const { return m_Url; }
    // Fetches now unless a poll or an earlier Wait already did. Safe to call
    // from any thread, also while the frame loop polls.
    void Wait();
    // True once fetched (by a poll or by Wait).
    bool IsFetched() const;

    // Empty until fetched, and after a failure.
    const std::vector<std::uint8_t>& Bytes() const { return m_Bytes; }
    // Hands the bytes over without a copy (a large packed file); Bytes() is
    // empty afterwards. Only once the request is done.
    std::vector<std::uint8_t> TakeBytes() { return std::move(m_Bytes); }
    // The bytes as text (UTF-8, taken as they are).
    std::string Text() const { return std::string(m_Bytes.begin(), m_Bytes.end()); }
    // Empty on success; the failure's text otherwise.
    const std::string& Error() const { return m_Error; }
    bool HasError() const { return !m_Error.empty(); }

protected:
    bool Update() override;
    // Called after a successful fetch; a throw turns into the error text.
    virtual void OnReceived() {}
    void SetError(std::string error) { m_Error = std::move(error); }

private:
    void Fetch();

    std::string m_Url;
    std::vector<std::uint8_t> m_Bytes;
    std::string m_Error;
    std::once_flag m_FetchOnce;
    std::atomic<bool> m_Fetched{false};
};

} // namespace Engine
