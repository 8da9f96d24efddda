// SPDX-License-Identifier: BSD-2-Clause
// The record a batch run keeps of each output, so that a re-run (a job
// re-submitted after a node failure, a run stopped and started again) skips
// exactly the work that is done and nothing else, and `quarvel verify` can
// prove afterwards what the archive holds. One small JSON file beside each
// output, ".NAME.quarvel.json" for NAME: written after the output has its
// name, replaced whole, never shared between tasks, so tasks on any number
// of machines can write into one tree (also over NFS) without a lock.
#pragma once

#include <cstdint>
#include <string>

#include "conversion_counts.h"

namespace quarvel::cli {

enum class RecordStatus { kConverted, kFailed };

struct OutputRecord {
    RecordStatus status = RecordStatus::kConverted;
    std::string input;         // the input's path below its input root (its slice key)
    uint64_t inputSize = 0;    // bytes
    int64_t inputMtimeNs = 0;  // modification time, nanoseconds since 1970
    std::string inputSha256;   // with --verify-input; else empty
    std::string settings;      // what the PCM depends on (RecordSettings)
    uint64_t outputSize = 0;   // bytes of the output file
    ConversionCounts counts;   // pcmMd5: of the output's PCM (pcm_checksum.h)
    std::string error;         // kFailed: why
    bool refused = false;      // kFailed: a damaged stream refused under --strict
};

std::string RecordPathFor(const std::string& output);

// Whether `name` is a record's file name, and the output it is of.
bool IsRecordName(const std::string& name, std::string& output);

// False with the reason when there is none or it cannot be read as one.
bool ReadOutputRecord(const std::string& path, OutputRecord& record, std::string& why);

// Written to a temporary, synced and renamed over the record.
bool WriteOutputRecord(const std::string& path, const OutputRecord& record, std::string& error);

}  // namespace quarvel::cli
