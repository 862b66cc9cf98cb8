#pragma once
// Zip helpers on libzip. Archives are standard zip files; both classes read
// archives written by the usual zip tools and write archives those tools read.
//
// ZIP2 is the pair the client uses (Tools.Compress / Tools.Decompress): it
// adds a file or folder tree to an archive, updating an existing one, and
// extracts a whole archive. ZIP is the older set: it writes a new archive, and
// extracts from a file, from bytes or from a stream, or returns the first
// entry of an archive in memory.
//
// Extraction never writes outside the target folder: an entry whose path,
// with "." and ".." resolved, leaves it makes the extraction fail before any
// file is written, and a symbolic link already inside the folder is never
// followed (the entry that would pass through it fails). Extraction stops at
// the sizes of ZipLimits. Extraction failures are logged and reported as false (or
// nothing); compression failures are thrown to the caller.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace KWFramework {

struct ZipArchive;

// Limits on what an extraction may produce, whatever the archive claims: a
// small archive can expand a thousandfold (a "zip bomb"). Passing one makes
// the extraction fail with an error naming the entry. Settable for hosts
// with other needs, and for tests.
struct ZipLimits {
    // All entries of one extraction to disk together.
    static inline std::uint64_t maxExtractedBytes = std::uint64_t(2) << 30;
    // One entry read into memory.
    static inline std::uint64_t maxInMemoryBytes = std::uint64_t(256) << 20;
    static inline std::uint64_t maxEntries = 100000;
};

class ZIP2 {
public:
    static inline const std::string DirectorySeparatorChar = "/";

    // Every "\" becomes "/", then every "/" the platform separator.
    static void checkFileSeparatorChar(std::string& file);
    // The same, then the platform separator appended unless already last.
    static void checkDirectorSeparatorChar(std::string& dir);

    // Adds the file or folder tree `srcPath` to `destZipFile`, keeping the
    // entries of an existing archive (an entry of the same name is replaced).
    // Entries are named relative to the folder holding `srcPath` (a file) or
    // to `srcPath` itself (a folder); folders get entries ending in "/".
    // `level` 0 stores, 1 to 9 deflate at that level. Throws on a missing
    // source, an unreadable archive or an unwritable destination.
    static void compress(std::string srcPath, std::string destZipFile, int level);
    // Extracts every entry below `pathRoot`, making folders as needed and
    // replacing existing files. Logs "decompress error:" with the failure and
    // returns false on any failure.
    static bool decompress(std::string zipFileName, std::string pathRoot);
    // The recursive step of compress.
    static void addFile(ZipArchive& zipFile, const std::string& srcPath, const std::string& root);
};

class ZIP {
public:
    static inline const std::string DirectorySeparatorChar = "/";

    static void checkFileSeparatorChar(std::string& file);
    static void checkDirectorSeparatorChar(std::string& dir);

    // Writes a new archive `destZipFile` (replacing any file of that name)
    // holding the file or folder tree `srcPath`. A file is named with a
    // leading separator ("/x.txt"), files of a folder relative to it
    // ("sub/y.txt"); folders get no entries of their own. A path that is
    // neither logs "Can't file srcPath " and still writes an empty archive.
    static void compress(std::string srcPath, std::string destZipFile, int level);
    static void zipFolder(std::string resPath, ZipArchive& stream, const std::string& pathRoot);
    // `crc` receives the CRC-32 of the file's bytes.
    static void zipFile(const std::string& resPath, ZipArchive& stream, uint32_t& crc,
                        const std::string& pathRoot);

    // Extraction into `pathRoot`: each entry at `pathRoot` + its name. False
    // when the archive does not exist (or the data is absent); on a failure
    // logs "unZipFile: " TARGET " msg:" MESSAGE and "StackTrace: " TRACE and
    // returns false, keeping the entries extracted before it.
    static bool decompress(const std::string& zipFile, std::string pathRoot);
    static bool decompress(const std::vector<uint8_t>* zipFileData, std::string pathRoot);
    // With `clearRoot` an existing `pathRoot` is emptied first, but only once
    // the archive has been read and its names checked: an unreadable archive
    // leaves the folder as it was.
    static bool decompress(std::istream* zipFileStream, std::string pathRoot, bool clearRoot);
    // The uncompressed bytes of the first entry; nothing when the data is
    // absent, holds no entry or is not an archive.
    static std::optional<std::vector<uint8_t>> decompress(const std::vector<uint8_t>* zipFileData);
};

} // namespace KWFramework
