#pragma once
// A file cache for advertisement images under the persistent folder: an
// image is stored under a name made from its URL and read back later
// without a download. The files are PNG whatever the URL's extension, and
// stay until overwritten.
#include "engine/assets/Texture.h"

#include <memory>
#include <string>

namespace KWFramework {

class NativeAdvHelper {
public:
    static constexpr const char* CACHE_DIR = "AdvTemp";
    // Cached images larger than this are not read (they are not ads).
    static constexpr std::size_t MAX_FILE_BYTES = 16u << 20;

    // The cached image of url, or null when there is none or it does not
    // decode.
    static std::shared_ptr<Engine::Texture> GetTextureFromLocal(const std::string& url);
    // Stores tex as PNG under url's cache name, replacing an earlier file.
    // Returns whether the file was written (failures are logged).
    static bool SaveTextureToLocal(const std::string& url, const Engine::Texture* tex);
    // "PERSISTENT/AdvTemp/MD5(url)EXT", EXT taken from url as from a file
    // path: from the last "." of the part after the last "/", unless that "."
    // ends the text.
    static std::string GetCacheFileName(const std::string& url);
};

} // namespace KWFramework
