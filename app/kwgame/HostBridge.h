#pragma once
// kwgame run --host-bridge COMMAND: a command standing in for the app's
// Java side. Texts the scripts send through KWNativeBridge.SendToSdk reach
// the command's standard input a line each; each line it prints comes back to
// the scripts' receiver through "NativeBridge"'s "OnResult".
#include <string>

namespace CLI {
class App;
}

namespace KWGame {

void AddHostBridgeOption(CLI::App& run, std::string& command);
// Makes the command the bridge's channel (nothing for an empty command); the
// command starts when the scripts call KWNativeBridge.Init.
void StartHostBridge(const std::string& command);
// Ends the command: its input closes, then it has a moment to exit.
void StopHostBridge();

} // namespace KWGame
