// SPDX-License-Identifier: BSD-2-Clause
// --report FILE: one JSON object a line per input, written as each input
// is done with, so that a task killed part-way still leaves the record of
// what it did. Appended to (tasks of an array may share one report on a
// local file system; each line is one write).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "conversion_counts.h"

namespace quarvel::cli {

struct ReportLine {
    std::string input, output;
    std::string status;  // converted, kept, failed, failed-before, refused, error
    std::string reason;  // why, for any status but converted
    double audioSeconds = 0;
    ConversionCounts counts;
    double seconds = 0;  // wall time spent on the input
};

struct BatchReport {
    int fd = -1;
    bool owns = false;
    bool failed = false;  // a line could not be written
    std::mutex lock;
};

// "-" is standard output. False with the reason when it cannot be opened.
bool OpenBatchReport(const std::string& path, BatchReport& report, std::string& error);
void WriteReportLine(BatchReport& report, const ReportLine& line);
// False when any line could not be written or the report cannot be closed.
bool CloseBatchReport(BatchReport& report);

}  // namespace quarvel::cli
