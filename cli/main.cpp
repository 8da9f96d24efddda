// quarvel: decode, convert, play and configure MPEG audio Layer II streams.
#include <CLI/CLI.hpp>

#include "command_registry.h"

namespace {

// The command list shows the first line of each subcommand's description;
// the whole text belongs to `quarvel COMMAND --help`.
class CommandListFormatter : public CLI::Formatter {
  public:
    std::string make_subcommand(const CLI::App* sub) const override {
        std::string description = sub->get_description();
        description = description.substr(0, description.find('\n'));
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(true), description, get_column_width());
        return out.str();
    }
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "quarvel - MPEG audio Layer II decoder\n\n"
        "Reads MPEG-1 and MPEG-2 (lower sampling frequency) Layer II streams, shows their\n"
        "headers, converts them to WAV, plays them and keeps the decode settings.",
        "quarvel"};
    app.set_version_flag("-V,--version", std::string("quarvel ") + QUARVEL_VERSION);
    app.require_subcommand(1);
    app.formatter(std::make_shared<CommandListFormatter>());
    app.footer("Run 'quarvel COMMAND --help' for the options of one command.");
    quarvel::cli::AddRegisteredCommands(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }
    return quarvel::cli::ExitStatus();
}
