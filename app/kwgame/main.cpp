#include "app/kwgame/Command.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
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
