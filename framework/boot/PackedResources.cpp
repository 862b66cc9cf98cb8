/*
 * Unpacks the single packed file into the build folder in two passes. Scan walks the entries,
 * checks names and lengths and records where the contents begin; it is called until it returns
 * true. WriteNext then reads the file again from its start and writes a limited number of entries
 * per call, comparing each header with the scanned one. ReadEntry fetches one scanned entry
 * through a stream of its own. ReadBuildNumbers stands apart and takes two integers out of a JSON
 * text.
 */
#include "framework/boot/PackedResources.h"

#include "engine/core/Json.h"
#include "framework/boot/AppConst.h"
#include "util/SafeFile.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <unordered_set>

namespace KWFramework {

namespace {

// A member's value as the 32-bit integer its text form spells: 12 and "12"
// are both 12; 12.5, "x" or a missing member are errors.
int ReadNumber(const nlohmann::json& object, const char* member, const char* file)
{
    auto it = object.find(member);
    if (it == object.end())
        throw std::runtime_error(fmt::format("{}: missing \"{}\"", file, member));
    // dump() turns the number 12 into "12", so one parse serves both spellings. It has to consume
    // the whole text: "12.5" stops at the dot, 3000000000 is out of range, and both raise.
    const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw std::runtime_error(fmt::format("{}: \"{}\" is not a 32-bit integer: {}", file, member, text));
    return value;
}

nlohmann::json ParseObject(const std::string& text, const char* file)
{
    nlohmann::json json;
    try {
        json = Engine::ParseJson(text, Engine::SMALL_JSON);
    } catch (const Engine::JsonError& e) {
        throw std::runtime_error(fmt::format("{}: not a JSON object: {}", file, e.what()));
    }
    if (!json.is_object())
        throw std::runtime_error(fmt::format("{}: not a JSON object", file));
    return json;
}

// An entry name may only name a file below the build folder: no absolute
// names, no drive letters, no ".." steps. The packed file comes from the app
// package, but a damaged or tampered one must not write elsewhere.
bool IsSafeEntryName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        // Both kinds of slash split, so "a\..\b" is caught as well. In "dir/" the last part is
        // empty and ends where the name ends, so it is refused: it names no file.
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string_view part(name.data() + start, end - start);
        if (part == ".." || (part.empty() && end == name.size()))
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

PackedFileUnpacker::PackedFileUnpacker(std::string url, std::filesystem::path buildFolder)
    : m_Url(std::move(url)), m_BuildFolder(std::move(buildFolder))
{
}

PackedFileUnpacker::~PackedFileUnpacker() = default;

// Fills out completely or raises, so callers never handle a short read. The stream must be open;
// what only names the read in the message.
void PackedFileUnpacker::Take(void* out, std::size_t size, const char* what)
{
    const std::uint64_t remain = m_Stream->Remaining();
    if (remain < size || m_Stream->Read(out, size) != size)
        throw std::runtime_error(fmt::format("{}: ByteBuffer.{}: end of data ({} bytes needed, {} remain)",
                                             AppConst::FinalSingleFile, what, size, remain));
}

namespace {

// Lowest byte first, whatever the host's byte order: 2C 01 with n = 2 gives 44 + 256 = 300. n is
// at most 4.
std::uint32_t Little(const std::uint8_t* b, int n)
{
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= std::uint32_t(b[i]) << (8 * i);
    return v;
}

} // namespace

// Resumable: the stream, the count and the entries so far are members, so the next call goes on at
// the entry where this one stopped. The budget has to be above zero, or no entry is ever reached.
bool PackedFileUnpacker::Scan(std::uint64_t budget)
{
    const char* file = AppConst::FinalSingleFile;
    try {
        if (!m_Stream)
            m_Stream = std::make_unique<Engine::ContentStream>(m_Url);
    } catch (const std::exception& e) {
        throw std::runtime_error(fmt::format("{}: {}", file, e.what()));
    }
    const std::uint64_t start = m_Stream->Position();
    std::uint64_t skipped = 0;
    std::uint8_t b[4];
    if (m_Count < 0) {
        Take(b, 4, "ReadInt");
        const int count = std::int32_t(Little(b, 4));
        if (count < 0)
            throw std::runtime_error(fmt::format("{}: negative entry count {}", file, count));
        m_Count = count;
        // Each entry takes at least 6 bytes, which bounds what a forged count
        // can make us reserve.
        m_Entries.reserve(std::size_t(std::min<std::uint64_t>(std::uint64_t(count), m_Stream->Remaining() / 6)));
    }
    std::string name;
    std::uint64_t headers = 0;
    // Cost of this call: bytes passed, less contents jumped over by seeking, plus a fixed charge
    // per header. An entry with a 10-byte name and 1000 bytes of contents moves the position by
    // 1016; a seekable stream is charged 16 of them, any other all 1016.
    const auto used = [&] { return m_Stream->Position() - start - skipped + headers * ENTRY_SCAN_BYTES; };
    while (std::int64_t(m_Entries.size()) < m_Count) {
        // Tested between entries, so an entry is never split across calls and the last one may
        // overrun the budget.
        m_LastScan = used();
        if (m_LastScan >= budget)
            return false;
        ++headers;
        const std::size_t i = m_Entries.size();
        Take(b, 2, "ReadShort");
        name.resize(Little(b, 2));
        Take(name.data(), name.size(), "ReadString");
        std::string normal = name;
        // Repeats are looked for with the slashes unified, so "a\b" after "a/b" is refused. The
        // entry itself keeps the spelling in the file, which WriteNext compares again.
        std::replace(normal.begin(), normal.end(), '\\', '/');
        if (!IsSafeEntryName(name))
            throw std::runtime_error(fmt::format("{}: entry {} has a name outside the build folder: \"{}\"", file, i, name));
        if (!m_Names.insert(std::move(normal)).second)
            throw std::runtime_error(fmt::format("{}: entry {} repeats the name \"{}\"", file, i, name));
        Take(b, 4, "ReadInt");
        const int size = std::int32_t(Little(b, 4));
        if (size < 0)
            throw std::runtime_error(fmt::format("{}: ByteBuffer.ReadBytes: negative byte count {}", file, size));
        const std::uint64_t remain = m_Stream->Remaining();
        const std::uint64_t offset = m_Stream->Position();
        if (remain < std::uint64_t(size) || m_Stream->Skip(std::uint64_t(size)) != std::uint64_t(size))
            throw std::runtime_error(fmt::format("{}: ByteBuffer.ReadBytes: end of data ({} bytes needed, {} remain)",
                                                 file, size, remain));
        if (m_Stream->Seekable())
            skipped += std::uint64_t(size);
        m_Entries.push_back({name, std::uint64_t(size), offset});
    }
    m_LastScan = used();
    // A count that is too high has already run out of data in Take; one that is too low shows here
    // as leftover bytes.
    if (m_Stream->Remaining() != 0)
        throw std::runtime_error(fmt::format("{}: {} bytes after the last of its {} entries (the count is wrong)", file,
                                             m_Stream->Remaining(), m_Count));
    m_Stream.reset();
    return true;
}

std::uint64_t PackedFileUnpacker::BatchBytes(std::size_t first, std::size_t files) const
{
    std::uint64_t bytes = 0;
    // The 6 is the two-byte name length plus the four-byte size, so a 3-byte name with 100 bytes
    // of contents adds 109. A first past the end gives 0.
    for (std::size_t i = first; i < std::min(first + files, m_Entries.size()); ++i)
        bytes += 6 + m_Entries[i].name.size() + m_Entries[i].size;
    return bytes;
}

void PackedFileUnpacker::WriteNext(std::size_t files)
{
    const char* file = AppConst::FinalSingleFile;
    // The flag, not the stream, marks the start: the stream is closed after the last entry, and a
    // further call must not open the file again.
    if (!m_Writing) {
        // Read again from the start: the check above kept only the names and
        // the lengths.
        try {
            m_Stream = std::make_unique<Engine::ContentStream>(m_Url);
        } catch (const std::exception& e) {
            throw std::runtime_error(fmt::format("{}: {}", file, e.what()));
        }
        m_Writing = true;
        m_Chunk.resize(CHUNK_BYTES);
        std::uint8_t b[4];
        Take(b, 4, "ReadInt");
        if (std::int32_t(Little(b, 4)) != m_Count)
            throw std::runtime_error(fmt::format("{}: changed while it was unpacked", file));
    }
    std::string name;
    for (std::size_t n = 0; n < files && m_Written < m_Entries.size(); ++n, ++m_Written) {
        const Scanned& entry = m_Entries[m_Written];
        std::uint8_t b[4];
        Take(b, 2, "ReadShort");
        name.resize(Little(b, 2));
        Take(name.data(), name.size(), "ReadString");
        Take(b, 4, "ReadInt");
        // Only entries that Scan has checked may be written, so a header that differs from the
        // recorded one raises before its file is touched.
        if (name != entry.name || std::uint64_t(std::int32_t(Little(b, 4))) != entry.size)
            throw std::runtime_error(fmt::format("{}: changed while it was unpacked", file));
        SafeFile::WriteBelow(m_BuildFolder, entry.name, [&](const std::function<void(const void*, std::size_t)>& write) {
            // Contents pass through the one chunk buffer, so a large entry is not held in memory
            // whole. With a chunk of 100 bytes, 250 bytes would go out as 100, 100 and 50.
            std::uint64_t left = entry.size;
            while (left > 0) {
                const std::size_t piece = std::size_t(std::min<std::uint64_t>(left, m_Chunk.size()));
                Take(m_Chunk.data(), piece, "ReadBytes");
                write(m_Chunk.data(), piece);
                left -= piece;
            }
        });
    }
    if (m_Written == m_Entries.size()) {
        m_Stream.reset();
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<std::uint8_t>().swap(m_Chunk);
    }
}

std::optional<std::vector<std::uint8_t>> PackedFileUnpacker::ReadEntry(const std::string& name)
{
    // Matched by exact spelling, slashes included, among the entries scanned so far; an unknown
    // name gives nullopt, not an error.
    const auto entry = std::find_if(m_Entries.begin(), m_Entries.end(), [&](const Scanned& e) { return e.name == name; });
    if (entry == m_Entries.end())
        return std::nullopt;
    const char* file = AppConst::FinalSingleFile;
    std::unique_ptr<Engine::ContentStream> stream;
    try {
        stream = std::make_unique<Engine::ContentStream>(m_Url);
    } catch (const std::exception& e) {
        throw std::runtime_error(fmt::format("{}: {}", file, e.what()));
    }
    std::vector<std::uint8_t> bytes(std::size_t(entry->size));
    if (stream->Skip(entry->offset) != entry->offset || stream->Read(bytes.data(), bytes.size()) != bytes.size())
        throw std::runtime_error(fmt::format("{}: changed while it was read", file));
    return bytes;
}

BuildNumbers ReadBuildNumbers(const std::string& text, const char* file, const char* first, const char* second)
{
    const auto object = ParseObject(text, file);
    const int a = ReadNumber(object, first, file);
    const int b = ReadNumber(object, second, file);
    return {a, b};
}

} // namespace KWFramework
