#pragma once
// The client's end of the text channel to the app's native side.
#include <functional>
#include <string>

namespace KWFramework {

class KWNativeBridge {
public:
    using GameCallback = std::function<void(const std::string&)>;

    // The host API hands these over; what a game does with a host's callback
    // and its JSON text is the game's business, so the bridge accepts both and
    // keeps nothing.
    static void SetGameCallback(GameCallback callback) {}
    static void SendToGame(const std::string& data) {}
};

} // namespace KWFramework
