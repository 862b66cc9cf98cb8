/*
 * Converts between a folder of files and a single packed file, in both directions. ListBuildFolder
 * supplies names and source paths, WriteDataFile streams them out one entry at a time, and
 * ReadDataFile walks the same layout in memory with one moving position. Writer and reader must
 * agree on field widths and byte order, so a change to one needs the same change in the other. The
 * limits the writer enforces are those of the signed 32-bit and unsigned 16-bit fields the reader
 * expects.
 */
#include "tools/kwpack/DataFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace KWPack {

namespace fs = std::filesystem;

std::vector<DataFileEntry> ListBuildFolder(const fs::path& folder)
{
    if (!fs::is_directory(folder))
        throw std::runtime_error("'" + folder.string() + "' is not a folder");
    std::vector<DataFileEntry> entries;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        // Folders get no entry of their own, so an empty folder leaves no trace in the list.
        if (item.is_regular_file())
            entries.push_back({fs::relative(item.path(), folder).generic_string(), item.path()});
    }
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    return entries;
}

namespace {

// Writes the low bytes of value, lowest first, whatever the machine's own byte order: 0x1234 in 2
// bytes goes out as 34 12. The buffer limits bytes to 8, and higher bits are dropped, so callers
// check the range first.
void PutLittle(std::ofstream& out, std::uint64_t value, int bytes)
{
    char buf[8];
    for (int i = 0; i < bytes; ++i)
        buf[i] = char((value >> (8 * i)) & 0xff);
    out.write(buf, bytes);
}

} // namespace

std::uint64_t WriteDataFile(const std::vector<DataFileEntry>& entries, const fs::path& out)
{
    if (entries.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        throw std::runtime_error("too many files for one data file");
    if (out.has_parent_path())
        fs::create_directories(out.parent_path());
    // Written beside the target and renamed at the end, so a failed pack
    // never leaves a half-written data file under the real name.
    const fs::path temp = out.string() + ".part";
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot write '" + temp.string() + "'");
    PutLittle(file, entries.size(), 4);
    std::vector<char> buffer;
    for (const auto& entry : entries) {
        if (entry.name.size() > 0xFFFF)
            throw std::runtime_error("file name longer than 65535 bytes: " + entry.name.substr(0, 80) + "...");
        const auto size = fs::file_size(entry.source);
        if (size > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
            throw std::runtime_error("file of 2 GiB or more: " + entry.name);
        PutLittle(file, entry.name.size(), 2);
        file.write(entry.name.data(), std::streamsize(entry.name.size()));
        PutLittle(file, size, 4);
        std::ifstream in(entry.source, std::ios::binary);
        buffer.resize(std::size_t(size));
        // Exactly the measured size must arrive, because the length is already written. A file
        // that cannot be opened or has shrunk since then fails here; an empty one reads zero bytes
        // and passes.
        if (!in.read(buffer.data(), std::streamsize(size)))
            throw std::runtime_error("cannot read '" + entry.source.string() + "'");
        file.write(buffer.data(), std::streamsize(size));
    }
    // Closing flushes the stream, so a late write error such as a full disk shows in the test
    // below, before the rename replaces the real file.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write '" + temp.string() + "'");
    const auto written = fs::file_size(temp);
    fs::rename(temp, out);
    return written;
}

std::vector<PackedEntry> ReadDataFile(const std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    auto take = [&](std::size_t n) {
        // Compares with what is left instead of adding n to the position, so a huge n cannot wrap
        // around. The position never passes the end, which keeps the subtraction from going below
        // zero.
        if (bytes.size() - at < n)
            throw std::runtime_error("the data file ends inside an entry");
        const std::uint8_t* p = bytes.data() + at;
        at += n;
        return p;
    };
    auto little = [&](int n) {
        const std::uint8_t* p = take(std::size_t(n));
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= std::uint32_t(p[i]) << (8 * i);
        return v;
    };
    // The field is signed, so the bytes ff ff ff ff become -1 and are refused below.
    const std::int32_t count = std::int32_t(little(4));
    if (count < 0)
        throw std::runtime_error("the data file has a negative entry count");
    std::vector<PackedEntry> entries;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t nameLength = little(2);
        const std::uint8_t* name = take(nameLength);
        PackedEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(name), nameLength);
        const fs::path relative(entry.name);
        // Every part of the path is tested, not just the first: "ui/../../x" is refused, and so is
        // the harmless "ui/../x".
        bool inside = !entry.name.empty() && relative.is_relative();
        for (const auto& part : relative)
            inside = inside && part != "..";
        if (!inside)
            throw std::runtime_error("the data file holds an entry outside the build folder: '" + entry.name + "'");
        const std::int32_t length = std::int32_t(little(4));
        if (length < 0)
            throw std::runtime_error("the data file has a negative length for '" + entry.name + "'");
        const std::uint8_t* data = take(std::size_t(length));
        entry.data.assign(data, data + length);
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace KWPack
