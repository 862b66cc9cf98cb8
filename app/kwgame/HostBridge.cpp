/*
 * Ties the --host-bridge option to KWNativeBridge: a non-empty command becomes its process
 * channel, and stopping resets the bridge.
 */
#include "app/kwgame/HostBridge.h"

#include "framework/bridge/KWNativeBridge.h"
#include "framework/bridge/ProcessHostChannel.h"

#include <CLI/CLI.hpp>

namespace KWGame {

void AddHostBridgeOption(CLI::App& run, std::string& command)
{
    // CLI11 keeps a reference to command and fills it while parsing, so the string must outlive
    // the parse.
    run.add_option("--host-bridge", command,
                   "a shell command standing in for the Java side of the native bridge: "
                   "texts sent go to its input a line each, lines it prints come back");
}

void StartHostBridge(const std::string& command)
{
    if (!command.empty())
        KWFramework::KWNativeBridge::SetHostChannel(std::make_unique<KWFramework::ProcessHostChannel>(command));
}

void StopHostBridge() { KWFramework::KWNativeBridge::Reset(); }

} // namespace KWGame
