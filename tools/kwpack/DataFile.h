#pragma once
// The packed resource file "data.kestrowin": every file of a build folder,
// read back by the client's first-run extraction. Layout (little-endian, no
// header or padding): int32 count, then per file a uint16 name length, the
// UTF-8 name relative to the folder with "/" between folders, an int32 data
// length and the data.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KWPack {

struct DataFileEntry {
    std::string name;
    std::filesystem::path source;
};

// The files below folder, sorted by name so the same folder always packs to
// the same bytes.
std::vector<DataFileEntry> ListBuildFolder(const std::filesystem::path& folder);

// Writes the entries to out; returns the bytes written. Names longer than
// 65535 bytes and files of 2 GiB or more cannot be described by the format
// and are refused.
std::uint64_t WriteDataFile(const std::vector<DataFileEntry>& entries, const std::filesystem::path& out);

struct PackedEntry {
    std::string name;
    std::vector<std::uint8_t> data;
};

// The entries of a data file's bytes, in file order. Throws on bytes that
// end before their entries do, a negative count or length, and names that are
// empty, absolute or climb out of the build folder.
std::vector<PackedEntry> ReadDataFile(const std::vector<std::uint8_t>& bytes);

} // namespace KWPack
