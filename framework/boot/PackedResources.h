#pragma once
// The readers of the app's packed content that the boot uses: the data file
// "data.kestrowin" and the build numbers of "patch_info.json" and the patch
// record "patch_info.r" (docs/formats.md). Their input is outside input:
// each is checked whole and a fault is a std::runtime_error naming the file.
#include "engine/io/ContentStream.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_set>
#include <string>
#include <vector>

namespace KWFramework {

// The data file unpacked as a stream, in steps that each run on the file
// worker, never holding the file (or an entry) whole: first the whole file
// is checked, reading only the entries' names and lengths where the file can
// seek (Scan, called until it returns true): a count that is negative or
// differs from the entries there, an entry cut short, a name outside the
// build folder or given twice is an error, and nothing of such a file is
// written; then the entries are written, a batch at a time in file order, each
// through a bounded buffer to a temporary file renamed over its target once
// complete, no step below the build folder a link (SafeFile::WriteBelow).
// A file that changes between the check and the writing is an error. Faults
// are std::runtime_errors naming the file, with the texts of the framework
// byte buffer's reads ("ByteBuffer.ReadBytes: end of data ..."), whose
// fields the file's are. Each step runs on one thread at a time, in order.
class PackedFileUnpacker {
public:
    static constexpr std::size_t CHUNK_BYTES = 1u << 20;
    // What checking one entry costs of a Scan's budget besides the bytes it
    // reads: its header is a read of its own (a window of the file), so a
    // file of many entries is checked over several steps, not in one long
    // one.
    static constexpr std::uint64_t ENTRY_SCAN_BYTES = Engine::ContentStream::WINDOW_BYTES;

    PackedFileUnpacker(std::string url, std::filesystem::path buildFolder);
    ~PackedFileUnpacker();

    // Checks on, reading about budget bytes at most (passing over entry data
    // costs nothing where the file can seek, each entry's header costs
    // ENTRY_SCAN_BYTES); true once the whole file is.
    bool Scan(std::uint64_t budget);
    // What the last Scan read.
    std::uint64_t LastScanBytes() const { return m_LastScan; }
    // Only after Scan returned true, like the rest.
    std::size_t Count() const { return m_Entries.size(); }
    // The bytes that writing entries [first, first + files) moves.
    std::uint64_t BatchBytes(std::size_t first, std::size_t files) const;
    // Writes the next files entries (fewer at the end).
    void WriteNext(std::size_t files);
    // The data of the entry of that name, read from the file again on its
    // own; nothing when the file has no such entry.
    std::optional<std::vector<std::uint8_t>> ReadEntry(const std::string& name);

private:
    struct Scanned {
        std::string name;
        std::uint64_t size;
        std::uint64_t offset; // of the data, from the start of the file
    };
    void Take(void* out, std::size_t size, const char* what);
    std::string m_Url;
    std::filesystem::path m_BuildFolder;
    std::unique_ptr<Engine::ContentStream> m_Stream;
    std::vector<Scanned> m_Entries;
    std::unordered_set<std::string> m_Names;
    std::int64_t m_Count = -1;
    std::size_t m_Written = 0;
    std::uint64_t m_LastScan = 0;
    bool m_Writing = false;
    std::vector<std::uint8_t> m_Chunk;
};

struct BuildNumbers {
    int first;
    int second;
};

// A JSON object with two members read through their text forms as 32-bit
// integers (12 and "12" are both 12); within 1 MiB and 32 levels of nesting.
BuildNumbers ReadBuildNumbers(const std::string& text, const char* file, const char* first, const char* second);

} // namespace KWFramework
