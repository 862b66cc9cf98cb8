/*
 * Fetches a URL's content by one of two routes that meet in Fetch. An HTTP request gets a transfer
 * in its constructor, while a file or archive read becomes an IoWorker job in OnStart. Whichever
 * of the worker, Wait or Update gets to Fetch first fills the result, exactly once. The result
 * stays hidden behind m_Shown until Wait returns or Update completes, and OnDone then runs the
 * completion callback. Archive reads share a small process-wide cache of open packages.
 */
#include "engine/io/WebRequest.h"

#include "engine/core/Log.h"
#include "engine/core/Settings.h"
#include "engine/core/Trace.h"
#include "engine/io/detail/HttpClient.h"
#include "engine/io/detail/IoWorker.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <string_view>

namespace Engine {

namespace {

constexpr std::string_view FILE_SCHEME = "file://";
constexpr std::string_view JAR_SCHEME = "jar:file://";
constexpr std::string_view JAR_SEPARATOR = "!/";

struct Fetched {
    std::vector<std::uint8_t> bytes;
    std::string error;
};

Fetched ReadFile(const std::string& path)
{
    Fetched result;
    std::error_code ec;
    // Tested first because on some platforms a folder opens as a stream and only fails at the
    // read, with a less helpful message.
    if (std::filesystem::is_directory(path, ec)) {
        result.error = fmt::format("cannot read '{}': it is a folder", path);
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = fmt::format("cannot read '{}': {}", path, std::strerror(errno));
        return result;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // An empty file skips the read and comes back as no bytes and no error, which counts as
    // success.
    if (size > 0) {
        result.bytes.resize(std::size_t(size));
        in.read(reinterpret_cast<char*>(result.bytes.data()), size);
    }
    // A short read, as when the file shrinks after its size was taken, is a failure. The bytes are
    // cleared so that a partial file is never passed on as a result.
    if (in.bad() || (size > 0 && in.gcount() != size)) {
        result.bytes.clear();
        result.error = fmt::format("cannot read '{}': read failed", path);
    }
    return result;
}

// An unpacked package: a folder laid out as the archive would be. Entry names
// stay inside it, as they cannot leave an archive either.
Fetched ReadFolderEntry(const std::string& folder, const std::string& entry)
{
    const std::filesystem::path relative(entry);
    // Whole path components are compared, so "a/../b" is refused even though it would end up
    // inside, while a name such as "a..b" is accepted.
    bool inside = !entry.empty() && relative.is_relative();
    for (const auto& part : relative)
        inside = inside && part != "..";
    if (!inside)
        return {{}, fmt::format("no entry '{}' in package folder '{}'", entry, folder)};
    Fetched result = ReadFile((std::filesystem::path(folder) / relative).string());
    // Only a missing entry gets the package wording; a folder or a failed read keeps the more
    // exact text from ReadFile.
    if (!result.error.empty() && !std::filesystem::exists(std::filesystem::path(folder) / relative))
        result.error = fmt::format("no entry '{}' in package folder '{}'", entry, folder);
    return result;
}

// A package opened once and kept, with its entries by name: libzip finds a
// name by walking every entry, and reopening reads the whole central
// directory again, so a read from a package of many entries would cost its
// size each time. The file's size and time are checked on every use; a
// package rewritten on disk is opened afresh.
struct OpenPackage {
    zip_t* archive = nullptr;
    // Maps an entry's name to its index in the archive, which is what the libzip calls below take.
    std::unordered_map<std::string, zip_uint64_t> entries;
    std::filesystem::file_time_type time;
    std::uintmax_t size = 0;
    std::mutex reading; // a zip_t reads one entry at a time

    // Runs when the last shared_ptr goes, so a package dropped from the cache stays open for a
    // reader still using it. zip_discard closes the archive without writing anything.
    ~OpenPackage()
    {
        if (archive)
            zip_discard(archive);
    }
};

constexpr std::size_t KEPT_PACKAGES = 8;

struct PackageCache {
    std::mutex lock;
    // Most recently used last.
    std::vector<std::pair<std::string, std::shared_ptr<OpenPackage>>> packages;
};

PackageCache& Packages()
{
    // Deliberately never freed: the file worker's thread is detached and may still be reading a
    // package while statics are destroyed at exit.
    static auto* cache = new PackageCache();
    return *cache;
}

std::shared_ptr<OpenPackage> OpenArchive(const std::string& archivePath, std::string& error)
{
    std::error_code ec;
    // Time and size are taken before the archive is opened. If the file is replaced in between,
    // the new content is stored under the old stamp, and the mismatch forces a fresh open at the
    // next use.
    const auto time = std::filesystem::last_write_time(archivePath, ec);
    const auto size = ec ? 0 : std::filesystem::file_size(archivePath, ec);
    auto& cache = Packages();
    {
        std::lock_guard guard(cache.lock);
        for (auto it = cache.packages.begin(); it != cache.packages.end(); ++it) {
            if (it->first != archivePath)
                continue;
            if (!ec && it->second->time == time && it->second->size == size) {
                // Moved out before the erase, which invalidates the iterator. Pushing it to the
                // back keeps the least recently used package at the front, where eviction takes
                // it.
                auto found = std::move(*it);
                cache.packages.erase(it);
                cache.packages.push_back(std::move(found));
                return cache.packages.back().second;
            }
            cache.packages.erase(it); // changed or gone: opened again below
            break;
        }
    }
    // The cache lock is not held while opening, so a slow open does not hold up users of other
    // packages. Two threads that miss together each open their own copy.
    int code = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t zerror;
        zip_error_init_with_code(&zerror, code);
        error = fmt::format("cannot open archive '{}': {}", archivePath, zip_error_strerror(&zerror));
        zip_error_fini(&zerror);
        return nullptr;
    }
    auto package = std::make_shared<OpenPackage>();
    package->archive = archive;
    package->time = time;
    package->size = size;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    package->entries.reserve(std::size_t(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i)
        if (const char* name = zip_get_name(archive, zip_uint64_t(i), 0))
            package->entries.emplace(name, zip_uint64_t(i)); // the first of a repeated name wins
    // Without a readable time and size there is nothing to compare later, so such a package serves
    // this call only and is not cached.
    if (!ec) {
        std::lock_guard guard(cache.lock);
        // With 8 packages kept, storing a ninth drops the front one, the least recently used.
        if (cache.packages.size() >= KEPT_PACKAGES)
            cache.packages.erase(cache.packages.begin());
        cache.packages.emplace_back(archivePath, package);
    }
    return package;
}

Fetched ReadArchiveEntry(const std::string& archivePath, const std::string& entry)
{
    std::error_code ec;
    if (std::filesystem::is_directory(archivePath, ec))
        return ReadFolderEntry(archivePath, entry);
    Fetched result;
    std::shared_ptr<OpenPackage> package = OpenArchive(archivePath, result.error);
    if (!package)
        return result;
    auto located = package->entries.find(entry);
    if (located == package->entries.end()) {
        result.error = fmt::format("no entry '{}' in archive '{}'", entry, archivePath);
        return result;
    }
    // Declared after package, so it is destroyed first: the mutex is unlocked before the last
    // reference can delete the object that contains it.
    std::lock_guard reading(package->reading);
    zip_t* archive = package->archive;
    const zip_uint64_t index = located->second;
    zip_stat_t stat;
    zip_stat_init(&stat);
    zip_file_t* file = nullptr;
    // The entry is opened only if the stat succeeded. In the failing branch no file handle exists,
    // so there is nothing to close.
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(file = zip_fopen_index(archive, index, 0))) {
        result.error = fmt::format("cannot read entry '{}' of archive '{}': {}", entry, archivePath,
                                   zip_strerror(archive));
    } else {
        // The size is only what the archive declares, so the reservation stops at 256 MiB. An
        // entry declared as 300 MiB reserves 256 and the vector grows for the rest.
        if (stat.valid & ZIP_STAT_SIZE)
            result.bytes.reserve(std::size_t(std::min<zip_uint64_t>(stat.size, 256u << 20)));
        char piece[64 * 1024];
        zip_int64_t n;
        while ((n = zip_fread(file, piece, sizeof piece)) > 0)
            result.bytes.insert(result.bytes.end(), piece, piece + n);
        // zip_fread gives 0 at the end and a negative value on failure. The error belongs to the
        // file handle, so its text must be formatted before zip_fclose.
        if (n < 0) {
            result.bytes.clear();
            result.error = fmt::format("cannot read entry '{}' of archive '{}': {}", entry, archivePath,
                                       zip_error_strerror(zip_file_get_error(file)));
        }
        zip_fclose(file);
    }
    return result;
}

// The parts of a jar:file:// URL, or false when it is malformed.
bool SplitJarUrl(std::string_view rest, std::string& archive, std::string& entry)
{
    rest.remove_prefix(JAR_SCHEME.size());
    std::size_t bang = rest.find(JAR_SEPARATOR);
    // Refuses a missing separator, an empty archive path and an empty entry name.
    if (bang == std::string_view::npos || bang == 0 || bang + JAR_SEPARATOR.size() == rest.size())
        return false;
    archive = std::string(rest.substr(0, bang));
    entry = std::string(rest.substr(bang + JAR_SEPARATOR.size()));
    return true;
}

// The uncompressed size of an entry, 0 when it cannot be told.
std::uint64_t ArchiveEntrySize(const std::string& archivePath, const std::string& entry)
{
    std::error_code ec;
    if (std::filesystem::is_directory(archivePath, ec)) {
        const auto size = std::filesystem::file_size(std::filesystem::path(archivePath) / entry, ec);
        return ec ? 0 : size;
    }
    std::string error;
    // A package opened here to learn a size normally stays cached, so the read that follows need
    // not open it again. The error text is dropped because that read reports the failure itself.
    std::shared_ptr<OpenPackage> package = OpenArchive(archivePath, error);
    if (!package)
        return 0;
    auto located = package->entries.find(entry);
    if (located == package->entries.end())
        return 0;
    std::lock_guard reading(package->reading);
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(package->archive, located->second, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return 0;
    return stat.size;
}

Fetched FetchUrl(const std::string& url)
{
    std::string_view rest(url);
    if (rest.starts_with(JAR_SCHEME)) {
        std::string archive, entry;
        if (!SplitJarUrl(rest, archive, entry))
            return {{}, fmt::format("malformed URL '{}': expected jar:file://ARCHIVE!/PATH", url)};
        return ReadArchiveEntry(archive, entry);
    }
    if (rest.starts_with(FILE_SCHEME)) {
        rest.remove_prefix(FILE_SCHEME.size());
        if (rest.empty())
            return {{}, fmt::format("malformed URL '{}': no path", url)};
        return ReadFile(std::string(rest));
    }
    return {{}, fmt::format("unsupported URL '{}': only file://, jar:file://, http:// and https:// are served", url)};
}

} // namespace

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) { return Get(std::move(url), {}); }

std::shared_ptr<WebRequest> WebRequest::Get(std::string url, WebRequestOptions options)
{
    // The object must be owned by a shared_ptr before Start, since OnStart calls shared_from_this.
    // That is why the constructor does not start the operation.
    auto request = std::make_shared<WebRequest>(std::move(url), std::move(options));
    request->Start();
    return request;
}

bool WebRequest::IsHttpUrl(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

WebRequest::WebRequest(std::string url, WebRequestOptions options) : m_Url(std::move(url)), m_Options(std::move(options))
{
    if (Trace::IsOn()) [[unlikely]]
        m_TraceStart = Trace::Now();
    // From here on a non-null m_Transfer is what marks a request as HTTP in the other methods.
    if (IsHttpUrl(m_Url))
        StartTransfer();
}

// Only raises a flag and does not wait for the transfer to stop, so dropping a request does not
// block its owner.
WebRequest::~WebRequest()
{
    // Nobody will look at the answer any more.
    if (m_Transfer)
        m_Transfer->cancel.store(true, std::memory_order_relaxed);
}

void WebRequest::StartTransfer()
{
    // The transfer gets its own copies of the URL and options, and is filled in completely before
    // Submit hands it to another thread.
    m_Transfer = std::make_shared<detail::HttpTransfer>();
    m_Transfer->url = m_Url;
    m_Transfer->options = m_Options;
    m_Transfer->caFile = Settings::Get("web.ca_file", "");
    detail::HttpClient::Submit(m_Transfer);
}

// Has no effect on file and archive requests, which have no transfer to cancel.
void WebRequest::Abort()
{
    if (m_Transfer)
        m_Transfer->cancel.store(true, std::memory_order_relaxed);
}

std::string WebRequest::GetResponseHeader(std::string_view name) const
{
    // The stored names are lower case, so the lookup is too. The cast matters because tolower is
    // undefined for negative char values. A missing header and an empty one both return an empty
    // string.
    std::string key(name);
    for (char& c : key)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    auto it = m_Headers.find(key);
    return it == m_Headers.end() ? std::string() : it->second;
}

std::uint64_t WebRequest::ReceivedBytes() const
{
    // HTTP reads a live counter while bytes arrive; a file or archive request stays at 0 until its
    // result is shown, then jumps to the full size.
    if (m_Transfer)
        return m_Transfer->received.load(std::memory_order_relaxed);
    return Bytes().size();
}

std::int64_t WebRequest::ExpectedBytes() const
{
    if (m_Transfer)
        return m_Transfer->expected.load(std::memory_order_relaxed);
    // The flag is tested before m_Bytes is touched, because the worker may still be filling the
    // vector.
    return m_Shown.load(std::memory_order_acquire) ? std::int64_t(m_Bytes.size()) : -1;
}

bool WebRequest::IsFetched() const { return m_Fetched.load(std::memory_order_acquire); }

void WebRequest::Fetch()
{
    // Callers arriving during a fetch block here until it finishes, and later ones return at once.
    // This is how Wait joins a read the worker has already begun.
    std::call_once(m_FetchOnce, [this] {
        Fetched result;
        if (m_Transfer) {
            detail::HttpTransfer& t = *m_Transfer;
            // The transfer's fields may be taken only after this wait; body, error and headers are
            // moved out, so m_Transfer no longer holds them.
            detail::HttpClient::Wait(t);
            result.bytes = std::move(t.body);
            result.error = std::move(t.error);
            m_Code = t.code;
            m_Headers = std::move(t.headers);
            m_Resumed = t.resumed;
        } else if (!m_Options.downloadPath.empty()) {
            result.error = fmt::format("'{}': only http:// and https:// requests download into a file", m_Url);
        } else if (std::string_view(m_Url).starts_with(FILE_SCHEME) && m_Url.size() > FILE_SCHEME.size()) {
            try {
                ReadFilePath(m_Url.substr(FILE_SCHEME.size()));
            } catch (const std::exception& e) {
                // A reader that throws may have stored part of the bytes already, so they are
                // removed before the error is kept.
                m_Bytes.clear();
                m_Error = e.what();
            }
        } else {
            result = FetchUrl(m_Url);
        }
        // ReadFilePath stores straight into the members and leaves result empty. Without this
        // test, a file of 5 bytes just read would be overwritten with nothing.
        if (!result.bytes.empty() || !result.error.empty()) {
            m_Bytes = std::move(result.bytes);
            m_Error = std::move(result.error);
        }
        // Skipped after a failed fetch, so an override sees only complete content. If it throws,
        // the request fails but m_Bytes is not cleared.
        if (m_Error.empty()) {
            try {
                OnReceived();
            } catch (const std::exception& e) {
                m_Error = e.what();
            }
        }
        // Stored last and with release, so a thread that sees true through IsFetched also sees the
        // finished result.
        m_Fetched.store(true, std::memory_order_release);
    });
}

void WebRequest::ReadFilePath(const std::string& path)
{
    Fetched result = ReadFile(path);
    // Overrides report failure by throwing, so the default does too; Fetch turns the exception
    // back into the error text.
    if (!result.error.empty())
        throw std::runtime_error(result.error);
    m_Bytes = std::move(result.bytes);
}

// An unknown size counts as 0, which Submit raises to its JOB_BYTES minimum, so the job is still
// scheduled and the fetch reports the actual error.
std::uint64_t WebRequest::FetchCost() const
{
    std::string_view rest(m_Url);
    if (rest.starts_with(JAR_SCHEME)) {
        std::string archive, entry;
        return SplitJarUrl(rest, archive, entry) ? ArchiveEntrySize(archive, entry) : 0;
    }
    if (rest.starts_with(FILE_SCHEME)) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(std::string(rest.substr(FILE_SCHEME.size())), ec);
        return ec ? 0 : size;
    }
    return 0;
}

void WebRequest::OnStart()
{
    // HTTP runs on its own worker; a file or archive read goes to the file
    // worker unless a Wait() already fetched it.
    if (m_Transfer || IsFetched())
        return;
    // The captured pointer keeps the request alive until the job has run, even if the caller drops
    // it. Request and job then own each other, a cycle that RunJob breaks by clearing the work.
    auto self = std::static_pointer_cast<WebRequest>(shared_from_this());
    m_Job = detail::IoWorker::Submit(FetchCost(), [self] { self->Fetch(); });
}

void WebRequest::Wait()
{
    Fetch();
    // Set here and in Update but not in Fetch, so a worker that finishes early does not reveal the
    // result ahead of its frame.
    m_Shown.store(true, std::memory_order_release);
}

const std::vector<std::uint8_t>& WebRequest::Bytes() const
{
    // A lasting empty vector, so the returned reference is valid before there is a result.
    static const std::vector<std::uint8_t> none;
    return m_Shown.load(std::memory_order_acquire) ? m_Bytes : none;
}

const std::string& WebRequest::Error() const
{
    static const std::string none;
    return m_Shown.load(std::memory_order_acquire) ? m_Error : none;
}

bool WebRequest::Update()
{
    if (m_Job) {
        // Ready is false before the job's due frame, and from that frame on it blocks until the
        // job has finished. That ties completion to the frame count and not to disk speed.
        if (!detail::IoWorker::Ready(*m_Job))
            return false;
        m_Job.reset();
    }
    if (m_Transfer) {
        const std::uint64_t received = m_Transfer->received.load(std::memory_order_relaxed);
        const std::int64_t expected = m_Transfer->expected.load(std::memory_order_relaxed);
        // Leaves out both an unknown length (-1) and a division by 0. With 512 of 2048 bytes the
        // progress is 0.25.
        if (expected > 0)
            SetProgress(float(std::min(1.0, double(received) / double(expected))));
        if (received != m_ReportedBytes) {
            // Recorded before the callback runs, so one that throws is not called again for the
            // same count.
            m_ReportedBytes = received;
            if (m_OnProgress) {
                try {
                    m_OnProgress(received, expected);
                } catch (const std::exception& e) {
                    Log::Errorf("WebRequest {}: progress callback: {}", m_Url, e.what());
                }
            }
        }
        // Keeps the frame loop from waiting inside Fetch for a transfer that is still running.
        if (!m_Transfer->done.load(std::memory_order_acquire))
            return false;
    }
    // For HTTP this usually moves the answer in; after a worker's read or an earlier Wait it does
    // nothing.
    Fetch();
    m_Shown.store(true, std::memory_order_release);
    return true;
}

void WebRequest::OnDone()
{
    if (Trace::IsOn()) [[unlikely]] {
        std::vector<std::pair<std::string, std::string>> args = {{"url", m_Url},
                                                                  {"bytes", std::to_string(ReceivedBytes())}};
        // A code of 0 means no HTTP status arrived, so the trace leaves it out.
        if (m_Code)
            args.emplace_back("code", std::to_string(m_Code));
        if (HasError())
            args.emplace_back("error", m_Error);
        Trace::Async(TraceName(), TraceCategory(), m_TraceStart, Trace::Now(), std::move(args));
    }
    // Handed over first: a callback that starts a new request for the same
    // script must not find itself still installed.
    auto complete = std::move(m_OnComplete);
    // A moved-from std::function has no guaranteed state, so it is emptied explicitly. Dropping
    // both callbacks also releases what they captured, which may include this request.
    m_OnComplete = nullptr;
    m_OnProgress = nullptr;
    if (complete) {
        try {
            complete();
        } catch (const std::exception& e) {
            Log::Errorf("WebRequest {}: completion callback: {}", m_Url, e.what());
        }
    }
}

} // namespace Engine
