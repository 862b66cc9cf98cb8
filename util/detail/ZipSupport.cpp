/*
 * Does the libzip work shared by ZIP and ZIP2. For reading, a Reader opens the archive, names are
 * resolved into path segments, and entries are streamed below a root folder or into memory within
 * the limits of ZipLimits. For writing, entries are queued on the handle in a ZipArchive, and the
 * caller must end with Commit or Discard. Reading problems surface as ZipFailure, which names the
 * step, and writing problems as std::runtime_error.
 */
#include "util/detail/ZipSupport.h"

#include "util/SafeFile.h"
#include "util/Zip.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace KWFramework::ZipDetail {

namespace fs = std::filesystem;

namespace {

// Entry data is moved in pieces of this size, so extraction to disk needs the same small buffer
// however large an entry is.
constexpr std::size_t PIECE = 64 * 1024;

// Turns resolved segments back into a relative path: "a" and "b.txt" give "a/b.txt", and no
// segments give an empty text.
std::string SegmentsText(const std::vector<std::string>& segments)
{
    std::string text;
    for (auto& s : segments) {
        if (!text.empty())
            text += '/';
        text += s;
    }
    return text;
}

// A file beside the target, created exclusively so nothing else is touched.
class PartFile {
public:
    explicit PartFile(const fs::path& target)
    {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 16; ++attempt) {
            // The process id separates processes and the atomic counter separates threads. Staying
            // in the target's folder lets the final rename work within one filesystem.
            fs::path candidate = target;
            candidate += fmt::format(".kwpart{}-{}", ::getpid(), counter.fetch_add(1));
            int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_Fd = fd;
                m_Path = candidate;
                return;
            }
            // A name already taken just means trying the next number; any other error would recur,
            // so it is thrown at once.
            if (errno != EEXIST)
                throw std::runtime_error(
                    fmt::format("cannot create '{}': {}", candidate.string(), std::strerror(errno)));
        }
        throw std::runtime_error(fmt::format("cannot create a file beside '{}'", target.string()));
    }
    // Without a successful CommitTo the part file is deleted. The error code overload keeps remove
    // from throwing out of a destructor.
    ~PartFile()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
        if (!m_Path.empty()) {
            std::error_code ec;
            fs::remove(m_Path, ec);
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    void Write(const char* data, std::size_t size)
    {
        // write may accept fewer bytes than asked for or be interrupted by a signal, so it is
        // repeated until nothing is left.
        while (size > 0) {
            ssize_t n = ::write(m_Fd, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error(
                    fmt::format("cannot write '{}': {}", m_Path.string(), std::strerror(errno)));
            }
            data += n;
            size -= std::size_t(n);
        }
    }

    void CommitTo(const fs::path& target)
    {
        int fd = m_Fd;
        // Cleared before closing so that the destructor cannot close the same descriptor again if
        // the next step throws.
        m_Fd = -1;
        // The result matters because some filesystems report a failed write only on close. It has
        // to be known before the rename replaces the target.
        if (::close(fd) != 0)
            throw std::runtime_error(
                fmt::format("cannot write '{}': {}", m_Path.string(), std::strerror(errno)));
        fs::rename(m_Path, target);
        // Forgotten only after the rename succeeded; if rename throws, the destructor still
        // removes the part file.
        m_Path.clear();
    }

private:
    // -1 while no descriptor is owned.
    int m_Fd = -1;
    // Not empty exactly while there is a part file for the destructor to remove.
    fs::path m_Path;
};

// Owns one open entry and closes it on every way out. It throws plain runtime errors; ExtractAll
// and ReadFirstEntry wrap them in a ZipFailure that names the entry.
class EntryFile {
public:
    EntryFile(zip_t* archive, zip_uint64_t index) : m_File(zip_fopen_index(archive, index, 0))
    {
        if (!m_File)
            throw std::runtime_error(ArchiveError(archive));
    }
    ~EntryFile()
    {
        if (m_File)
            zip_fclose(m_File);
    }
    EntryFile(const EntryFile&) = delete;
    EntryFile& operator=(const EntryFile&) = delete;

    // Bytes read into `buffer`; 0 at the end. libzip checks the CRC when the
    // last byte has been read.
    std::size_t Read(char* buffer, std::size_t size)
    {
        zip_int64_t n = zip_fread(m_File, buffer, size);
        // Also reached on a checksum mismatch, so damaged data surfaces as an exception at the end
        // of the entry. The error is taken from the entry's own handle, not the archive's.
        if (n < 0)
            throw std::runtime_error(ErrorText(zip_file_get_error(m_File)));
        return std::size_t(n);
    }

private:
    zip_file_t* m_File;
};

} // namespace

void NormaliseFile(std::string& file, const std::string& separator)
{
    std::replace(file.begin(), file.end(), '\\', '/');
    // With "/" as separator the first pass is enough: "a\b/c" is already "a/b/c". The second pass
    // builds a new string because a separator may be longer than one character.
    if (separator != "/") {
        std::string out;
        for (char c : file)
            out += c == '/' ? separator : std::string(1, c);
        file = std::move(out);
    }
}

void NormaliseDirectory(std::string& dir, const std::string& separator)
{
    NormaliseFile(dir, separator);
    // "out" becomes "out/" and "out/" stays as it is, but an empty path becomes the bare
    // separator. Callers for whom empty means "no folder" must test before calling.
    if (dir.size() < separator.size() || dir.compare(dir.size() - separator.size(), separator.size(), separator) != 0)
        dir += separator;
}

std::string ErrorText(zip_error_t* error) { return zip_error_strerror(error); }

std::string ErrorText(int code)
{
    // zip_open reports only a number, so a temporary error object is made to get its text. The
    // text is copied before zip_error_fini, which releases what the object holds.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// The error belongs to the archive, so fetch the text before the handle is discarded.
std::string ArchiveError(zip_t* archive) { return ErrorText(zip_get_error(archive)); }

Reader::~Reader()
{
    // Closes the archive without writing anything back.
    if (m_Archive)
        zip_discard(m_Archive);
}

void Reader::OpenFile(const std::string& path)
{
    int code = 0;
    // ZIP_CHECKCONS makes libzip run stricter consistency checks and refuse an archive that fails
    // them here, before any entry is read.
    m_Archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_Archive)
        throw ZipFailure(fmt::format("cannot open archive '{}': {}", path, ErrorText(code)),
                         fmt::format("open archive '{}'", path));
}

// The bytes are neither copied nor taken over (the 0 argument), so the caller must keep them alive
// and unchanged for as long as the Reader exists.
void Reader::OpenMemory(std::span<const uint8_t> bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source)
        m_Archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!m_Archive) {
        std::string text = ErrorText(&error);
        // libzip takes ownership of the source only when opening succeeds, so after a failure it
        // has to be freed here.
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        throw ZipFailure(fmt::format("cannot read archive data ({} bytes): {}", bytes.size(), text),
                         "open archive from memory");
    }
    zip_error_fini(&error);
}

// Splits an entry name into resolved path parts. The name "a\b/../c.txt" pushes "a" and "b", drops
// "b" again and ends as "a", "c.txt". Names such as "." or "/" (under JoinedText) leave an empty
// list, meaning the target folder itself.
std::vector<std::string> EntrySegments(const std::string& name, NameRule rule)
{
    std::string text = name;
    for (char& c : text)
        if (c == '\\')
            c = '/';
    // Under JoinedText a leading slash is let through and its empty first segment dropped, so
    // "/x.txt", the form ZIP::compress gives a single file, lands at "x.txt".
    if (rule == NameRule::Standard && !text.empty() && text.front() == '/')
        throw ZipFailure(fmt::format("entry '{}' has an absolute name", name), "check entry names");
    std::vector<std::string> segments;
    std::size_t pos = 0;
    // After the last segment pos is one past the size, which ends the loop. A trailing slash costs
    // one more round with an empty segment, which is skipped.
    while (pos <= text.size()) {
        std::size_t slash = text.find('/', pos);
        if (slash == std::string::npos)
            slash = text.size();
        std::string segment = text.substr(pos, slash - pos);
        pos = slash + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            // Tested at each step, not on the final path, so "../target/x" is refused even if it
            // would lead back into the target folder.
            if (segments.empty())
                throw ZipFailure(fmt::format("entry '{}' would land outside the target folder", name),
                                 "check entry names");
            segments.pop_back();
            continue;
        }
        segments.push_back(std::move(segment));
    }
    return segments;
}

// Runs the resolver just for its exceptions and drops the result. It lets ZIP's extraction reject
// bad names before it clears a folder.
void CheckNames(zip_t* archive, NameRule rule)
{
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive, zip_uint64_t(i), 0);
        if (!raw)
            throw ZipFailure(ArchiveError(archive), fmt::format("read the name of entry {}", i));
        EntrySegments(raw, rule);
    }
}

void ExtractAll(zip_t* archive, const fs::path& root, const std::string& rootText, NameRule rule,
                std::string& lastTarget)
{
    zip_int64_t count = zip_get_num_entries(archive, 0);
    // Checked before memory is reserved by that count. A negative count is treated as 0, since the
    // cast would otherwise make it huge; a count equal to the limit still passes.
    if (std::uint64_t(std::max<zip_int64_t>(count, 0)) > ZipLimits::maxEntries)
        throw ZipFailure(fmt::format("the archive has {} entries, more than the limit of {}", count,
                                     ZipLimits::maxEntries),
                         "check entry names");
    struct Entry {
        std::string name;
        std::vector<std::string> segments;
        bool folder;
    };
    // All names are read and resolved before the first write, so a bad name in the last entry
    // fails the extraction while the disk is still untouched.
    std::vector<Entry> entries;
    entries.reserve(std::size_t(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(archive, zip_uint64_t(i), 0);
        if (!raw)
            throw ZipFailure(ArchiveError(archive), fmt::format("read the name of entry {}", i));
        std::string name = raw;
        // Folders are known only by their trailing slash, which the segments no longer show, so it
        // is noted here; either slash counts.
        bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
        entries.push_back({name, EntrySegments(name, rule), folder});
    }

    std::vector<char> buffer(PIECE);
    // Counts the bytes that really come out, over all entries together, not the sizes the archive
    // declares.
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const Entry& entry = entries[std::size_t(i)];
        // Set before work on the entry starts, so after an exception the caller still holds the
        // target that failed.
        lastTarget = rootText + entry.name;
        std::string step = fmt::format("extract entry {} '{}'", i, entry.name);
        try {
            const std::string relative = SegmentsText(entry.segments);
            // An entry that resolves to the root itself needs no work, as the caller has already
            // made that folder.
            if (entry.folder || entry.segments.empty()) {
                if (!relative.empty())
                    SafeFile::MakeFoldersBelow(root, relative);
                continue;
            }
            EntryFile in(archive, zip_uint64_t(i));
            // Written below root without following a link inside it, by
            // temporary name and rename, so a failing entry leaves any
            // earlier file of that name intact.
            SafeFile::WriteBelow(root, relative, [&](const std::function<void(const void*, std::size_t)>& write) {
                while (std::size_t n = in.Read(buffer.data(), buffer.size())) {
                    total += n;
                    // Tested before the piece is written, so the piece that passes the limit does
                    // not reach the disk. The exception leaves through WriteBelow.
                    if (total > ZipLimits::maxExtractedBytes)
                        throw std::runtime_error(fmt::format("the archive expands beyond the {}-byte limit",
                                                             ZipLimits::maxExtractedBytes));
                    write(buffer.data(), n);
                }
            });
        } catch (const ZipFailure&) {
            // Passed on unchanged; the handler below would replace its trace with this step.
            throw;
        } catch (const std::exception& e) {
            throw ZipFailure(e.what(), step);
        }
    }
}

bool ReadFirstEntry(zip_t* archive, std::vector<uint8_t>& out)
{
    // False means an archive without entries; failures to read are thrown.
    if (zip_get_num_entries(archive, 0) < 1)
        return false;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, 0, 0, &stat) != 0)
        throw ZipFailure(ArchiveError(archive), "stat entry 0");
    out.clear();
    // The declared size is only a hint: a forged header must not make us
    // allocate gigabytes before libzip finds the data short.
    if (stat.valid & ZIP_STAT_SIZE)
        out.reserve(std::size_t(std::min<zip_uint64_t>(stat.size, 64u << 20)));
    try {
        EntryFile in(archive, 0);
        char piece[PIECE];
        while (std::size_t n = in.Read(piece, sizeof piece)) {
            // Added up before inserting, so `out` does not grow past the limit, whatever size the
            // header declares.
            if (out.size() + n > ZipLimits::maxInMemoryBytes)
                throw std::runtime_error(
                    fmt::format("entry 0 expands beyond the {}-byte limit", ZipLimits::maxInMemoryBytes));
            out.insert(out.end(), piece, piece + n);
        }
    } catch (const std::exception& e) {
        throw ZipFailure(e.what(), "read entry 0");
    }
    return true;
}

void AddFileEntry(ZipArchive& archive, const fs::path& file, const std::string& name, bool stampNow)
{
    // Covers the whole file, from 0 to its end (-1). libzip reads the contents when the archive is
    // closed, so the file must still be there at Commit, and a read error may show up only then.
    zip_source_t* source = zip_source_file(archive.handle, file.c_str(), 0, -1);
    if (!source)
        throw std::runtime_error(
            fmt::format("cannot add '{}' to the archive: {}", file.string(), ArchiveError(archive.handle)));
    // An entry of the same name is replaced, which lets ZIP2 update archives. On success the
    // archive owns the source; on failure it still belongs to us and is freed.
    zip_int64_t index = zip_file_add(archive.handle, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        throw std::runtime_error(
            fmt::format("cannot add entry '{}': {}", name, ArchiveError(archive.handle)));
    }
    // Level 0 stores the bytes as they are; for 1 to 9 the number is handed to deflate as its
    // compression level.
    zip_int32_t method = archive.level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    zip_uint32_t flags = archive.level == 0 ? 0 : zip_uint32_t(archive.level);
    if (zip_set_file_compression(archive.handle, zip_uint64_t(index), method, flags) != 0)
        throw std::runtime_error(
            fmt::format("cannot set the compression of '{}': {}", name, ArchiveError(archive.handle)));
    if (stampNow && zip_file_set_mtime(archive.handle, zip_uint64_t(index), std::time(nullptr), 0) != 0)
        throw std::runtime_error(
            fmt::format("cannot date entry '{}': {}", name, ArchiveError(archive.handle)));
    ++archive.added;
}

// `name` must not be empty, since its last character is read; ZIP2::addFile skips the root folder
// for that reason.
void AddFolderEntry(ZipArchive& archive, const std::string& name)
{
    std::string folder = name.back() == '/' ? name : name + "/";
    // When an archive is updated the folder may be there from an earlier run; adding it again
    // would fail as a duplicate.
    if (zip_name_locate(archive.handle, folder.c_str(), 0) >= 0)
        return;
    if (zip_dir_add(archive.handle, folder.c_str(), ZIP_FL_ENC_GUESS) < 0)
        throw std::runtime_error(
            fmt::format("cannot add folder entry '{}': {}", folder, ArchiveError(archive.handle)));
    ++archive.added;
}

void Commit(ZipArchive& archive, const fs::path& path)
{
    zip_t* handle = archive.handle;
    // Taken out first, so that Discard in the caller's catch block finds nothing and the handle is
    // not released twice.
    archive.handle = nullptr;
    // libzip does not write an archive without entries, so the empty one is written by hand,
    // through a part file so that the destination is replaced in one step.
    if (zip_get_num_entries(handle, 0) == 0) {
        zip_discard(handle);
        // End of central directory with no entries: the whole of an empty zip.
        static const unsigned char EMPTY[22] = {0x50, 0x4B, 0x05, 0x06};
        PartFile out(path);
        out.Write(reinterpret_cast<const char*>(EMPTY), sizeof EMPTY);
        out.CommitTo(path);
        return;
    }
    if (zip_close(handle) != 0) {
        std::string text = ArchiveError(handle);
        // A failed zip_close leaves the handle open. Its error text is copied first, because
        // discarding frees it.
        zip_discard(handle);
        throw std::runtime_error(fmt::format("cannot write archive '{}': {}", path.string(), text));
    }
}

void Discard(ZipArchive& archive)
{
    if (archive.handle)
        zip_discard(archive.handle);
    // Cleared so that a second call does nothing.
    archive.handle = nullptr;
}

} // namespace KWFramework::ZipDetail
