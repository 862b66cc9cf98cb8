/*
 * Opens a URL as one of two sources, a file descriptor or an entry inside a zip archive, and reads
 * either one forward only. The constructor picks the source and sets the size; Read, Skip and
 * Seekable then tell the two apart by whether an entry is open. An archive path that turns out to
 * be a folder is read as a plain file beneath it. m_Position is the one reading position: files
 * are read at it with pread, and it never passes m_Size.
 */
#include "engine/io/ContentStream.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Engine {

namespace {

constexpr std::string_view FILE_SCHEME = "file://";
constexpr std::string_view JAR_SCHEME = "jar:file://";
constexpr std::string_view JAR_SEPARATOR = "!/";

} // namespace

struct ContentStream::Source {
    int fd = -1;
    zip_t* archive = nullptr;
    zip_file_t* entry = nullptr;
    // A file is read at the stream's position (pread, no seeks), small reads
    // through this window: a reader of many small fields (the data file's
    // entry headers) costs one system call per window, not one per field.
    std::vector<char> window;
    // The window holds the file's bytes from windowStart up to windowStart + windowSize; a size of
    // zero means it holds nothing yet.
    std::uint64_t windowStart = 0;
    std::size_t windowSize = 0;

    ~Source()
    {
        // The entry reads through the archive, so it closes first. zip_discard drops the archive
        // without writing anything back.
        if (entry)
            zip_fclose(entry);
        if (archive)
            zip_discard(archive);
        if (fd >= 0)
            ::close(fd);
    }
};

// m_Source is built before the body runs, so if a step below throws, its destructor still closes
// whatever was opened.
ContentStream::ContentStream(const std::string& url) : m_Source(std::make_unique<Source>()), m_Url(url)
{
    std::string_view rest(url);
    const auto openFile = [&](const std::string& path, const std::string& missing) {
        // Opening a folder with O_RDONLY succeeds and only a read would fail, so folders are
        // turned away first, with a clearer text.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw std::runtime_error(fmt::format("cannot read '{}': it is a folder", path));
        m_Source->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // The size is taken from the open descriptor, so it belongs to the file that will be read
        // even if the path was replaced since stat.
        if (m_Source->fd < 0 || ::fstat(m_Source->fd, &st) != 0) {
            if (!missing.empty() && errno == ENOENT)
                throw std::runtime_error(missing);
            throw std::runtime_error(fmt::format("cannot read '{}': {}", path, std::strerror(errno)));
        }
        m_Size = std::uint64_t(st.st_size);
    };
    if (rest.starts_with(JAR_SCHEME)) {
        rest.remove_prefix(JAR_SCHEME.size());
        // With the scheme removed, "/a/b.apk!/assets/x" gives bang = 8: archive "/a/b.apk", entry
        // "assets/x". The first "!/" splits, and an empty archive or entry is refused.
        const std::size_t bang = rest.find(JAR_SEPARATOR);
        if (bang == std::string_view::npos || bang == 0 || bang + JAR_SEPARATOR.size() == rest.size())
            throw std::runtime_error(fmt::format("malformed URL '{}': expected jar:file://ARCHIVE!/PATH", url));
        const std::string archivePath(rest.substr(0, bang));
        const std::string entry(rest.substr(bang + JAR_SEPARATOR.size()));
        std::error_code ec;
        if (std::filesystem::is_directory(archivePath, ec)) {
            // An unpacked package: entry names stay inside the folder.
            const std::filesystem::path relative(entry);
            // A leading slash makes the entry absolute, and joining it would replace the folder; a
            // ".." part could climb out of it. Both end with the same text as a missing entry.
            bool inside = relative.is_relative();
            for (const auto& part : relative)
                inside = inside && part != "..";
            const std::string missing = fmt::format("no entry '{}' in package folder '{}'", entry, archivePath);
            if (!inside)
                throw std::runtime_error(missing);
            openFile((std::filesystem::path(archivePath) / relative).string(), missing);
            return;
        }
        int code = 0;
        m_Source->archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &code);
        if (!m_Source->archive) {
            zip_error_t error;
            zip_error_init_with_code(&error, code);
            const std::string text = zip_error_strerror(&error);
            zip_error_fini(&error);
            throw std::runtime_error(fmt::format("cannot open archive '{}': {}", archivePath, text));
        }
        const zip_int64_t index = zip_name_locate(m_Source->archive, entry.c_str(), 0);
        if (index < 0)
            throw std::runtime_error(fmt::format("no entry '{}' in archive '{}'", entry, archivePath));
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The inflated size must be known up front, because Read and Skip clamp to it.
        if (zip_stat_index(m_Source->archive, zip_uint64_t(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            !(m_Source->entry = zip_fopen_index(m_Source->archive, zip_uint64_t(index), 0)))
            throw std::runtime_error(fmt::format("cannot read entry '{}' of archive '{}': {}", entry, archivePath,
                                                 zip_strerror(m_Source->archive)));
        m_Size = stat.size;
        return;
    }
    if (rest.starts_with(FILE_SCHEME) && rest.size() > FILE_SCHEME.size()) {
        openFile(std::string(rest.substr(FILE_SCHEME.size())), {});
        return;
    }
    if (rest.starts_with(FILE_SCHEME))
        throw std::runtime_error(fmt::format("malformed URL '{}': no path", url));
    throw std::runtime_error(fmt::format("unsupported URL '{}': only file:// and jar:file:// are read as streams", url));
}

ContentStream::~ContentStream() = default;

bool ContentStream::Seekable() const { return m_Source->entry == nullptr; }

std::size_t ContentStream::Read(void* out, std::size_t size)
{
    size = std::size_t(std::min<std::uint64_t>(size, Remaining()));
    auto* at = static_cast<char*>(out);
    std::size_t done = 0;
    Source& source = *m_Source;
    while (done < size) {
        if (source.entry) {
            const zip_int64_t n = zip_fread(source.entry, at + done, size - done);
            if (n < 0)
                throw std::runtime_error(fmt::format("cannot read '{}': {}", m_Url,
                                                     zip_error_strerror(zip_file_get_error(source.entry))));
            if (n == 0)
                break;
            done += std::size_t(n);
            m_Position += std::uint64_t(n);
            continue;
        }
        // A read may straddle the window: at position 4090 with a window of 0 to 4096, a read of
        // 10 copies 6 bytes here, then the loop refills from 4096 and copies the other 4.
        if (m_Position >= source.windowStart && m_Position < source.windowStart + source.windowSize) {
            const std::size_t from = std::size_t(m_Position - source.windowStart);
            const std::size_t n = std::min(size - done, source.windowSize - from);
            std::memcpy(at + done, source.window.data() + from, n);
            done += n;
            m_Position += n;
            continue;
        }
        // Large reads go straight into the caller's memory; small ones fill
        // the window first.
        const bool direct = size - done >= WINDOW_BYTES;
        // Allocated at the first small read, so archive entries and purely large reads never pay
        // for it.
        if (!direct && source.window.empty())
            source.window.resize(WINDOW_BYTES);
        char* into = direct ? at + done : source.window.data();
        const std::size_t want = direct ? size - done : source.window.size();
        const ssize_t n = ::pread(source.fd, into, want, off_t(m_Position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(fmt::format("cannot read '{}': {}", m_Url, std::strerror(errno)));
        if (n == 0)
            break;
        if (direct) {
            done += std::size_t(n);
            m_Position += std::uint64_t(n);
        } else {
            // Only the window is filled here; done and m_Position move when the loop comes round
            // and copies from it.
            source.windowStart = m_Position;
            source.windowSize = std::size_t(n);
        }
    }
    // Remaining is zero from here on, so later calls return 0 bytes instead of trying again past
    // the end.
    if (done < size) // the file shrank while it was read
        m_Size = m_Position;
    return done;
}

std::uint64_t ContentStream::Skip(std::uint64_t size)
{
    size = std::min(size, Remaining());
    // A window that covers the new position stays usable, so short skips between small fields cost
    // no system call.
    if (!m_Source->entry) {
        m_Position += size; // the next read starts there
        return size;
    }
    // Inflated data can only be passed by inflating it, here at most 64 KiB at a time. A skip of 0
    // makes an empty buffer and never enters the loop.
    std::vector<char> dropped(std::size_t(std::min<std::uint64_t>(size, 64 * 1024)));
    std::uint64_t passed = 0;
    while (passed < size) {
        const std::size_t n = Read(dropped.data(), std::size_t(std::min<std::uint64_t>(size - passed, dropped.size())));
        if (n == 0)
            break;
        passed += n;
    }
    return passed;
}

} // namespace Engine
