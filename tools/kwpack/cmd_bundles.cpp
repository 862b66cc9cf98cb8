// kwpack bundles BUNDLES_DIR OUT_DIR
//
// Packs every bundle folder below BUNDLES_DIR (docs/game-project.md,
// "Bundles") into OUT_DIR under the stored names the client looks for, and
// writes the manifest bundle "PublishAssets" beside them. Prints one line per
// bundle: its name, its stored file and its asset count.
#include "tools/kwpack/AssetBundles.h"
#include "tools/CommandTable.h"

#include <exception>
#include <iostream>
#include <memory>
#include <string>

namespace {

struct BundlesOptions {
    std::string bundles;
    std::string out;
};

void RunBundles(const BundlesOptions& options)
{
    try {
        const auto packed = KWPack::BuildAssetBundles(options.bundles, options.out);
        for (const auto& b : packed.bundles)
            std::cout << "kwpack bundles: " << b.name << " -> " << b.fileName << " (" << b.assets << " assets, "
                      << b.dependencies.size() << " dependencies)\n";
        std::cout << "kwpack bundles: " << packed.bundles.size() << " bundles and the manifest "
                  << packed.manifestFile << " written to " << options.out << "\n";
    } catch (const std::exception& e) {
        std::cerr << "kwpack bundles: " << e.what() << "\n";
        throw CLI::RuntimeError(1);
    }
}

KWTools::CommandRegistration registration([](CLI::App& app) {
    auto options = std::make_shared<BundlesOptions>();
    CLI::App* command = app.add_subcommand("bundles", "pack bundle folders into asset bundles and their manifest");
    command->add_option("BUNDLES_DIR", options->bundles, "folder of bundle folders")->required();
    command->add_option("OUT_DIR", options->out, "folder that receives the bundles and PublishAssets")->required();
    command->callback([options] { RunBundles(*options); });
});

} // namespace
