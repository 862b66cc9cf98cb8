/*
 * Writes files so that a reader finds either the old content or the whole new one, and refuses
 * relative paths that step out of a given root. Steps splits and checks a path, OpenFolder walks
 * it one folder at a time on open descriptors, and WriteIn fills a temporary file there and
 * renames it over the target. WriteBelow runs through all three, MakeFoldersBelow stops after the
 * folders, and WriteAtomically opens the parent folder itself and asks for a flush. Failures come
 * out as exceptions.
 */
#include "util/SafeFile.h"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KWFramework::SafeFile {

namespace fs = std::filesystem;

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : m_Fd(fd) {}
    ~Fd()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    Fd(Fd&& other) noexcept : m_Fd(other.m_Fd) { other.m_Fd = -1; }
    // Swapping leaves the former descriptor in other, whose destructor closes it.
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_Fd, other.m_Fd);
        return *this;
    }
    int Get() const { return m_Fd; }
    int Release()
    {
        int fd = m_Fd;
        m_Fd = -1;
        return fd;
    }

private:
    int m_Fd;
};

[[noreturn]] void Failed(const std::string& what, const std::string& path)
{
    throw std::runtime_error(fmt::format("cannot {} '{}': {}", what, path, std::strerror(errno)));
}

// The folder root/steps[0..count), opened step by step without following a
// link, made where missing.
Fd OpenFolder(const fs::path& root, const std::vector<std::string>& steps, std::size_t count)
{
    std::error_code ec;
    // The error isn't looked at: if root can't be made, the open below fails and reports it. Links
    // in root itself are followed, unlike those in the steps.
    fs::create_directories(root, ec);
    Fd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        Failed("open the folder", root.string());
    std::string shown = root.string();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& step = steps[i];
        shown += "/" + step;
        // Opening relative to the held descriptor, not by full path, keeps the walk in the folders
        // already opened even if one above is renamed meanwhile.
        Fd next(::openat(folder.Get(), step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Get() < 0 && errno == ENOENT) {
            // EEXIST means something else made the entry in between; the second open then decides
            // whether it is a usable folder.
            if (::mkdirat(folder.Get(), step.c_str(), 0777) != 0 && errno != EEXIST)
                Failed("make the folder", shown);
            next = Fd(::openat(folder.Get(), step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (next.Get() < 0) {
            struct stat st {};
            if (::fstatat(folder.Get(), step.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                throw PathError(fmt::format("'{}' is a symbolic link; nothing is written through it", shown));
            Failed("open the folder", shown);
        }
        folder = std::move(next);
    }
    return folder;
}

// Writes name inside folder by temporary name and rename; flushed to the disk
// first when asked (records, not every unpacked file). The rename
// replaces a link of that name itself, never what it points at.
void WriteIn(int folder, const std::string& name, const std::string& shown, const Producer& produce, bool flush)
{
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    Fd out;
    // O_EXCL refuses a name that exists, such as a leftover from an earlier process with the same
    // id; each try takes a new counter value, and after 16 it gives up.
    for (int attempt = 0; attempt < 16 && out.Get() < 0; ++attempt) {
        temporary = fmt::format(".{}.kwpart{}-{}", name, ::getpid(), counter.fetch_add(1));
        out = Fd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (out.Get() < 0 && errno != EEXIST)
            Failed("create a file beside", shown);
    }
    if (out.Get() < 0)
        throw std::runtime_error(fmt::format("cannot create a file beside '{}'", shown));
    try {
        produce([&](const void* data, std::size_t size) {
            auto* bytes = static_cast<const char*>(data);
            while (size > 0) {
                ssize_t n = ::write(out.Get(), bytes, size);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    Failed("write", shown);
                }
                bytes += n;
                size -= std::size_t(n);
            }
        });
        if (flush && ::fsync(out.Get()) != 0 && errno != EINVAL)
            Failed("write", shown);
        // Release comes first so that Fd can't close the same number again, and the result is
        // checked because some write errors show only at close. The rename waits for this, so a
        // failure here leaves the target untouched.
        if (::close(out.Release()) != 0)
            Failed("write", shown);
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
            Failed("replace", shown);
    } catch (...) {
        ::unlinkat(folder, temporary.c_str(), 0);
        throw;
    }
}

// Holds the span, not the bytes: they must outlive the producer, which both callers ensure by
// using it within their own call.
Producer FromBytes(std::span<const std::uint8_t> bytes)
{
    return [bytes](const std::function<void(const void*, std::size_t)>& write) {
        if (!bytes.empty())
            write(bytes.data(), bytes.size());
    };
}

} // namespace

// Both kinds of slash separate steps, and empty or "." steps are dropped: "a/./b//c" gives a, b,
// c. The returned list is never empty.
std::vector<std::string> Steps(std::string_view relative)
{
    if (relative.empty() || relative.front() == '/' || relative.front() == '\\' ||
        (relative.size() >= 2 && relative[1] == ':'))
        throw PathError(fmt::format("'{}' is not a relative path", relative));
    std::vector<std::string> steps;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = relative.size();
        std::string step(relative.substr(start, end - start));
        start = end + 1;
        if (step.empty() || step == ".")
            continue;
        if (step == "..")
            throw PathError(fmt::format("'{}' has a \"..\" step", relative));
        steps.push_back(std::move(step));
    }
    if (steps.empty())
        throw PathError(fmt::format("'{}' names no file", relative));
    return steps;
}

void WriteBelow(const fs::path& root, std::string_view relative, const Producer& produce)
{
    const auto steps = Steps(relative);
    // The last step is the file, those before it are folders: "ui/a.png" opens root/ui, and a lone
    // name opens just root. size() - 1 can't wrap, as Steps throws when nothing is left.
    Fd folder = OpenFolder(root, steps, steps.size() - 1);
    WriteIn(folder.Get(), steps.back(), (root / std::string(relative)).string(), produce, false);
}

void WriteBelow(const fs::path& root, std::string_view relative, std::span<const std::uint8_t> bytes)
{
    WriteBelow(root, relative, FromBytes(bytes));
}

void MakeFoldersBelow(const fs::path& root, std::string_view relative)
{
    const auto steps = Steps(relative);
    OpenFolder(root, steps, steps.size());
}

void WriteAtomically(const fs::path& path, std::span<const std::uint8_t> bytes)
{
    // Made absolute so that a bare file name has a parent folder to open. Unlike WriteBelow this
    // makes no folders and follows links on the way to the parent.
    const fs::path absolute = fs::absolute(path);
    const fs::path folder = absolute.parent_path();
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0)
        Failed("open the folder", folder.string());
    WriteIn(dir.Get(), absolute.filename().string(), absolute.string(), FromBytes(bytes), true);
}

} // namespace KWFramework::SafeFile
