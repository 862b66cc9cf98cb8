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
        if (item.is_regular_file())
            entries.push_back({fs::relative(item.path(), folder).generic_string(), item.path()});
    }
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.name < b.name; });
    return entries;
}

namespace {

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
        if (!in.read(buffer.data(), std::streamsize(size)))
            throw std::runtime_error("cannot read '" + entry.source.string() + "'");
        file.write(buffer.data(), std::streamsize(size));
    }
    file.close();
    if (!file)
        throw std::runtime_error("cannot write '" + temp.string() + "'");
    const auto written = fs::file_size(temp);
    fs::rename(temp, out);
    return written;
}

} // namespace KWPack
