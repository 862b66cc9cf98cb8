#include "engine/io/WebRequest.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace Engine {

namespace {

constexpr std::string_view FILE_SCHEME = "file://";
constexpr std::string_view JAR_SCHEME = "jar:file://";
constexpr std::string_view JAR_SEPARATOR = "!/";

struct Fetched {
    std::vector<std::uint8_t> bytes;
    std::string error;
};

Fetched ReadFile(const std::string& path)
{
    Fetched result;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        result.error = fmt::format("cannot read '{}': it is a folder", path);
        return result;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        result.error = fmt::format("cannot read '{}': {}", path, std::strerror(errno));
        return result;
    }
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        result.bytes.resize(std::size_t(size));
        in.read(reinterpret_cast<char*>(result.bytes.data()), size);
    }
    if (in.bad() || (size > 0 && in.gcount() != size)) {
        result.bytes.clear();
        result.error = fmt::format("cannot read '{}': read failed", path);
    }
    return result;
}

// An unpacked package: a folder laid out as the archive would be. Entry names
// stay inside it, as they cannot leave an archive either.
Fetched ReadFolderEntry(const std::string& folder, const std::string& entry)
{
    const std::filesystem::path relative(entry);
    bool inside = !entry.empty() && relative.is_relative();
    for (const auto& part : relative)
        inside = inside && part != "..";
    if (!inside)
        return {{}, fmt::format("no entry '{}' in package folder '{}'", entry, folder)};
    Fetched result = ReadFile((std::filesystem::path(folder) / relative).string());
    if (!result.error.empty() && !std::filesystem::exists(std::filesystem::path(folder) / relative))
        result.error = fmt::format("no entry '{}' in package folder '{}'", entry, folder);
    return result;
}

Fetched ReadArchiveEntry(const std::string& archivePath, const std::string& entry)
{
    std::error_code ec;
    if (std::filesystem::is_directory(archivePath, ec))
        return ReadFolderEntry(archivePath, entry);
    Fetched result;
    int code = 0;
    zip_t* archive = zip_open(archivePath.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        result.error = fmt::format("cannot open archive '{}': {}", archivePath, zip_error_strerror(&error));
        zip_error_fini(&error);
        return result;
    }
    zip_int64_t index = zip_name_locate(archive, entry.c_str(), 0);
    zip_stat_t stat;
    zip_stat_init(&stat);
    zip_file_t* file = nullptr;
    if (index < 0) {
        result.error = fmt::format("no entry '{}' in archive '{}'", entry, archivePath);
    } else if (zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0 ||
               !(file = zip_fopen_index(archive, zip_uint64_t(index), 0))) {
        result.error = fmt::format("cannot read entry '{}' of archive '{}': {}", entry, archivePath,
                                   zip_strerror(archive));
    } else {
        if (stat.valid & ZIP_STAT_SIZE)
            result.bytes.reserve(std::size_t(std::min<zip_uint64_t>(stat.size, 256u << 20)));
        char piece[64 * 1024];
        zip_int64_t n;
        while ((n = zip_fread(file, piece, sizeof piece)) > 0)
            result.bytes.insert(result.bytes.end(), piece, piece + n);
        if (n < 0) {
            result.bytes.clear();
            result.error = fmt::format("cannot read entry '{}' of archive '{}': {}", entry, archivePath,
                                       zip_error_strerror(zip_file_get_error(file)));
        }
        zip_fclose(file);
    }
    zip_discard(archive);
    return result;
}

Fetched FetchUrl(const std::string& url)
{
    std::string_view rest(url);
    if (rest.starts_with(JAR_SCHEME)) {
        rest.remove_prefix(JAR_SCHEME.size());
        std::size_t bang = rest.find(JAR_SEPARATOR);
        if (bang == std::string_view::npos || bang == 0 || bang + JAR_SEPARATOR.size() == rest.size())
            return {{}, fmt::format("malformed URL '{}': expected jar:file://ARCHIVE!/PATH", url)};
        return ReadArchiveEntry(std::string(rest.substr(0, bang)),
                                std::string(rest.substr(bang + JAR_SEPARATOR.size())));
    }
    if (rest.starts_with(FILE_SCHEME)) {
        rest.remove_prefix(FILE_SCHEME.size());
        if (rest.empty())
            return {{}, fmt::format("malformed URL '{}': no path", url)};
        return ReadFile(std::string(rest));
    }
    return {{}, fmt::format("unsupported URL '{}': only file:// and jar:file:// are served", url)};
}

} // namespace

std::shared_ptr<WebRequest> WebRequest::Get(std::string url)
{
    auto request = std::make_shared<WebRequest>(std::move(url));
    request->Start();
    return request;
}

WebRequest::WebRequest(std::string url) : m_Url(std::move(url)) {}

bool WebRequest::IsFetched() const { return m_Fetched.load(std::memory_order_acquire); }

void WebRequest::Fetch()
{
    std::call_once(m_FetchOnce, [this] {
        Fetched result = FetchUrl(m_Url);
        m_Bytes = std::move(result.bytes);
        m_Error = std::move(result.error);
        if (m_Error.empty()) {
            try {
                OnReceived();
            } catch (const std::exception& e) {
                m_Error = e.what();
            }
        }
        m_Fetched.store(true, std::memory_order_release);
    });
}

void WebRequest::Wait() { Fetch(); }

bool WebRequest::Update()
{
    Fetch();
    return true;
}

} // namespace Engine
