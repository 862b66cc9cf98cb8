#pragma once
// Sequential reading of a file:// or jar:file:// URL (WebRequest.h tells
// their forms) a piece at a time, for files too large to hold whole: the
// packed data file that the boot unpacks. A zip entry is inflated as it is
// read, and its CRC checked when its end is reached. Not for the frame
// loop's thread: reads block (run them on the file worker, FileJob.h).
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace Engine {

class ContentStream {
public:
    // A file's small reads are served from a window of this many bytes read
    // at once; reads of at least this much go straight to the caller.
    static constexpr std::size_t WINDOW_BYTES = 4096;

    // Opens the URL; throws std::runtime_error with the texts a web request
    // fails with (a missing file or entry, an unreadable archive, a URL that
    // is malformed or of another kind).
    explicit ContentStream(const std::string& url);
    ~ContentStream();
    ContentStream(const ContentStream&) = delete;
    ContentStream& operator=(const ContentStream&) = delete;

    // The content's size in bytes.
    std::uint64_t Size() const { return m_Size; }
    // Bytes read or skipped so far.
    std::uint64_t Position() const { return m_Position; }
    std::uint64_t Remaining() const { return m_Size - m_Position; }
    // Skip seeks rather than reads.
    bool Seekable() const;
    // Reads up to size bytes; fewer only at the end. Throws
    // std::runtime_error for a read that fails (a damaged archive entry).
    std::size_t Read(void* out, std::size_t size);
    // Passes over size bytes (at most what remains): a seek in a file, a
    // read that is dropped in an archive entry. Returns the bytes passed.
    std::uint64_t Skip(std::uint64_t size);

private:
    struct Source;
    std::unique_ptr<Source> m_Source;
    std::string m_Url;
    std::uint64_t m_Size = 0;
    std::uint64_t m_Position = 0;
};

} // namespace Engine
