#include <CLI/CLI.hpp>

int main(int argc, char** argv)
{
    CLI::App app{"kwgame: the client runner"};
    app.require_subcommand(1);
    app.add_subcommand("run", "boot the client headless");
    CLI11_PARSE(app, argc, argv);
    return 0;
}
