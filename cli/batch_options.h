// SPDX-License-Identifier: BSD-2-Clause
// The options of quarvel decode -o DIR: -r, --jobs, --shard, --files-from and --list.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "quarvel/decoder.h"

namespace quarvel::cli {

struct BatchChoice {
    std::string outDir;
    bool recursive = false;
    unsigned jobs = 0;  // 0: DefaultJobs()
    std::string shard;
    std::string filesFrom;  // more inputs, a path a line; "-" standard input
    bool list = false;
    std::string report;  // --report FILE
    bool verifyInput = false;
    bool retryFailed = false;
    bool noMetadata = false;  // WAV outputs carry nothing over from their inputs
};

void AddBatchOptions(CLI::App& cmd, BatchChoice& choice);

// What an output's PCM depends on, in the words its record keeps: outputs
// recorded at other settings are converted again.
// flacLevel: -1 for WAV files; `metadata`: the input's chunks and tags carried over.
std::string RecordSettings(const quarvel_options& options, int flacLevel, bool metadata);

// Converts `inputs` as `choice` says, into FLAC files at `flacLevel` (0 to
// 8) or, with -1, WAV files; the exit status.
int RunBatchChoice(const BatchChoice& choice, const std::vector<std::string>& inputs, const quarvel_options& options,
                   bool force, bool quiet, bool strict, int flacLevel);

}  // namespace quarvel::cli
