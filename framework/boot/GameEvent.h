#pragma once

namespace KWFramework {

// Event ids the client itself knows; scripts see the same names and numbers
// and may use ids of their own.
struct GameEvent {
    static constexpr int REBOOT_GAME = 0;
    static constexpr int LOADING_START = 1;
    static constexpr int LOADING_PROGRESS = 2;
    static constexpr int UPDATE_MESSAGE = 3;
    static constexpr int UPDATE_PROGRESS = 4;
    static constexpr int LOADING_END = 5;
    // An asset, sprite sheet, scene or manifest load failed; the data is an
    // AssetLoadFailure (framework/bundles/AssetLoadFailure.h).
    static constexpr int ASSET_LOAD_FAILED = 6;
};

} // namespace KWFramework
