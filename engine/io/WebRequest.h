#pragma once
// Web requests for content the app carries and for the web:
//
//   http://…, https://…         a server, through libcurl on the engine's
//                               network worker thread: redirects followed
//                               (http and https only), TLS peers verified
//                               (the system's authorities, or the setting
//                               web.ca_file), a size limit, a deadline and a
//                               low-speed limit, a download into a file
//                               (renamed into place when complete) with
//                               progress, and its resume with a range request
//   file://PATH                 a file on disk ("file:///data/x.txt")
//   jar:file://ARCHIVE!/PATH    the entry PATH of the zip archive ARCHIVE, as
//                               the content packed in an Android package is
//                               read ("jar:file:///app.apk!/assets/x.txt");
//                               an ARCHIVE that is a folder is read as the
//                               unpacked package (ARCHIVE/PATH)
//
// A request is an AsyncOperation: Get starts it and the frame loop's
// AsyncOperation::PollAll completes it, so its result is there from the next
// frame on; IsDone() tells. File and archive reads run on the engine's file
// worker (detail/IoWorker.h), which hands a small read over in the next
// frame and spreads large ones over the frames the worker's budget needs;
// the frame a request turns done depends only on the sizes asked for, never
// on the worker's speed. Wait() instead fetches on the calling thread (or
// waits for the worker) and returns once the result is there (the done flag
// itself still turns on at a poll, keeping the frame order the same for
// everyone watching it). The result (Bytes, Text, Error) is read once done.
//
// A failed request (missing file or entry, unreadable archive, unknown URL,
// no connection, a time-out, a certificate that does not verify, an HTTP
// status of 400 or more) ends with an error text; nothing throws. An HTTP
// error keeps the server's body in Bytes() and its code in ResponseCode().
//
// Progress and completion callbacks run on the frame loop's thread, from the
// poll: progress at most once per frame while bytes arrive, completion once,
// in the frame the request turns done.
//
// Kinds that turn the bytes into something else (a bundle) derive from
// WebRequest and override OnReceived, which runs once, right after a
// successful fetch, on the thread that fetched (the file worker for file and
// archive URLs). A kind that reads a file:// path its own way (a bundle
// opened in place) overrides ReadFilePath and FetchCost.
#include "engine/runtime/AsyncOperation.h"

#include <atomic>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

namespace detail {
struct HttpTransfer;
class IoJob;
}

// How an http:// or https:// request runs; file and jar requests ignore it.
struct WebRequestOptions {
    // Writes the body into this file instead of Bytes(), its folder made
    // when missing. The bytes go to downloadPath + ".part" first, which is
    // renamed over downloadPath once the answer (2xx) is complete and
    // checked (no more than maxBytes, as many as the server announced): a
    // download that fails leaves the file as it was.
    std::string downloadPath;
    // Continues a partial download (the ".part" file a failed one kept)
    // with a range request; a server that answers with the whole body
    // instead rewrites it from the start. Without resume a failed
    // download's part is deleted.
    bool resume = false;
    // Seconds for the whole transfer (0: no limit), for the connection, and
    // for the low-speed limit: slower than lowSpeed bytes per second for
    // idleTimeout seconds ends the transfer.
    double timeout = 300.0;
    double connectTimeout = 15.0;
    double idleTimeout = 30.0;
    std::uint64_t lowSpeed = 64;
    // Each hop of a redirect passes the rule of the first URL: from https
    // or this machine (HttpClient::IsSecureUrl) only to https or this
    // machine, and never to another scheme.
    int maxRedirects = 10;
    // The most the body may have, in memory or in the download's file (a
    // resumed part counts); past it the transfer stops with an error.
    std::uint64_t maxBytes = 64ull << 20;
    std::vector<std::pair<std::string, std::string>> headers;
};

class WebRequest : public AsyncOperation {
public:
    using ProgressCallback = std::function<void(std::uint64_t received, std::int64_t expected)>;
    using CompleteCallback = std::function<void()>;

    // Creates and starts a request.
    static std::shared_ptr<WebRequest> Get(std::string url);
    static std::shared_ptr<WebRequest> Get(std::string url, WebRequestOptions options);
    static bool IsHttpUrl(std::string_view url);

    explicit WebRequest(std::string url, WebRequestOptions options = {});
    ~WebRequest() override;

    const std::string& Url() const { return m_Url; }
    // Fetches now unless a poll or an earlier Wait already did. Safe to call
    // from any thread, also while the frame loop polls.
    void Wait();
    // True once fetched (by a poll or by Wait).
    bool IsFetched() const;

    // Empty until the request is done (or a Wait returned), and after a
    // failure: a read the worker finished early shows no sooner than the
    // frame it is handed over in.
    const std::vector<std::uint8_t>& Bytes() const;
    // Hands the bytes over without a copy (a large packed file); Bytes() is
    // empty afterwards. Only once the request is done.
    std::vector<std::uint8_t> TakeBytes() { return std::move(m_Bytes); }
    // The bytes as text (UTF-8, taken as they are).
    std::string Text() const
    {
        const auto& bytes = Bytes();
        return std::string(bytes.begin(), bytes.end());
    }
    // Empty on success, and until done as Bytes(); the failure's text otherwise.
    const std::string& Error() const;
    bool HasError() const { return !Error().empty(); }

    // HTTP only: the status of the last response of a redirect chain (0
    // when none arrived), its headers by lower-case name (repeated headers
    // joined with ", "), the body bytes so far (a resumed download counts the
    // part it already had) and in all (-1 when the server does not say).
    long ResponseCode() const { return m_Code; }
    const std::map<std::string, std::string>& ResponseHeaders() const { return m_Headers; }
    std::string GetResponseHeader(std::string_view name) const;
    std::uint64_t ReceivedBytes() const;
    std::int64_t ExpectedBytes() const;
    // A download that continued the partial file it found.
    bool Resumed() const { return m_Resumed; }
    const WebRequestOptions& Options() const { return m_Options; }
    // Stops an HTTP transfer; it ends with an error at a later poll.
    void Abort();

    void SetOnProgress(ProgressCallback callback) { m_OnProgress = std::move(callback); }
    void SetOnComplete(CompleteCallback callback) { m_OnComplete = std::move(callback); }

protected:
    void OnStart() override;
    bool Update() override;
    void OnDone() override;
    // A file:// URL's path: fills Bytes() (the default) or reads it in the
    // kind's own way; a throw is the request's error.
    virtual void ReadFilePath(const std::string& path);
    // The bytes the worker is expected to move for this file or archive URL,
    // for its frame budget. Looked at on the frame loop's thread, before the
    // read starts; the default is the file's or the entry's size.
    virtual std::uint64_t FetchCost() const;
    void SetBytes(std::vector<std::uint8_t> bytes) { m_Bytes = std::move(bytes); }
    // Called after a successful fetch; a throw turns into the error text.
    virtual void OnReceived() {}
    // How a frame trace shows the request: its name and category.
    virtual std::string TraceName() const { return "Web request " + m_Url; }
    virtual const char* TraceCategory() const { return "web"; }
    void SetError(std::string error) { m_Error = std::move(error); }

private:
    void Fetch();

    void StartTransfer();

    std::string m_Url;
    WebRequestOptions m_Options;
    std::shared_ptr<detail::HttpTransfer> m_Transfer;
    std::shared_ptr<detail::IoJob> m_Job; // a file or archive read on the worker
    std::vector<std::uint8_t> m_Bytes;
    std::string m_Error;
    long m_Code = 0;
    std::map<std::string, std::string> m_Headers;
    bool m_Resumed = false;
    std::uint64_t m_ReportedBytes = 0;
    std::uint64_t m_TraceStart = 0;
    ProgressCallback m_OnProgress;
    CompleteCallback m_OnComplete;
    std::once_flag m_FetchOnce;
    std::atomic<bool> m_Fetched{false};
    // The result may be shown: done, or a Wait returned.
    std::atomic<bool> m_Shown{false};
};

} // namespace Engine
