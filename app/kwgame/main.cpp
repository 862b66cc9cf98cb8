#include "app/kwgame/Command.h"

#include "engine/core/Log.h"
#include "net/L.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    // The networking library stands alone; in the client its lines join the
    // engine log.
    OrrinFramework::L::SetSink([](OrrinFramework::LogLevel level, std::string_view text) {
        switch (level) {
        case OrrinFramework::LogLevel::Info: Engine::Log::Info(text); break;
        case OrrinFramework::LogLevel::Warning: Engine::Log::Warning(text); break;
        case OrrinFramework::LogLevel::Error: Engine::Log::Error(text); break;
        }
    });
    CLI::App app{"kwgame: the client runner"};
    app.require_subcommand(1);
    for (auto& setup : KWGame::Commands())
        setup(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const std::exception& e) {
        std::cerr << "kwgame: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
