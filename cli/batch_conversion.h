// SPDX-License-Identifier: BSD-2-Clause
// quarvel decode -o DIR IN...: many inputs converted on every core, each
// into DIR under its own name with .wav, long inputs cut into pieces
// (parallel_decode.h) so that the threads stay busy to the last file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exit_status.h"
#include "quarvel/decoder.h"
#include "shard.h"

namespace quarvel::cli {

struct BatchOptions {
    std::vector<std::string> inputs;  // files, and directories with `recursive`
    std::string outDir;
    bool recursive = false;
    bool force = false;  // replace outputs that exist
    bool quiet = false;
    bool strict = false;  // a damaged stream fails and leaves no output
    unsigned jobs = 1;
    Shard shard;
    bool list = false;         // print the slice's inputs and outputs instead of converting
    bool verifyInput = false;  // record and compare a SHA-256 of each input
    bool retryFailed = false;  // try inputs recorded as failed again
    std::string settings;      // what the PCM depends on, as the records keep it
    struct BatchReport* report = nullptr;
    bool flac = false;  // FLAC files (.flac) instead of WAV files
    // Records, checksums and syncs (off only to measure what they cost:
    // QUARVEL_BATCH_RECORDS=0; a run without them keeps no output as complete).
    bool records = true;
    int flacLevel = 5;
    bool metadata = true;  // WAV outputs carry the input's chunks and tags over
    quarvel_options options{};
};

// One input and the output it gets; `problem` says why it cannot be
// converted before it is tried (a directory without -r, a name taken twice).
struct BatchItem {
    std::string in;
    std::string out;
    std::string problem;
    std::string relative;  // the path below its input root (a file given itself: its name); picks its slice
};

// The inputs, each directory's files (.mp2, .mpa, .m2a, .mpga, in any case)
// among them, in the byte order of their paths, with their outputs: a
// file's name with its extension replaced by .wav in DIR, a directory's
// files at their relative paths below DIR. Then the shard's slice of them.
// .wav and .bwf files below a directory are among them when their data is
// MPEG audio; the others (PCM) go to `leftAlone`, when given.
std::vector<BatchItem> ListBatch(const BatchOptions& options, std::vector<std::string>* leftAlone = nullptr);

// --files-from: the paths of FILE ("-" standard input), one a line (CR LF
// too; empty lines are none), added to `inputs`. False when it cannot be read.
bool ReadInputList(const std::string& path, std::vector<std::string>& inputs);

// Converts the list (with `list`, prints it: "IN<tab>OUT" lines on standard
// output, inputs that would fail on standard error); one line per file as
// it completes, a progress bar on a terminal, a summary at the end. Each
// output gets its record (batch_manifest.h); an output whose record says it
// is complete is left as it is. The exit status: 0 when every input is
// converted or complete (or recorded as failed before), 1 when any input
// could not be converted (they are named; the others are converted all the
// same), else 3 when inputs were refused for damage under --strict, and 4
// before them all when the run itself failed.
int RunBatchConversion(const BatchOptions& options);

}  // namespace quarvel::cli
