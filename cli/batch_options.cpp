// SPDX-License-Identifier: BSD-2-Clause
#include "batch_options.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "batch_conversion.h"
#include "batch_report.h"
#include "cpu_budget.h"
#include "pcm_checksum.h"

namespace quarvel::cli {

void AddBatchOptions(CLI::App& cmd, BatchChoice& choice) {
    auto* dir = cmd.add_option("-o,--output-dir", choice.outDir, "Convert every input into DIR, as its name with .wav")
                    ->type_name("DIR");
    cmd.add_flag("-r,--recursive", choice.recursive, "With -o: the streams below directories given, at their paths")
        ->needs(dir);
    cmd.add_option("-j,--jobs", choice.jobs, "With -o: threads to convert on (default: the CPUs granted)")
        ->type_name("N")
        ->check(CLI::Range(1u, 4096u))
        ->needs(dir);
    cmd.add_option("--shard", choice.shard, "With -o: only the K-th of N slices of the inputs, for job arrays")
        ->type_name("K/N")
        ->needs(dir);
    cmd.add_option("--files-from", choice.filesFrom, "With -o: more inputs, one path a line (- for standard input)")
        ->type_name("FILE")
        ->needs(dir);
    cmd.add_flag("--list", choice.list, "With -o: print the inputs and outputs the run would convert, and stop")
        ->needs(dir);
    cmd.add_option("--report", choice.report, "With -o: a JSON line per input appended to FILE (- standard output)")
        ->type_name("FILE")
        ->needs(dir);
    cmd.add_flag("--verify-input", choice.verifyInput, "With -o: keep and compare a SHA-256 of each input")->needs(dir);
    cmd.add_flag("--retry-failed", choice.retryFailed, "With -o: try inputs recorded as failed again")->needs(dir);
}

namespace {

// One path a line; a line's end is "\n" or "\r\n", and empty lines are none.
bool ReadPathList(std::istream& in, std::vector<std::string>& paths) {
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) paths.push_back(line);
    }
    return !in.bad();
}

}  // namespace

bool ReadInputList(const std::string& path, std::vector<std::string>& inputs) {
    if (path == "-") return ReadPathList(std::cin, inputs);
    std::ifstream list(path);
    return list.is_open() && ReadPathList(list, inputs);
}

std::string RecordSettings(const quarvel_options& o, int flacLevel, bool metadata) {
    return "rate " + std::to_string(o.rate) + ", precision " + std::to_string(o.precision) + ", output " +
           std::to_string(o.output) + ", format " + std::to_string(o.format) + ", crc " + std::to_string(o.crc) +
           ", dab " + std::to_string(o.dab) + ", deemphasis " + std::to_string(o.deemphasis) +
           (flacLevel < 0 ? ", wav" : ", flac level " + std::to_string(flacLevel)) + (metadata ? "" : ", no metadata");
}

int RunBatchChoice(const BatchChoice& choice, const std::vector<std::string>& inputs, const quarvel_options& options,
                   bool force, bool quiet, bool strict, int flacLevel) {
    BatchOptions b;
    b.flac = flacLevel >= 0;
    b.flacLevel = b.flac ? flacLevel : 5;
    b.inputs = inputs;
    if (!choice.filesFrom.empty()) {
        if (!ReadInputList(choice.filesFrom, b.inputs)) {
            std::fprintf(stderr, "quarvel: %s: cannot read the list of inputs\n", choice.filesFrom.c_str());
            return 1;
        }
    }
    b.list = choice.list;
    const char* records = std::getenv("QUARVEL_BATCH_RECORDS");
    b.records = records == nullptr || std::string(records) != "0";
    b.verifyInput = choice.verifyInput;
    b.retryFailed = choice.retryFailed;
    if (b.verifyInput && !PcmChecksums())
        throw CLI::ValidationError("--verify-input", "this build has no checksums (it was built without libmd)");
    b.metadata = !choice.noMetadata;
    b.settings = RecordSettings(options, b.flac ? flacLevel : -1, b.metadata);
    b.outDir = choice.outDir;
    b.recursive = choice.recursive;
    b.force = force;
    b.quiet = quiet;
    b.strict = strict;
    b.jobs = choice.jobs != 0 ? choice.jobs : DefaultJobs();
    b.options = options;
    std::string error;
    if (!choice.shard.empty() && !ParseShard(choice.shard, b.shard, error))
        throw CLI::ValidationError("--shard", error);
    BatchReport report;
    if (!choice.report.empty() && !b.list) {
        if (!OpenBatchReport(choice.report, report, error)) {
            std::fprintf(stderr, "quarvel: %s: %s\n", choice.report.c_str(), error.c_str());
            return kExitRunFailed;
        }
        b.report = &report;
    }
    int status = RunBatchConversion(b);
    if (b.report != nullptr && !CloseBatchReport(report)) {
        std::fprintf(stderr, "quarvel: %s: the report could not be written whole\n", choice.report.c_str());
        status = kExitRunFailed;
    }
    return status;
}

}  // namespace quarvel::cli
