#pragma once
// What GameEvent::ASSET_LOAD_FAILED carries: which load failed and why.
#include <string>

namespace KWFramework {

struct AssetLoadFailure {
    // The bundle folder as the game project names it ("ui/main"), or the
    // stored name when no script made that name with AppConst.GetABName.
    std::string folder;
    std::string assetBundleName; // the stored name the load was asked with, lower-cased
    std::string assetName;       // the asset, sprite sheet or scene asked for
    std::string error;
};

} // namespace KWFramework
