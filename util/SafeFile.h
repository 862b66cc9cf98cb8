#pragma once
// Writing files the client keeps for itself, and files unpacked from outside
// input, without ever leaving the folder meant or leaving a file cut short.
//
// - A file is written under a temporary name beside its target and renamed
//   over it once complete and flushed: an interrupted write leaves the old
//   file (or none), never a part.
// - Below a given root folder no step of the path may be a symbolic link: a
//   link planted inside the folder (by an earlier package, or by anything
//   else that writes there) could otherwise send a write anywhere. The root
//   itself may be a link. Folders on the way are made as needed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace KWFramework::SafeFile {

// A relative path refused as a target below a root: absolute, a drive
// letter, a ".." step, an empty name, or a symbolic link on the way.
class PathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The steps of a relative path ("a/b\\c" -> a, b, c), "." and empty steps
// dropped. Throws PathError for an absolute path, a drive letter, a ".." step
// or nothing left.
std::vector<std::string> Steps(std::string_view relative);

// Feeds the bytes of a file being written, piece by piece.
using Producer = std::function<void(const std::function<void(const void*, std::size_t)>& write)>;

// Writes root/relative by temporary name and rename. Throws PathError as
// above, std::runtime_error on a write failure.
void WriteBelow(const std::filesystem::path& root, std::string_view relative, std::span<const std::uint8_t> bytes);
void WriteBelow(const std::filesystem::path& root, std::string_view relative, const Producer& produce);
// Makes root/relative as a folder (no step a link).
void MakeFoldersBelow(const std::filesystem::path& root, std::string_view relative);

// Replaces path as a whole by temporary name and rename, flushed to the disk
// before the rename. The folder must exist.
void WriteAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace KWFramework::SafeFile
