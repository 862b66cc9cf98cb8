#pragma once
// The packer's settings files of a bundle folder, for the harnesses that fuzz
// them: the input written as one file of a bundle folder beside a 16 x 16
// texture t.png, and the folder packed.
#include "engine/assets/Texture.h"
#include "engine/core/Log.h"
#include "tools/kwpack/AssetBundles.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

inline void PackFolderWith(const char* fileName, const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    static const fs::path root = [] {
        Engine::Log::SetConsoleEnabled(false);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(fs::temp_directory_path() / ("kw-fuzz-pack-" + std::to_string(::getpid())), ec);
        });
        return fs::temp_directory_path() / ("kw-fuzz-pack-" + std::to_string(::getpid()));
    }();
    static const auto png = Engine::Texture("t", 16, 16).EncodeToPNG();
    const fs::path bundle = root / "bundles" / "b";
    fs::remove_all(root);
    fs::create_directories(bundle);
    std::ofstream(bundle / "t.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::ofstream(bundle / fileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    try {
        KWPack::BuildAssetBundles(root / "bundles", root / "out");
    } catch (const std::runtime_error&) {
    }
}
