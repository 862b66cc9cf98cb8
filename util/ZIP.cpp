/*
 * Writes a file or folder tree to a new zip archive and extracts archives from a file, from bytes
 * or from a stream. Compression opens the archive, queues entries through zipFolder and zipFile,
 * then commits, or discards everything on an exception. The three extractions to disk differ in
 * how they open the archive and share Extract, which orders the checks, the optional clearing and
 * the writing, and turns exceptions into log lines and false. A fourth overload returns the first
 * entry in memory without touching the disk.
 */
#include "util/Zip.h"

#include "engine/core/Log.h"
#include "util/detail/ZipSupport.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <istream>
#include <iterator>
#include <stdexcept>

namespace KWFramework {

namespace fs = std::filesystem;

namespace {

// Path.GetDirectoryName for '/' paths: "a/x.txt" -> "a", "x.txt" -> "".
std::string ContainingFolder(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Reads in pieces, so the file size does not matter for memory. The last read usually comes up
// short and sets the fail state, yet its bytes count, hence the gcount test after each read. Only
// bad() marks a real read error.
uint32_t FileCrc(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error(fmt::format("cannot read '{}'", file.string()));
    uLong crc = crc32(0L, Z_NULL, 0);
    char piece[64 * 1024];
    while (in) {
        in.read(piece, sizeof piece);
        if (in.gcount() > 0)
            crc = crc32(crc, reinterpret_cast<const Bytef*>(piece), uInt(in.gcount()));
    }
    if (in.bad())
        throw std::runtime_error(fmt::format("cannot read '{}'", file.string()));
    return uint32_t(crc);
}

bool IsFilesystemRoot(const fs::path& folder)
{
    // Made absolute and normalised first, so that a spelling such as "/tmp/.." is recognised as
    // "/".
    fs::path absolute = fs::absolute(folder).lexically_normal();
    return absolute == absolute.root_path() || absolute.relative_path().empty();
}

// The shared body of the three extractions. The archive is opened and every
// name checked before `clearRoot` empties anything.
bool Extract(ZipDetail::Reader& reader, const std::function<void(ZipDetail::Reader&)>& open,
             std::string pathRoot, bool clearRoot, const char* where)
{
    // Filled in by ExtractAll with the target being worked on; it is still empty in the log when
    // the failure came before the first entry.
    std::string last;
    try {
        // Must come before the separator is appended, because that step turns an empty path into
        // "/", the root of the filesystem.
        if (pathRoot.empty())
            throw ZipDetail::ZipFailure("no target folder given", where);
        ZIP::checkDirectorSeparatorChar(pathRoot);
        // Opening and name checking can both throw, so they stay ahead of remove_all; otherwise an
        // unreadable archive would cost the user the old folder.
        open(reader);
        ZipDetail::CheckNames(reader.Handle(), ZipDetail::NameRule::JoinedText);
        fs::path root(pathRoot);
        if (fs::exists(root) && clearRoot) {
            if (IsFilesystemRoot(root))
                throw ZipDetail::ZipFailure(
                    fmt::format("refusing to clear '{}': it is a filesystem root", pathRoot), where);
            // Removes the folder itself along with its contents; create_directories then makes it
            // again.
            fs::remove_all(root);
        }
        fs::create_directories(root);
        ZipDetail::ExtractAll(reader.Handle(), root, pathRoot, ZipDetail::NameRule::JoinedText, last);
        return true;
    } catch (const ZipDetail::ZipFailure& e) {
        // Handled apart from other exceptions because a ZipFailure also carries a trace of the
        // step that failed.
        Engine::Log::Error(fmt::format("unZipFile: {} msg:{}", last, e.what()));
        Engine::Log::Error(fmt::format("StackTrace: {} > {}", where, e.Trace()));
    } catch (const std::exception& e) {
        Engine::Log::Error(fmt::format("unZipFile: {} msg:{}", last, e.what()));
        Engine::Log::Error(fmt::format("StackTrace: {}", where));
    }
    return false;
}

} // namespace

void ZIP::checkFileSeparatorChar(std::string& file) { ZipDetail::NormaliseFile(file, DirectorySeparatorChar); }

void ZIP::checkDirectorSeparatorChar(std::string& dir) { ZipDetail::NormaliseDirectory(dir, DirectorySeparatorChar); }

void ZIP::compress(std::string srcPath, std::string destZipFile, int level)
{
    if (level < 0 || level > 9)
        throw std::invalid_argument(fmt::format("compression level {} is not between 0 and 9", level));
    bool isFolder = fs::is_directory(srcPath);
    bool isFile = !isFolder && fs::is_regular_file(srcPath);

    int code = 0;
    ZipArchive archive;
    // ZIP_TRUNCATE ignores the entries of an existing archive. libzip writes the destination when
    // the archive is closed, so discarding after an error leaves an earlier file as it was.
    archive.handle = zip_open(destZipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive.handle)
        throw std::runtime_error(
            fmt::format("cannot create archive '{}': {}", destZipFile, ZipDetail::ErrorText(code)));
    archive.level = level;
    // Kept so that zipFile can recognise the archive itself when it lies inside the folder being
    // packed.
    archive.destination = fs::absolute(destZipFile);
    try {
        if (isFolder) {
            zipFolder(srcPath, archive, "");
        } else if (isFile) {
            uint32_t crc = 0;
            // For "data/x.txt" the root is "data", without a slash, so the entry is named
            // "/x.txt".
            zipFile(srcPath, archive, crc, ContainingFolder(srcPath));
        } else {
            Engine::Log::Error("Can't file srcPath " + srcPath);
        }
        ZipDetail::Commit(archive, destZipFile);
    } catch (...) {
        // Does nothing if Commit was reached, since Commit has already taken the handle out of the
        // archive.
        ZipDetail::Discard(archive);
        throw;
    }
}

void ZIP::zipFolder(std::string resPath, ZipArchive& stream, const std::string& pathRoot)
{
    checkDirectorSeparatorChar(resPath);
    // The outermost call passes no root and so fixes it, with its trailing slash; deeper calls
    // pass it on unchanged. Packing "data" makes the root "data/", and "data/sub/y.txt" becomes
    // "sub/y.txt".
    const std::string root = pathRoot.empty() ? resPath : pathRoot;
    std::vector<std::string> children;
    // Built from the text of resPath so that the child still begins with the root, which zipFile
    // relies on to strip it.
    for (const auto& entry : fs::directory_iterator(resPath))
        children.push_back(resPath + entry.path().filename().string());
    // Directory iteration has no defined order; sorting makes the entry order repeatable.
    std::sort(children.begin(), children.end());
    for (const auto& child : children) {
        if (fs::is_directory(child)) {
            zipFolder(child, stream, root);
        } else {
            uint32_t crc = 0;
            zipFile(child, stream, crc, root);
        }
    }
}

// On the early returns for non-regular files and for the archive itself, `crc` keeps the value the
// caller gave it.
void ZIP::zipFile(const std::string& resPath, ZipArchive& stream, uint32_t& crc, const std::string& pathRoot)
{
    fs::path file(resPath);
    if (!fs::is_regular_file(file))
        return;
    std::error_code ec;
    // Compares file identity rather than path text. The existence test comes first because the
    // destination may not have been written yet.
    if (fs::exists(stream.destination, ec) && fs::equivalent(file, stream.destination, ec))
        return;
    crc = FileCrc(file);
    std::string name = resPath;
    if (!pathRoot.empty() && name.compare(0, pathRoot.size(), pathRoot) == 0)
        name.erase(0, pathRoot.size());
    ZipDetail::AddFileEntry(stream, file, name, true);
}

bool ZIP::decompress(const std::string& zipFile, std::string pathRoot)
{
    if (!fs::is_regular_file(zipFile))
        return false;
    ZipDetail::Reader reader;
    return Extract(
        reader, [&](ZipDetail::Reader& r) { r.OpenFile(zipFile); }, std::move(pathRoot), false,
        "ZIP.decompress(file)");
}

bool ZIP::decompress(const std::vector<uint8_t>* zipFileData, std::string pathRoot)
{
    if (!zipFileData)
        return false;
    ZipDetail::Reader reader;
    return Extract(
        reader, [&](ZipDetail::Reader& r) { r.OpenMemory(*zipFileData); }, std::move(pathRoot), false,
        "ZIP.decompress(bytes)");
}

bool ZIP::decompress(std::istream* zipFileStream, std::string pathRoot, bool clearRoot)
{
    // libzip needs random access to reach the central directory, so the
    // stream is read whole first.
    std::vector<uint8_t> bytes;
    // Declared after `bytes` so that it is destroyed first: the open archive reads straight from
    // that buffer.
    ZipDetail::Reader reader;
    return Extract(
        reader,
        [&](ZipDetail::Reader& r) {
            // Checked inside the opening step, so a missing stream is logged like other failures,
            // and before the folder is cleared.
            if (!zipFileStream)
                throw ZipDetail::ZipFailure("no stream given", "read stream");
            bytes.assign(std::istreambuf_iterator<char>(*zipFileStream), std::istreambuf_iterator<char>());
            if (zipFileStream->bad())
                throw ZipDetail::ZipFailure("the stream could not be read", "read stream");
            r.OpenMemory(bytes);
        },
        std::move(pathRoot), clearRoot, "ZIP.decompress(stream)");
}

std::optional<std::vector<uint8_t>> ZIP::decompress(const std::vector<uint8_t>* zipFileData)
{
    if (!zipFileData)
        return std::nullopt;
    try {
        ZipDetail::Reader reader;
        reader.OpenMemory(*zipFileData);
        std::vector<uint8_t> bytes;
        // An archive without entries gives nothing and logs nothing, whereas an entry of zero
        // bytes gives an engaged, empty vector.
        if (!ZipDetail::ReadFirstEntry(reader.Handle(), bytes))
            return std::nullopt;
        return bytes;
    } catch (const ZipDetail::ZipFailure& e) {
        Engine::Log::Error(fmt::format("StackTrace: ZIP.decompress(bytes) > {}: {}", e.Trace(), e.what()));
    } catch (const std::exception& e) {
        Engine::Log::Error(fmt::format("StackTrace: ZIP.decompress(bytes): {}", e.what()));
    }
    return std::nullopt;
}

} // namespace KWFramework
