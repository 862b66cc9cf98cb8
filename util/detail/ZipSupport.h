#pragma once
// Internals shared by ZIP2 and ZIP: libzip handles, entry-name checks and the
// extraction loop. Not for use outside util/.
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace KWFramework {

// The writer handed through the recursive compression steps.
struct ZipArchive {
    zip_t* handle = nullptr;
    int level = 6;
    // The archive being written; never added to itself.
    std::filesystem::path destination;
    std::uint64_t added = 0;
};

namespace ZipDetail {

// A failure inside an extraction, with the steps that led to it (the log's
// "StackTrace: " line).
class ZipFailure : public std::runtime_error {
public:
    ZipFailure(const std::string& message, std::string trace)
        : std::runtime_error(message), m_Trace(std::move(trace))
    {
    }
    const std::string& Trace() const { return m_Trace; }

private:
    std::string m_Trace;
};

// The path normalisation of both classes: "\\" to "/", "/" to `separator`;
// the folder form also ends with the separator.
void NormaliseFile(std::string& file, const std::string& separator);
void NormaliseDirectory(std::string& dir, const std::string& separator);

std::string ErrorText(zip_error_t* error);
std::string ErrorText(int code);
std::string ArchiveError(zip_t* archive);

// Owns an archive opened for reading.
class Reader {
public:
    Reader() = default;
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Throws ZipFailure when the data is not a readable archive.
    void OpenFile(const std::string& path);
    // The bytes must outlive the reader.
    void OpenMemory(std::span<const uint8_t> bytes);
    zip_t* Handle() const { return m_Archive; }

private:
    zip_t* m_Archive = nullptr;
};

enum class NameRule {
    // Zip-form names: a leading separator is an absolute name and refused.
    Standard,
    // ZIP joins the target folder and the name as texts, so its own leading
    // separator (single-file archives) stays inside the target folder.
    JoinedText,
};

// The entry's path segments relative to the target folder, with "." and ".."
// resolved and "\" read as a separator. Throws ZipFailure when the entry would
// land outside the target folder.
std::vector<std::string> EntrySegments(const std::string& name, NameRule rule);

// Throws ZipFailure when some entry would land outside the target folder.
void CheckNames(zip_t* archive, NameRule rule);

// Extracts every entry below `root`. Every name is checked before anything
// is written. Each file is written beside its target and renamed over it once
// complete, so a failing entry leaves any earlier file of that name intact.
// `lastTarget` follows the entry last started (root text + entry name).
void ExtractAll(zip_t* archive, const std::filesystem::path& root, const std::string& rootText,
                NameRule rule, std::string& lastTarget);

// The whole content of the first entry, or nothing when there is no entry.
bool ReadFirstEntry(zip_t* archive, std::vector<uint8_t>& out);

// Adds a file entry read from disk when the archive is closed.
void AddFileEntry(ZipArchive& archive, const std::filesystem::path& file, const std::string& name,
                  bool stampNow);
void AddFolderEntry(ZipArchive& archive, const std::string& name);
// Writes the archive; an archive without entries is written as the 22-byte
// end record alone (libzip would delete the file instead).
void Commit(ZipArchive& archive, const std::filesystem::path& path);
void Discard(ZipArchive& archive);

} // namespace ZipDetail
} // namespace KWFramework
