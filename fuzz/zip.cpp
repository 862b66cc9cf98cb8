// Zip archives: the first entry read into memory, and the whole archive
// extracted into a scratch folder (names checked, limits applied).
#include "engine/core/Log.h"
#include "util/Zip.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (Engine::Log::SetConsoleEnabled(false), true);
    (void)quiet;
    static const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("kw-fuzz-zip-" + std::to_string(::getpid()));
    KWFramework::ZipLimits::maxExtractedBytes = KWFramework::ZipLimits::maxInMemoryBytes = 1 << 20;
    std::vector<std::uint8_t> bytes(data, data + size);
    KWFramework::ZIP::decompress(&bytes);
    std::filesystem::remove_all(scratch);
    KWFramework::ZIP::decompress(&bytes, scratch.string() + "/");
    std::filesystem::remove_all(scratch);
    return 0;
}
