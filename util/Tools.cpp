#include "util/Tools.h"

#include "engine/core/Log.h"
#include "engine/core/Settings.h"
#include "engine/io/Application.h"
#include "engine/io/WebRequest.h"
#include "util/SafeFile.h"
#include "util/Zip.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace KWFramework {

namespace fs = std::filesystem;

namespace {

// Path.Combine for '/' paths.
std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

struct Listing {
    std::vector<std::string> folders;
    std::vector<std::string> files;
};

Listing List(const std::string& folder)
{
    Listing listing;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (entry.is_directory())
            listing.folders.push_back(std::move(name));
        else
            listing.files.push_back(std::move(name));
    }
    std::sort(listing.folders.begin(), listing.folders.end());
    std::sort(listing.files.begin(), listing.files.end());
    return listing;
}

std::string Slashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Whole files replace the old one by temporary name and rename: a write cut
// short (a killed process, a full disk) leaves the previous content, and the
// records the client keeps (the patch record) are never found half written.
void WriteWhole(const std::string& path, const void* data, std::size_t size)
{
    SafeFile::WriteAtomically(path, std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size));
}

bool Inside(const fs::path& inner, const fs::path& outer)
{
    auto a = fs::weakly_canonical(fs::absolute(inner));
    auto b = fs::weakly_canonical(fs::absolute(outer));
    auto rel = a.lexically_relative(b);
    return !rel.empty() && *rel.begin() != "..";
}

void CopyTree(const std::string& srcPath, std::string destPath, bool clearOld)
{
    if (destPath.empty() || destPath.back() != '/')
        destPath += '/';
    Listing listing = List(srcPath);
    // Folders and files interleave as the listing gives them; name order.
    std::vector<std::pair<std::string, bool>> entries;
    for (auto& f : listing.folders)
        entries.emplace_back(f, true);
    for (auto& f : listing.files)
        entries.emplace_back(f, false);
    std::sort(entries.begin(), entries.end());
    for (auto& [name, isFolder] : entries) {
        std::string source = Join(srcPath, name);
        if (isFolder) {
            CopyTree(source, destPath + name, clearOld);
            continue;
        }
        if (!fs::is_directory(destPath))
            fs::create_directories(destPath);
        fs::copy_file(source, Slashes(destPath + name), fs::copy_options::overwrite_existing);
        if (clearOld)
            fs::remove(source);
    }
}

// The engine's streaming-assets location in URL form; Android's is one already.
std::string DefaultContentUrl()
{
    std::string path = Engine::Application::StreamingAssetsPath();
    if (!path.starts_with("jar:") && !path.starts_with("file://"))
        path = "file://" + path;
    if (!path.ends_with('/'))
        path += '/';
    return path;
}

Tools::ContentUrlProvider& Provider()
{
    static Tools::ContentUrlProvider provider;
    return provider;
}

} // namespace

void Tools::FindAllFile(std::vector<std::string>& list, const std::string& path, const Includer& includer,
                        bool deep)
{
    if (!fs::is_directory(path))
        return;
    Listing listing = List(path);
    if (deep)
        for (auto& folder : listing.folders)
            FindAllFile(list, Join(path, folder), includer, true);
    for (auto& file : listing.files) {
        std::string full = Join(path, file);
        if (!includer || includer(full))
            list.push_back(Slashes(full));
    }
}

std::vector<std::string> Tools::FindAllFile(const std::string& path, const Includer& includer, bool deep)
{
    std::vector<std::string> list;
    FindAllFile(list, path, includer, deep);
    return list;
}

bool Tools::ExistsFile(const std::string& file)
{
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

void Tools::DeleteFile(const std::string& file)
{
    fs::path path(file);
    if (fs::is_directory(path))
        throw fs::filesystem_error("cannot delete a folder as a file", path,
                                   std::make_error_code(std::errc::is_a_directory));
    if (!fs::exists(fs::symlink_status(path)))
        return;
    fs::remove(path);
}

void Tools::CopyFile(const std::string& resFile, const std::string& destFile, bool overwrite)
{
    fs::copy_file(resFile, destFile, overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none);
}

std::string Tools::GetFileName(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Tools::GetDirectoryName(const std::string& file)
{
    std::size_t slash = file.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    // Repeated separators before the name belong to the separator.
    std::size_t end = slash;
    while (end > 0 && file[end - 1] == '/')
        --end;
    if (end == 0)
        return file.size() > slash + 1 ? "/" : std::string();
    return file.substr(0, end);
}

bool Tools::ExistsDirectory(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void Tools::DeleteDirectory(const std::string& path)
{
    if (!fs::is_directory(path))
        throw fs::filesystem_error("cannot delete folder", fs::path(path),
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    fs::remove_all(path);
}

void Tools::CreateDirectory(const std::string& path) { fs::create_directories(path); }

void Tools::CopyDirectory(const std::string& srcPath, std::string destPath, bool clearOld)
{
    try {
        if (fs::is_directory(srcPath) && Inside(destPath, srcPath))
            throw std::runtime_error(
                fmt::format("cannot copy '{}' into '{}', a folder inside it", srcPath, destPath));
        CopyTree(srcPath, std::move(destPath), clearOld);
    } catch (const std::exception& e) {
        Engine::Log::Error(e.what());
    }
}

std::string Tools::ReadAllText(const std::string& fileName)
{
    std::error_code ec;
    if (!fs::exists(fileName, ec))
        return {};
    std::ifstream in(fileName, std::ios::binary);
    std::string text;
    if (in) {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.bad()) {
            if (text.starts_with("\xEF\xBB\xBF"))
                text.erase(0, 3);
            return text;
        }
    }
    Engine::Log::Error(fmt::format("ReadAllText: cannot read '{}': {}", fileName, std::strerror(errno)));
    return {};
}

void Tools::WriteAllText(const std::string& file, std::string_view text)
{
    WriteWhole(file, text.data(), text.size());
}

void Tools::WriteAllBytes(const std::string& path, std::span<const uint8_t> bytes)
{
    fs::path folder = fs::path(path).parent_path();
    if (!folder.empty() && !fs::is_directory(folder))
        fs::create_directories(folder);
    WriteWhole(path, bytes.data(), bytes.size());
}

void Tools::SetContentUrlProvider(ContentUrlProvider provider) { Provider() = std::move(provider); }

std::string Tools::ContentUrl()
{
    auto& provider = Provider();
    return provider ? provider() : DefaultContentUrl();
}

std::string Tools::ReadContentFileText(const std::string& fileName)
{
    try {
        // Not started on the frame loop: the caller waits here, and a tool
        // without frames must not leave requests queued behind.
        auto request = std::make_shared<Engine::WebRequest>(ContentUrl() + fileName);
        request->Wait();
        if (request->HasError()) {
            Engine::Log::Info(request->Error());
            return {};
        }
        return request->Text();
    } catch (const std::exception& e) {
        Engine::Log::Info(e.what());
        return {};
    }
}

void Tools::Compress(const std::string& scrPath, const std::string& destZipFile)
{
    ZIP2::compress(scrPath, destZipFile, 6);
}

bool Tools::Decompress(const std::string& zipFile, const std::string& pathRoot)
{
    return ZIP2::decompress(zipFile, pathRoot);
}

bool Tools::isApplePlatform() { return Engine::Application::GetPlatform() == Engine::Platform::IOSPlayer; }

bool Tools::isAndroidPlatform() { return Engine::Application::GetPlatform() == Engine::Platform::AndroidPlayer; }

bool Tools::isEditorPlatform()
{
    auto platform = Engine::Application::GetPlatform();
    return platform == Engine::Platform::WindowsEditor || platform == Engine::Platform::MacEditor;
}

std::string Tools::getUID()
{
    std::string configured = Engine::Settings::Get("device.uid", "");
    if (!configured.empty())
        return configured;
    std::string machine;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        if (in >> machine && !machine.empty())
            break;
        machine.clear();
    }
    if (machine.empty())
        return {};
    std::string tagged = machine + ":kwclient";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(tagged.data(), tagged.size(), digest, &size, EVP_md5(), nullptr))
        return {};
    std::string hex;
    for (unsigned int i = 0; i < size; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

int64_t Tools::getNowTicks()
{
    // Ticks of 1970-01-01 counted from 0001-01-01.
    constexpr int64_t UNIX_EPOCH_TICKS = 621355968000000000LL;
    auto now = std::chrono::system_clock::now();
    int64_t unixTicks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() / 100;
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    return UNIX_EPOCH_TICKS + unixTicks + int64_t(local.tm_gmtoff) * 10'000'000LL;
}

std::string Tools::GetDataString()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return GetDataString(local);
}

std::string Tools::GetDataString(const std::tm& localTime)
{
    int year = localTime.tm_year + 1900;
    return fmt::format("{:02}{:02}{:02}_{:02}{:02}", year % 100, localTime.tm_mon + 1, localTime.tm_mday,
                       localTime.tm_hour, localTime.tm_min);
}

std::string Tools::Encode(std::string_view message)
{
    std::string out(4 * ((message.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(message.data()), int(message.size()));
    out.resize(std::size_t(n));
    return out;
}

std::string Tools::Decode(std::string_view message)
{
    std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)> ctx(EVP_ENCODE_CTX_new(),
                                                                       &EVP_ENCODE_CTX_free);
    if (!ctx)
        throw std::runtime_error("Base64: out of memory");
    // The decoder below takes '-' as an end marker; strict Base64 has none.
    std::string text;
    text.reserve(message.size());
    for (char c : message) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        bool base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                      c == '/' || c == '=';
        if (!base64)
            throw std::invalid_argument(fmt::format("Base64: '{}' is not a Base64 character", c));
        text += c;
    }
    std::size_t pad = text.find('=');
    if (text.size() % 4 != 0 ||
        (pad != std::string::npos && (text.size() - pad > 2 || text.find_first_not_of('=', pad) != std::string::npos)))
        throw std::invalid_argument("Base64: the text is not whole 4-character groups");
    std::string out(text.size() / 4 * 3 + 3, '\0');
    int written = 0, last = 0;
    EVP_DecodeInit(ctx.get());
    if (EVP_DecodeUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(text.data()), int(text.size())) < 0 ||
        EVP_DecodeFinal(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &last) < 0)
        throw std::invalid_argument("Base64: the text is not valid Base64");
    out.resize(std::size_t(written + last));
    return out;
}

} // namespace KWFramework
