// quarvel: decode, convert, play and configure MPEG audio Layer II streams.
#include <CLI/CLI.hpp>

#include "command_registry.h"

int main(int argc, char** argv) {
    CLI::App app{
        "quarvel - MPEG audio Layer II decoder\n\n"
        "Reads MPEG-1 and MPEG-2 (lower sampling frequency) Layer II streams, shows their\n"
        "headers, converts them to WAV, plays them and keeps the decode settings.",
        "quarvel"};
    app.set_version_flag("-V,--version", std::string("quarvel ") + QUARVEL_VERSION);
    app.require_subcommand(1);
    app.footer("Run 'quarvel COMMAND --help' for the options of one command.");
    quarvel::cli::AddRegisteredCommands(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return quarvel::cli::ExitStatus();
}
