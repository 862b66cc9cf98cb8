#pragma once
// The engine's one HTTP(S) worker: a libcurl multi handle on a thread of its
// own, so no frame ever waits for the network. A web request hands it a
// transfer and looks at the transfer's atomics once per frame; everything
// else in the transfer is written by the worker before `done` turns on and
// read by the frame loop only after it did.
#include "engine/io/WebRequest.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Engine::detail {

struct HttpTransfer {
    // Set before Submit, then only read.
    std::string url;
    WebRequestOptions options;
    std::string caFile;

    // Seen by the frame loop while the transfer runs.
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::int64_t> expected{-1};
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};

    // The result, complete once done is set.
    long code = 0;
    std::map<std::string, std::string> headers;
    std::vector<std::uint8_t> body;
    std::string error;
    bool resumed = false;

    // Wait() blocks on this until done.
    std::mutex waitMutex;
    std::condition_variable waitDone;

    // The worker's own.
    std::string current; // the URL of this hop of a redirect chain
    std::weak_ptr<HttpTransfer> self;
    int hops = 0;
    void* easy = nullptr;
    void* headerList = nullptr;
    std::FILE* file = nullptr;
    std::uint64_t offset = 0;
    bool bodyChecked = false;
    bool toFile = false;
    char errorText[256] = {};
};

class HttpClient {
public:
    // Starts the transfer on the worker (started on first use).
    static void Submit(const std::shared_ptr<HttpTransfer>& transfer);
    // Blocks until the transfer is done.
    static void Wait(HttpTransfer& transfer);
    // Where a download collects its bytes until they are complete and
    // checked: then the file is renamed over the download's path.
    static std::string PartPath(const std::string& downloadPath) { return downloadPath + ".part"; }
    // https, or plain http to this machine (a loopback address or
    // "localhost"): what a redirect from such a URL must stay within.
    static bool IsSecureUrl(const std::string& url);

    // What the worker does with the response as it arrives, apart for the
    // fuzz harness: a header line (false: the transfer stops, t.error says
    // why), and the start of a Content-Range ("bytes START-END/TOTAL"), or -1.
    static bool TakeHeaderLine(HttpTransfer& t, std::string_view line);
    static std::int64_t RangeStart(const std::map<std::string, std::string>& headers);
};

} // namespace Engine::detail
