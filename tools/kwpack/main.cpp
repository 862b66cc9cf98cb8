#include "tools/kwpack/Command.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    CLI::App app{"kwpack: writes the file formats the client reads"};
    app.require_subcommand(1);
    for (auto& setup : KWPack::Commands())
        setup(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    } catch (const std::exception& e) {
        std::cerr << "kwpack: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
