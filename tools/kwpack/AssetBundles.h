#pragma once
// The asset bundles of a game project and their manifest (docs/game-project.md,
// "Bundles"). Every folder below BUNDLES_DIR that holds asset files is one
// bundle, named by its path with "/" ("ui/login"), stored as
// GetABName(name) + ".kbundle"; the manifest bundle "PublishAssets" lists
// every stored bundle with its direct dependencies.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace KWPack {

struct PackedBundle {
    std::string name;                      // the folder path, "ui/login"
    std::string fileName;                  // the stored name, relative to the output folder
    std::vector<std::string> dependencies; // stored names, as the manifest lists them
    std::size_t assets = 0;
};

struct PackedBundles {
    std::vector<PackedBundle> bundles; // sorted by name
    std::string manifestFile;          // "PublishAssets"
};

// Checks the whole project first and writes nothing when any of it is wrong:
// throws std::runtime_error naming the file and the fault (an unknown kind of
// file, two assets of one name, an image that does not decode, a sprite
// outside its texture, a dependency on a bundle that does not exist, ...).
PackedBundles BuildAssetBundles(const std::filesystem::path& bundlesDir, const std::filesystem::path& outDir);

} // namespace KWPack
