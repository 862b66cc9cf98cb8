// The packer's glTF import: the input as a .gltf file (or a .glb when it
// starts with the binary magic) beside a small buffer file it may name.
#include "engine/core/Log.h"
#include "tools/kwpack/ModelImport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    static const fs::path folder = [] {
        Engine::Log::SetConsoleEnabled(false);
        const fs::path f = fs::temp_directory_path() / ("kw-fuzz-gltf-" + std::to_string(::getpid()));
        fs::create_directories(f);
        const float triangle[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        std::ofstream(f / "b.bin", std::ios::binary).write(reinterpret_cast<const char*>(triangle), sizeof triangle);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("kw-fuzz-gltf-" + std::to_string(::getpid())), ec);
        });
        return f;
    }();
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    const fs::path file = folder / (binary ? "m.glb" : "m.gltf");
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    try {
        KWPack::ImportModel(file, "m");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
