#include "engine/core/Log.h"
#include "engine/render/Font.h"
#include "net/L.h"
#include "tools/CommandTable.h"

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
    // The runner's own fonts, beside its own resources, until a run names
    // an app's.
    Engine::Font::SetBuiltinFolder(
        (KWTools::ExecutableFolder() / "resources" / Engine::Font::BUILTIN_FOLDER).string());
    CLI::App app{"kwgame: the client runner"};
    return KWTools::RunCommands(app, argc, argv, "kwgame");
}
