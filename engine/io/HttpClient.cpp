/*
 * Runs HTTP transfers through one libcurl multi handle on a single background thread and hands
 * each result back through its shared HttpTransfer. Submit queues a transfer, the worker
 * configures an easy handle for it, and curl's callbacks then collect headers, choose between
 * memory and a part file, and enforce the size limit. A finished hop is either restarted on its
 * redirect target or completed, which checks the result and moves a download into place. Finish is
 * the common exit: it frees the curl objects, stores the error and only then sets done. Until done
 * is set the transfer belongs to the worker thread; other threads exchange only the atomics with
 * it.
 */
#include "engine/io/detail/HttpClient.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string_view>
#include <system_error>
#include <thread>

namespace Engine::detail {

namespace {

// What a server may send besides the body: enough for any real header set,
// small enough that a hostile one cannot fill the memory.
constexpr std::size_t MAX_HEADER_BYTES = 64 * 1024;

std::string Lower(std::string_view text)
{
    // tolower is undefined for negative values, so each char goes through unsigned char first.
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Line ends are stripped only at the back, because curl passes a header line with its CRLF still
// attached.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Gives 0 until a status line has arrived. It reads the easy handle, so it must run before Finish
// releases that handle.
long ResponseCode(HttpTransfer& t)
{
    long code = 0;
    curl_easy_getinfo(static_cast<CURL*>(t.easy), CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// The first reason is kept: a callback that fails makes curl abort, and later errors are only
// consequences of that. Complete prefers this text to curl's own.
void Fail(HttpTransfer& t, std::string text)
{
    if (t.error.empty())
        t.error = std::move(text);
}

std::size_t HeaderBytes(const HttpTransfer& t)
{
    std::size_t n = 0;
    for (const auto& [name, value] : t.headers)
        n += name.size() + value.size();
    return n;
}

// Returning a count other than n makes curl abort the transfer, which is how a refused line ends
// it.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& t = *static_cast<HttpTransfer*>(user);
    const std::size_t n = size * count;
    return HttpClient::TakeHeaderLine(t, std::string_view(data, n)) ? n : 0;
}

} // namespace

// Stores one header line under its lower-case name, so lookups such as "content-range" need no
// case handling. Returns false only when the size limit is passed; lines that are not headers are
// accepted and ignored.
bool HttpClient::TakeHeaderLine(HttpTransfer& t, std::string_view line)
{
    // Every response of a redirect chain starts with its status line; only
    // the last one's headers are the answer.
    if (line.starts_with("HTTP/")) {
        t.headers.clear();
        return true;
    }
    // The blank line that ends the headers has no colon and passes through here, as does a line
    // with an empty name.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return true;
    // The raw line is counted, its name, colon and line end included, on top of what is stored.
    // With 65500 bytes stored, a line of 40 makes 65540, more than 65536, and is refused. A new
    // status line empties the map, so the limit holds per response.
    if (HeaderBytes(t) + line.size() > MAX_HEADER_BYTES) {
        Fail(t, fmt::format("{}: the response headers exceed {} bytes", t.url, MAX_HEADER_BYTES));
        return false;
    }
    std::string name = Lower(Trim(line.substr(0, colon)));
    std::string_view value = Trim(line.substr(colon + 1));
    // A repeated header is joined to the first: "Vary: a" followed by "vary: b" leaves "vary" as
    // "a, b".
    auto [it, fresh] = t.headers.try_emplace(std::move(name), value);
    if (!fresh)
        it->second.append(", ").append(value);
    return true;
}

std::int64_t HttpClient::RangeStart(const std::map<std::string, std::string>& headers)
{
    auto it = headers.find("content-range");
    if (it == headers.end())
        return -1;
    std::string_view v = it->second;
    if (!v.starts_with("bytes "))
        return -1;
    v.remove_prefix(6);
    // No more digits than an int64 holds: a longer run is no offset of ours.
    std::int64_t start = 0;
    std::size_t i = 0;
    // Eighteen digits stay below 10^18 and fit in an int64. With a nineteenth digit the loop stops
    // on a digit instead of '-', and the result is -1.
    for (; i < v.size() && i < 18 && std::isdigit(static_cast<unsigned char>(v[i])); ++i)
        start = start * 10 + (v[i] - '0');
    return i > 0 && i < v.size() && v[i] == '-' ? start : -1;
}

namespace {

// Decides at the first body byte where the body goes: a download's file
// only takes a successful answer, and a partial answer only when it starts
// exactly where the file ends.
bool OpenBody(HttpTransfer& t)
{
    // Set before any outcome is known, so the decision is made once per hop. Complete also reads
    // it to tell an empty body from one that arrived.
    t.bodyChecked = true;
    const long code = ResponseCode(t);
    // An answer outside 2xx goes to memory even for a download, so the page of a 404 never ends up
    // in the part file.
    if (!t.options.downloadPath.empty() && code >= 200 && code < 300) {
        const char* mode = "wb";
        if (code == 206 && t.offset > 0) {
            if (HttpClient::RangeStart(t.headers) != std::int64_t(t.offset)) {
                // The reason recorded here also makes Complete delete the part, so the next
                // attempt starts from zero instead of meeting the same mismatch.
                Fail(t, fmt::format("{}: the server sent a range that does not continue the {} bytes already there",
                                    t.url, t.offset));
                return false;
            }
            mode = "ab";
            t.resumed = true;
        } else {
            // The server sends the whole content, so the bytes Setup counted for the old part no
            // longer apply, and "wb" truncates that part.
            t.offset = 0;
            t.received.store(0, std::memory_order_relaxed);
        }
        const std::string part = HttpClient::PartPath(t.options.downloadPath);
        t.file = std::fopen(part.c_str(), mode);
        if (!t.file) {
            Fail(t, fmt::format("cannot write '{}': {}", part, std::strerror(errno)));
            return false;
        }
        t.toFile = true;
    } else {
        t.offset = 0;
        t.received.store(0, std::memory_order_relaxed);
    }
    return true;
}

// Runs on the worker thread inside curl_multi_perform. A return value below n makes curl end the
// transfer with a write error, whose text Complete replaces with the reason given to Fail.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& t = *static_cast<HttpTransfer*>(user);
    const std::size_t n = size * count;
    if (!t.bodyChecked && !OpenBody(t))
        return 0;
    // One limit for a body in memory and a download: the file's bytes
    // count from its start, a resumed part included.
    const std::uint64_t had = t.toFile ? t.received.load(std::memory_order_relaxed) : t.body.size();
    // Checked before anything is stored, so neither the memory body nor the file ever grows past
    // maxBytes. With a limit of 1000 and 900 bytes there, a block of 200 is refused whole.
    if (had + n > t.options.maxBytes) {
        Fail(t, fmt::format("{}: the response is larger than {} bytes", t.url, t.options.maxBytes));
        return 0;
    }
    if (t.toFile) {
        if (std::fwrite(data, 1, n, t.file) != n) {
            Fail(t, fmt::format("cannot write '{}': {}", HttpClient::PartPath(t.options.downloadPath),
                                std::strerror(errno)));
            return 0;
        }
    } else {
        t.body.insert(t.body.end(), data, data + n);
    }
    t.received.fetch_add(n, std::memory_order_relaxed);
    return n;
}

// A non-zero return makes curl abort. This is one of two places where a cancel is noticed; the
// loop in Run is the other.
int OnProgress(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<HttpTransfer*>(user);
    if (t.cancel.load(std::memory_order_relaxed))
        return 1;
    if (total > 0) {
        const long code = ResponseCode(t);
        if (code >= 200 && code < 300) {
            // For a partial answer curl's total covers only the remainder: 300 bytes already there
            // and 700 to come give 1000. That matches how received counts, so the two can be
            // compared in Complete.
            const std::int64_t expected = (code == 206 ? std::int64_t(t.offset) : 0) + total;
            t.expected.store(expected, std::memory_order_relaxed);
            // Told ahead: no need to wait for the bytes past the limit.
            if (std::uint64_t(expected) > t.options.maxBytes) {
                Fail(t, fmt::format("{}: the response is larger than {} bytes", t.url, t.options.maxBytes));
                return 1;
            }
        }
    }
    return 0;
}

// Owns the multi handle and the thread that drives it. Apart from curl_multi_wakeup, which curl
// allows from other threads, the handle is used only by Run, or by the constructor and destructor
// while Run is not running. m_Mutex guards m_Incoming and m_Stop; m_Active needs no lock because
// only Run touches it.
class Worker {
public:
    static Worker& Instance()
    {
        static Worker worker;
        return worker;
    }

    void Submit(const std::shared_ptr<HttpTransfer>& transfer)
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Incoming.push_back(transfer);
            // The thread starts with the first transfer. Checking under the mutex keeps two
            // simultaneous first calls from both starting one.
            if (!m_Thread.joinable())
                m_Thread = std::thread([this] { Run(); });
        }
        // A wakeup sent while the worker is not polling is remembered by curl and ends its next
        // poll at once, so a transfer queued just before the poll does not wait for the time-out.
        curl_multi_wakeup(m_Multi);
    }

    // The order matters: Run must see m_Stop and finish each transfer it holds, which releases
    // their waiters, before the join returns. Only then is the multi handle unused and free to be
    // cleaned up, with curl's global state last.
    ~Worker()
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Stop = true;
        }
        curl_multi_wakeup(m_Multi);
        if (m_Thread.joinable())
            m_Thread.join();
        curl_multi_cleanup(m_Multi);
        curl_global_cleanup();
    }

private:
    Worker()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_Multi = curl_multi_init();
    }

    void Run()
    {
        for (;;) {
            std::vector<std::shared_ptr<HttpTransfer>> incoming;
            bool stop;
            {
                std::lock_guard lock(m_Mutex);
                stop = m_Stop;
                // Swapping the queue out keeps the lock short, so Submit is not held up while
                // transfers are set up or finished.
                incoming.swap(m_Incoming);
            }
            if (stop) {
                for (auto& t : incoming)
                    Finish(*t, "the engine is shutting down");
                for (auto& [easy, t] : m_Active) {
                    // A handle has to leave the multi handle before Finish cleans it up; the same
                    // order is kept for cancelled and completed transfers.
                    curl_multi_remove_handle(m_Multi, easy);
                    Finish(*t, "the engine is shutting down");
                }
                m_Active.clear();
                return;
            }
            for (auto& t : incoming) {
                // Lets FollowRedirect, which gets only a reference, obtain a shared pointer for
                // m_Active again.
                t->self = t;
                // When Setup fails it has already called Finish, so the transfer must not enter
                // m_Active.
                if (Setup(*t))
                    m_Active.emplace(static_cast<CURL*>(t->easy), t);
            }
            for (auto it = m_Active.begin(); it != m_Active.end();) {
                if (it->second->cancel.load(std::memory_order_relaxed)) {
                    curl_multi_remove_handle(m_Multi, it->first);
                    // A cancel goes straight to Finish and skips Complete, so the download's
                    // target file is not replaced.
                    Finish(*it->second, fmt::format("{}: aborted", it->second->url));
                    it = m_Active.erase(it);
                } else {
                    ++it;
                }
            }
            int running = 0;
            // The header, body and progress callbacks run inside this call, on this thread, which
            // is why they use the transfer's plain fields without a lock.
            curl_multi_perform(m_Multi, &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(m_Multi, &queued)) {
                if (msg->msg != CURLMSG_DONE)
                    continue;
                auto it = m_Active.find(msg->easy_handle);
                if (it == m_Active.end())
                    continue;
                // This copy keeps the transfer alive once its map entry is gone, and self.lock()
                // in FollowRedirect depends on such an owner.
                auto t = it->second;
                m_Active.erase(it);
                curl_multi_remove_handle(m_Multi, msg->easy_handle);
                if (!FollowRedirect(*t, msg->data.result))
                    Complete(*t, msg->data.result);
            }
            // Woken early by Submit; the time-out only bounds how late a
            // cancel is seen on an idle connection.
            curl_multi_poll(m_Multi, nullptr, 0, m_Active.empty() ? 1000 : 100, nullptr);
        }
    }

    // Builds the easy handle for one hop, the first or a redirected one, and adds it to the multi
    // handle. On false the transfer is already finished with an error, so callers only have to
    // drop it.
    bool Setup(HttpTransfer& t)
    {
        CURL* easy = curl_easy_init();
        if (!easy) {
            Finish(t, fmt::format("{}: cannot start a transfer", t.url));
            return false;
        }
        t.easy = easy;
        const WebRequestOptions& o = t.options;
        if (t.current.empty())
            t.current = t.url;
        curl_easy_setopt(easy, CURLOPT_URL, t.current.c_str());
        // Keeps curl from using signals for its time-outs, which is required in a program with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "kwclient");
        // A redirect never leaves the web: no file:// or other scheme.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Redirects are followed here, one hop at a time (FollowRedirect),
        // so that each hop is checked as the first URL was.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!t.caFile.empty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, t.caFile.c_str());
        // The options are in seconds and curl takes milliseconds: 2.5 becomes 2500. Zero or less
        // leaves curl's default in force.
        if (o.connectTimeout > 0)
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(o.connectTimeout * 1000));
        if (o.timeout > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(o.timeout * 1000));
        if (o.idleTimeout > 0) {
            // Ends a transfer that stays below lowSpeed bytes per second for the idle time. Curl
            // takes whole numbers here and treats 0 as off, so a speed of 0 becomes 1, and a time
            // of 0.4 seconds is rounded up to 1.
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, long(std::max<std::uint64_t>(1, std::min<std::uint64_t>(o.lowSpeed, LONG_MAX))));
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(std::max(1.0, std::ceil(o.idleTimeout))));
        }
        // Curl writes into this buffer for as long as the handle lives, so the transfer must
        // outlive its easy handle.
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorText);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
        // Curl leaves the progress callback uncalled unless this is turned off.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_slist* list = nullptr;
        for (const auto& [name, value] : o.headers)
            list = curl_slist_append(list, (name + ": " + value).c_str());
        // Curl copies each string into the list but does not copy the list itself, so it is kept
        // until the easy handle has been cleaned up.
        t.headerList = list;
        if (list)
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
        if (!o.downloadPath.empty()) {
            std::error_code ec;
            const std::filesystem::path target(o.downloadPath);
            // A failure to create the folder is not reported here; opening the part file in
            // OpenBody then fails and gives the reason.
            if (target.has_parent_path())
                std::filesystem::create_directories(target.parent_path(), ec);
            if (o.resume) {
                // A missing part sets ec, and an empty one has nothing to continue; both start
                // from byte 0. A part of 300 bytes asks for the range from 300 on, and received
                // starts at 300 so that progress covers the whole file.
                const auto size = std::filesystem::file_size(HttpClient::PartPath(o.downloadPath), ec);
                if (!ec && size > 0) {
                    t.offset = size;
                    t.received.store(size, std::memory_order_relaxed);
                    curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, curl_off_t(size));
                }
            }
        }
        if (curl_multi_add_handle(m_Multi, easy) != CURLM_OK) {
            Finish(t, fmt::format("{}: cannot start a transfer", t.url));
            return false;
        }
        return true;
    }

    // A 3xx answer with a Location while hops are left: the next hop, once
    // it passed the rule of the first URL. True when t was restarted (or
    // finished with the refusal).
    bool FollowRedirect(HttpTransfer& t, CURLcode result)
    {
        const long code = ResponseCode(t);
        // 304 means "not modified" and names no new place, so it is left to Complete as an
        // ordinary answer.
        if (result != CURLE_OK || !t.error.empty() || code < 300 || code > 399 || code == 304)
            return false;
        char* location = nullptr;
        curl_easy_getinfo(static_cast<CURL*>(t.easy), CURLINFO_REDIRECT_URL, &location);
        // With the hops used up, the 3xx itself becomes the answer: Complete reports it as an
        // error for a download and passes it on without one for a body in memory.
        if (!location || t.hops >= t.options.maxRedirects)
            return false;
        // Copied because the string belongs to the easy handle, which is cleaned up below before
        // the text is used again.
        const std::string next = location;
        if (!WebRequest::IsHttpUrl(next)) {
            Finish(t, fmt::format("{}: refused a redirect to {}: only http and https are followed", t.url, next));
            return true;
        }
        if (HttpClient::IsSecureUrl(t.url) && !HttpClient::IsSecureUrl(next)) {
            Finish(t, fmt::format("{}: refused a redirect to {}: from https or this machine, a redirect must stay "
                                  "on https or this machine",
                                  t.url, next));
            return true;
        }
        // Each hop gets a fresh easy handle, and everything the last answer left behind is reset.
        // No file can be open here, since a 3xx body goes to memory. Setup looks up the part's
        // size again, so a resume survives the redirect.
        curl_easy_cleanup(static_cast<CURL*>(t.easy));
        t.easy = nullptr;
        curl_slist_free_all(static_cast<curl_slist*>(t.headerList));
        t.headerList = nullptr;
        t.current = next;
        ++t.hops;
        t.headers.clear();
        t.body.clear();
        t.bodyChecked = t.toFile = t.resumed = false;
        t.offset = 0;
        t.received.store(0, std::memory_order_relaxed);
        t.expected.store(-1, std::memory_order_relaxed);
        t.errorText[0] = 0;
        if (Setup(t))
            m_Active.emplace(static_cast<CURL*>(t.easy), t.self.lock());
        return true;
    }

    // Decides the outcome of a transfer that curl has ended. The order counts: the file is closed
    // first, then the error is settled, then the length checked, and only a download without an
    // error is renamed to its target.
    void Complete(HttpTransfer& t, CURLcode result)
    {
        t.code = ResponseCode(t);
        const std::string& path = t.options.downloadPath;
        const std::string part = path.empty() ? std::string() : HttpClient::PartPath(path);
        // Buffered bytes may reach the disk only now, so a full disk can first show up in fclose.
        if (t.file && std::fclose(t.file) != 0)
            Fail(t, fmt::format("cannot write '{}': {}", part, std::strerror(errno)));
        t.file = nullptr;
        std::string error;
        if (result != CURLE_OK) {
            // The error buffer usually holds more detail than the general text for the code, but
            // curl may leave it empty.
            error = fmt::format("{}: {}", t.url, t.errorText[0] ? t.errorText : curl_easy_strerror(result));
        } else if (t.code >= 400) {
            error = fmt::format("{}: HTTP {}", t.url, t.code);
        } else if (t.code >= 300 && !path.empty()) {
            error = fmt::format("{}: HTTP {} (a redirect not followed)", t.url, t.code);
        } else if (!path.empty() && !t.bodyChecked) {
            // An empty body: the download is an empty file, unless a range
            // request was answered with nothing to add.
            if (t.code == 206 && t.offset > 0) {
                t.resumed = true;
            } else if (std::FILE* f = std::fopen(part.c_str(), "wb")) {
                std::fclose(f);
                t.received.store(0, std::memory_order_relaxed);
            } else {
                error = fmt::format("cannot write '{}': {}", part, std::strerror(errno));
            }
        }
        // The reason a callback gave (a full disk, an oversized answer)
        // says more than curl's "failed writing body".
        if (!t.error.empty())
            error = t.error;
        // Negative means the length was not announced, and then the check is skipped. A download
        // that expected 1000 bytes and holds 900 fails here and is not renamed.
        const std::int64_t expected = t.expected.load(std::memory_order_relaxed);
        if (error.empty() && !path.empty() && expected >= 0 &&
            t.received.load(std::memory_order_relaxed) != std::uint64_t(expected))
            error = fmt::format("{}: the body ended after {} of {} bytes", t.url,
                                t.received.load(std::memory_order_relaxed), expected);
        // Without a 2xx answer nothing is touched, so a part from an earlier attempt survives a
        // 503 or a failed connection.
        if (!path.empty() && t.code >= 200 && t.code < 300) {
            // Complete and checked, the file replaces what was there in one
            // step; a failure leaves that as it was, and the part only for a
            // download that can resume it.
            std::error_code ec;
            if (error.empty()) {
                std::filesystem::rename(part, path, ec);
                if (ec)
                    error = fmt::format("cannot write '{}': {}", path, ec.message());
            }
            // With resume on, a broken connection keeps the part for the next Setup to continue. A
            // failure reported through Fail, or a part over the limit, removes it, since
            // continuing from it would not help.
            if (!error.empty() && (!t.options.resume || t.received.load(std::memory_order_relaxed) > t.options.maxBytes ||
                                   !t.error.empty()))
                std::filesystem::remove(part, ec);
        }
        Finish(t, std::move(error));
    }

    // Also takes transfers that never reached Setup, as at shutdown: their null handle is skipped
    // and curl accepts a null list. The easy handle goes before the header list it refers to.
    void Finish(HttpTransfer& t, std::string error)
    {
        if (t.file)
            std::fclose(t.file);
        t.file = nullptr;
        if (t.easy)
            curl_easy_cleanup(static_cast<CURL*>(t.easy));
        t.easy = nullptr;
        curl_slist_free_all(static_cast<curl_slist*>(t.headerList));
        t.headerList = nullptr;
        t.error = std::move(error);
        {
            // Setting done under the waiter's mutex keeps the notification from falling between
            // Wait's test and its sleep. The release store comes last, so a thread that sees done
            // also sees the error, code, headers and body.
            std::lock_guard lock(t.waitMutex);
            t.done.store(true, std::memory_order_release);
        }
        t.waitDone.notify_all();
    }

    CURLM* m_Multi = nullptr;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::vector<std::shared_ptr<HttpTransfer>> m_Incoming;
    bool m_Stop = false;
    std::map<CURL*, std::shared_ptr<HttpTransfer>> m_Active;
};

} // namespace

bool HttpClient::IsSecureUrl(const std::string& url)
{
    CURLU* parsed = curl_url();
    bool secure = false;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            const std::string s = Lower(scheme), h = Lower(host);
            secure = s == "https" || (s == "http" && (h == "localhost" || h == "[::1]" || h.starts_with("127.")));
            if (s == "http" && h.starts_with("127.")) {
                // 127.0.0.0/8 written as a dotted address, not a name
                // starting with "127.".
                secure = std::all_of(h.begin(), h.end(), [](char c) { return c == '.' || std::isdigit((unsigned char)c); });
            }
        }
        // curl_url_get allocates the strings it returns; curl_free accepts the null left by a
        // failed call.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    return secure;
}

void HttpClient::Submit(const std::shared_ptr<HttpTransfer>& transfer) { Worker::Instance().Submit(transfer); }

// Blocks the calling thread until Finish has run. The condition is tested before sleeping, so a
// transfer that is already done returns at once.
void HttpClient::Wait(HttpTransfer& transfer)
{
    std::unique_lock lock(transfer.waitMutex);
    transfer.waitDone.wait(lock, [&] { return transfer.done.load(std::memory_order_acquire); });
}

} // namespace Engine::detail
