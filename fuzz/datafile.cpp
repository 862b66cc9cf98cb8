// The packed resources "data.kestrowin": every entry checked as the boot
// checks them, streamed from a file, before unpacking.
#include "framework/boot/PackedResources.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kwfuzz-datafile-" + std::to_string(::getpid()));
    if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    try {
        // A small budget, so that inputs also take the check across steps.
        KWFramework::PackedFileUnpacker unpack("file://" + file.string(), file.parent_path() / "unused");
        while (!unpack.Scan(256)) {
        }
    } catch (const std::exception&) {
    }
    return 0;
}
