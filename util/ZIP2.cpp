/*
 * Adds a file or folder tree to a new or existing zip archive, and extracts an archive from disk.
 * Compression settles one root folder, then addFile recurses from the source and names each entry
 * relative to that root; the changes are committed together or discarded on an exception.
 * Extraction opens the archive, makes the target folder and leaves the entries to
 * ZipDetail::ExtractAll, logging failures and returning false.
 */
#include "util/Zip.h"

#include "engine/core/Log.h"
#include "util/detail/ZipSupport.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace KWFramework {

namespace fs = std::filesystem;

namespace {

// Entry names are zip form: "/" between folders and no leading separator.
std::string RelativeName(const fs::path& path, const fs::path& root)
{
    // Both paths are normalised first, so "data/./x.txt" under "data" gives "x.txt". The root
    // relative to itself is ".", returned as an empty name so that addFile makes no entry for it.
    std::string name = path.lexically_normal().lexically_relative(root.lexically_normal()).generic_string();
    if (name == ".")
        return {};
    return name;
}

bool SameFile(const fs::path& a, const fs::path& b)
{
    // Errors count as "not the same file", which also covers an archive that has not been written
    // yet.
    std::error_code ec;
    return fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

std::vector<fs::path> SortedChildren(const fs::path& folder)
{
    std::vector<fs::path> children;
    for (const auto& entry : fs::directory_iterator(folder))
        children.push_back(entry.path());
    // Sorted because directory iteration has no defined order.
    std::sort(children.begin(), children.end());
    return children;
}

} // namespace

void ZIP2::checkFileSeparatorChar(std::string& file) { ZipDetail::NormaliseFile(file, DirectorySeparatorChar); }

void ZIP2::checkDirectorSeparatorChar(std::string& dir) { ZipDetail::NormaliseDirectory(dir, DirectorySeparatorChar); }

void ZIP2::compress(std::string srcPath, std::string destZipFile, int level)
{
    checkFileSeparatorChar(srcPath);
    checkFileSeparatorChar(destZipFile);
    if (level < 0 || level > 9)
        throw std::invalid_argument(fmt::format("compression level {} is not between 0 and 9", level));
    fs::path source(srcPath);
    if (!fs::exists(source))
        throw std::runtime_error(fmt::format("cannot compress '{}': no such file or folder", srcPath));

    int code = 0;
    ZipArchive archive;
    // Without ZIP_TRUNCATE an existing archive is opened with its entries, which is what makes
    // this an update.
    archive.handle = zip_open(destZipFile.c_str(), ZIP_CREATE, &code);
    if (!archive.handle)
        throw std::runtime_error(
            fmt::format("cannot open archive '{}': {}", destZipFile, ZipDetail::ErrorText(code)));
    archive.level = level;
    archive.destination = fs::absolute(destZipFile);

    // For the file "data/x.txt" the root is "data", giving the entry "x.txt". A bare "x.txt" has
    // an empty parent, which addFile reads as ".".
    fs::path root = fs::is_directory(source) ? source : source.parent_path();
    try {
        addFile(archive, srcPath, root.string());
        ZipDetail::Commit(archive, destZipFile);
    } catch (...) {
        ZipDetail::Discard(archive);
        throw;
    }
}

void ZIP2::addFile(ZipArchive& zipFile, const std::string& srcPath, const std::string& root)
{
    fs::path path(srcPath);
    std::string name = RelativeName(path, root.empty() ? fs::path(".") : fs::path(root));
    if (fs::is_directory(path)) {
        if (!name.empty())
            ZipDetail::AddFolderEntry(zipFile, name);
        for (const auto& child : SortedChildren(path))
            addFile(zipFile, child.string(), root);
    } else if (fs::is_regular_file(path)) {
        // The archive may lie inside the tree being packed and must not be added to itself.
        if (SameFile(path, zipFile.destination))
            return;
        ZipDetail::AddFileEntry(zipFile, path, name, false);
    }
}

bool ZIP2::decompress(std::string zipFileName, std::string pathRoot)
{
    checkFileSeparatorChar(zipFileName);
    checkFileSeparatorChar(pathRoot);
    std::string last;
    try {
        ZipDetail::Reader reader;
        // Opened before the target folder is made, so an unreadable archive leaves no new folder
        // behind.
        reader.OpenFile(zipFileName);
        // An empty target means the current folder here, while ZIP's extractions refuse it.
        fs::path root = pathRoot.empty() ? fs::path(".") : fs::path(pathRoot);
        fs::create_directories(root);
        std::string rootText = pathRoot;
        if (!rootText.empty() && rootText.back() != '/')
            rootText += '/';
        ZipDetail::ExtractAll(reader.Handle(), root, rootText, ZipDetail::NameRule::Standard, last);
        return true;
    } catch (const ZipDetail::ZipFailure& e) {
        Engine::Log::Error(fmt::format("decompress error:{} (at {})", e.what(), e.Trace()));
    } catch (const std::exception& e) {
        Engine::Log::Error(fmt::format("decompress error:{}", e.what()));
    }
    return false;
}

} // namespace KWFramework
