/*
 * Keeps images on disk under a name computed from their URL, so that saving and loading find the
 * same file without an index. Loading treats a missing file as an ordinary miss and returns null;
 * saving encodes to PNG and swaps the finished file in.
 */
#include "framework/bridge/NativeAdvHelper.h"

#include "engine/core/Log.h"
#include "engine/io/Application.h"
#include "framework/boot/RuntimeEnv.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace KWFramework {

namespace fs = std::filesystem;

namespace {

// "host/pic.png" gives ".png". "host/a.b/pic" gives nothing, because its last dot lies before the
// last slash, and so does "pic." with nothing after the dot.
std::string Extension(const std::string& url)
{
    const std::size_t slash = url.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = url.find_last_of('.');
    if (dot == std::string::npos || dot < start || dot + 1 == url.size())
        return {};
    return url.substr(dot);
}

} // namespace

// The hash gives a name of fixed form whatever characters the URL holds, and the extension cannot
// contain a slash, so the file stays directly in the cache folder.
std::string NativeAdvHelper::GetCacheFileName(const std::string& url)
{
    return fmt::format("{0}/{1}/{2}{3}", Engine::Application::PersistentDataPath(), CACHE_DIR,
                       RuntimeEnv::GetMD5(url), Extension(url));
}

std::shared_ptr<Engine::Texture> NativeAdvHelper::GetTextureFromLocal(const std::string& url)
{
    const std::string path = GetCacheFileName(url);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return nullptr;
    const auto size = fs::file_size(path, ec);
    // Checked before the buffer is allocated, so the file's size cannot demand more than the
    // limit; exactly 16777216 bytes still pass.
    if (ec || size > MAX_FILE_BYTES) {
        Engine::Log::Errorf("NativeAdvHelper: {} is not readable or larger than {} bytes", path, MAX_FILE_BYTES);
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A file that became shorter since its size was taken fails here and counts as a miss.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        return nullptr;
    return Engine::Texture::Decode(url, bytes);
}

bool NativeAdvHelper::SaveTextureToLocal(const std::string& url, const Engine::Texture* tex)
{
    if (!tex) {
        Engine::Log::Error("NativeAdvHelper: no texture to save");
        return false;
    }
    const fs::path path = GetCacheFileName(url);
    std::error_code ec;
    // The result is not looked at: without the folder, opening the file below fails and is logged
    // there.
    fs::create_directories(path.parent_path(), ec);
    const std::vector<std::uint8_t> png = tex->EncodeToPNG();
    if (png.empty()) {
        Engine::Log::Errorf("NativeAdvHelper: the texture for {} has no pixels to save", url);
        return false;
    }
    // Written aside and moved over the old file, so a failed write never
    // leaves a damaged image in the cache.
    fs::path temp = path;
    // Gives "NAME.png.part" in the same folder, hence normally on the same file system, which the
    // rename needs. The inner block closes the stream before the file is moved.
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        if (!out) {
            Engine::Log::Errorf("NativeAdvHelper: cannot write {}", temp.string());
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) {
        Engine::Log::Errorf("NativeAdvHelper: cannot replace {}: {}", path.string(), ec.message());
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace KWFramework
