// SPDX-License-Identifier: BSD-2-Clause
// quarvel: decode, convert, play and configure MPEG audio Layer II streams.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "command_registry.h"
#include "quarvel/decoder.h"

namespace {

// The command list shows the first line of each subcommand's description;
// the whole text belongs to `quarvel COMMAND --help`. A command's help is a
// summary (the manual page has the rest): its description says what the
// files of the usage line are, and each option takes one line, with the
// name of its value alone, not the checks and needs CLI11 would add.
class CommandFormatter : public CLI::Formatter {
  public:
    std::string make_subcommand(const CLI::App* sub) const override {
        std::string description = sub->get_description();
        description = description.substr(0, description.find('\n'));
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(true), description, get_column_width());
        return out.str();
    }
    std::string make_positionals(const CLI::App*) const override { return ""; }
    std::string make_option_opts(const CLI::Option* opt) const override {
        if (opt->get_type_size() == 0 || opt->get_positional()) return "";
        const std::string type = opt->get_type_name();
        return " " + type.substr(0, type.find(':'));
    }
};

// The command whose options were being read when the error came, if any.
const CLI::App* CommandInError(const CLI::App& app) {
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (sub->parsed()) return sub;
    return nullptr;
}

// Usage errors end with the conventional status 2 and a pointer to the help.
int UsageError(const CLI::App& app, const CLI::Error& error, const char* firstArgument) {
    const CLI::App* command = CommandInError(app);
    // An option before any command is the program's own: CLI11 reports an
    // unknown one as a missing command, or as one the command did not expect.
    const std::string first = firstArgument != nullptr ? firstArgument : "";
    const bool unknownOption =
        first.size() > 1 && first[0] == '-' && app.get_option_no_throw(first.substr(0, first.find('='))) == nullptr;
    if (unknownOption) {
        command = nullptr;
        std::fprintf(stderr, "quarvel: unknown option '%s'\n", first.c_str());
    } else if (command == nullptr && firstArgument != nullptr && firstArgument[0] != '-') {
        // CLI11 reports a mistyped command as a missing one.
        std::fprintf(stderr, "quarvel: '%s' is not a command\n", firstArgument);
    } else {
        std::fprintf(stderr, "quarvel: %s\n", error.what());
    }
    if (command != nullptr)
        std::fprintf(stderr, "Run 'quarvel %s --help' for its arguments and options.\n", command->get_name().c_str());
    else
        std::fprintf(stderr, "Run 'quarvel --help' for the commands, 'quarvel COMMAND --help' for one command.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "quarvel - MPEG audio Layer II decoder\n\n"
        "Reads MPEG-1 and MPEG-2 (lower sampling frequency) Layer II streams, shows their\n"
        "headers, converts them to WAV, plays them and keeps the decode settings.",
        "quarvel"};
    // The library's version is the one its objects were built as when the
    // command carries them, else the one of the shared library loaded.
#ifdef QUARVEL_CLI_CARRIES_LIBRARY
    const char* const linked = " (built into the command)";
#else
    const char* const linked = " (shared library)";
#endif
    app.set_version_flag("-V,--version", std::string("quarvel ") + QUARVEL_VERSION + "\nlibquarvel " +
                                             quarvel_version_string() + linked);
    app.require_subcommand(1);
    app.formatter(std::make_shared<CommandFormatter>());
    app.footer("Run 'quarvel COMMAND --help' for the options of one command.");
    quarvel::cli::AddRegisteredCommands(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive here too, with status 0.
        if (e.get_exit_code() == 0) return app.exit(e);
        return UsageError(app, e, argc > 1 ? argv[1] : nullptr);
    }
    return quarvel::cli::ExitStatus();
}
