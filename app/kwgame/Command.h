#pragma once
// The runner's command table: every cmd_*.cpp adds its sub-commands here at
// static-initialisation time, main.cpp only parses and dispatches.
#include <CLI/CLI.hpp>

#include <functional>
#include <vector>

namespace KWGame {

using CommandSetup = std::function<void(CLI::App& app)>;

inline std::vector<CommandSetup>& Commands()
{
    static std::vector<CommandSetup> commands;
    return commands;
}

struct CommandRegistration {
    explicit CommandRegistration(CommandSetup setup) { Commands().push_back(std::move(setup)); }
};

} // namespace KWGame
