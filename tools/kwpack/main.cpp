/*
 * Passes the command line to RunCommands, whose result becomes the exit code.
 */
#include "tools/CommandTable.h"

#include <iostream>

int main(int argc, char** argv)
{
    CLI::App app{"kwpack: writes the file formats the client reads"};
    return KWTools::RunCommands(app, argc, argv, "kwpack");
}
