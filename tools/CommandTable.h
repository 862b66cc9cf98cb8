#pragma once
// The command table of the project's command-line programs (kwpack, kwgame):
// every cmd_*.cpp adds its sub-commands at static-initialisation time and the
// program's main only parses and dispatches. A sub-command's callback throws
// CLI::RuntimeError(code) to end with that exit code.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <vector>

namespace KWTools {

using CommandSetup = std::function<void(CLI::App& app)>;

inline std::vector<CommandSetup>& Commands()
{
    static std::vector<CommandSetup> commands;
    return commands;
}

struct CommandRegistration {
    explicit CommandRegistration(CommandSetup setup) { Commands().push_back(std::move(setup)); }
};

// The folder of the running program, where the tools keep their default
// built-in resources; the working folder if it cannot be told.
inline std::filesystem::path ExecutableFolder()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

// Sets up every registered command on app, parses and runs; returns the exit
// code.
inline int RunCommands(CLI::App& app, int argc, char** argv, const char* program)
{
    app.require_subcommand(1);
    for (auto& setup : Commands())
        setup(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace KWTools
