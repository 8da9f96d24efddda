// SPDX-License-Identifier: BSD-2-Clause
#include "batch_options.h"

#include <sched.h>

#include "batch_conversion.h"

namespace quarvel::cli {

void AddBatchOptions(CLI::App& cmd, BatchChoice& choice) {
    auto* dir = cmd.add_option("-o,--output-dir", choice.outDir, "Convert every input into DIR, as its name with .wav")
                    ->type_name("DIR");
    cmd.add_flag("-r,--recursive", choice.recursive, "With -o: the streams below directories given, at their paths")
        ->needs(dir);
    cmd.add_option("-j,--jobs", choice.jobs, "With -o: threads to convert on (default: the usable cores)")
        ->type_name("N")
        ->check(CLI::Range(1u, 4096u))
        ->needs(dir);
    cmd.add_option("--shard", choice.shard, "With -o: only the K-th of N slices of the inputs, for job arrays")
        ->type_name("K/N")
        ->needs(dir);
}

unsigned AvailableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return 1;
}

int RunBatchChoice(const BatchChoice& choice, const std::vector<std::string>& inputs, const quarvel_options& options,
                   bool force, bool quiet, bool strict) {
    BatchOptions b;
    b.inputs = inputs;
    b.outDir = choice.outDir;
    b.recursive = choice.recursive;
    b.force = force;
    b.quiet = quiet;
    b.strict = strict;
    b.jobs = choice.jobs != 0 ? choice.jobs : AvailableCores();
    b.options = options;
    std::string error;
    if (!choice.shard.empty() && !ParseShard(choice.shard, b.shard, error))
        throw CLI::ValidationError("--shard", error);
    return RunBatchConversion(b);
}

}  // namespace quarvel::cli
