// SPDX-License-Identifier: BSD-2-Clause
// Subcommands register themselves here; main() builds the command line from them.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>

namespace quarvel::cli {

// Adds one subcommand to the application. `order` sorts the help listing.
struct CommandRegistration {
    CommandRegistration(int order, std::function<void(CLI::App&)> add);
};

void AddRegisteredCommands(CLI::App& app);

// Exit status a subcommand's callback sets (main returns it).
int& ExitStatus();

}  // namespace quarvel::cli
