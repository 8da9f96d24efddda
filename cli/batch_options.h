// SPDX-License-Identifier: BSD-2-Clause
// The options of quarvel decode -o DIR: -r, --jobs and --shard.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "quarvel/decoder.h"

namespace quarvel::cli {

struct BatchChoice {
    std::string outDir;
    bool recursive = false;
    unsigned jobs = 0;  // 0: the cores this process may run on
    std::string shard;
};

void AddBatchOptions(CLI::App& cmd, BatchChoice& choice);

// The cores this process may run on (its CPU affinity, which a job
// scheduler sets), at least 1.
unsigned AvailableCores();

// Converts `inputs` as `choice` says; the exit status.
int RunBatchChoice(const BatchChoice& choice, const std::vector<std::string>& inputs, const quarvel_options& options,
                   bool force, bool quiet, bool strict);

}  // namespace quarvel::cli
