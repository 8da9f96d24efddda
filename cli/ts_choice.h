// SPDX-License-Identifier: BSD-2-Clause
// The audio stream of a transport stream that decode and play take
// (--pid, --program, --language), and info's listing of them all.
#pragma once

#include <string>

#include "quarvel/decoder.h"

namespace CLI {
class App;
}

namespace quarvel::cli {

struct TsChoiceOptions {
    int pid = 0;
    int program = 0;
    std::string language;
};

void AddTsChoiceOptions(CLI::App& cmd, TsChoiceOptions& o);
void ApplyTsChoice(const TsChoiceOptions& o, quarvel_options& options);

// Prints the programs and audio streams of the transport stream at `path`
// (text, or one JSON object whose filename is `jsonName`). -1 when the
// file is no transport stream (it is shown as any other), else the exit
// status.
int ShowTsListing(const std::string& path, bool json, const std::string& jsonName);

}  // namespace quarvel::cli
