// SPDX-License-Identifier: BSD-2-Clause
#include "batch_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace quarvel::cli {

bool OpenBatchReport(const std::string& path, BatchReport& report, std::string& error) {
    if (path == "-") {
        report.fd = STDOUT_FILENO;
        return true;
    }
    report.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (report.fd < 0) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    report.owns = true;
    return true;
}

void WriteReportLine(BatchReport& report, const ReportLine& l) {
    if (report.fd < 0) return;
    nlohmann::ordered_json j;
    j["input"] = l.input;
    j["output"] = l.output;
    j["status"] = l.status;
    if (!l.reason.empty()) j["reason"] = l.reason;
    if (l.status == "converted") {
        j["duration"] = l.audioSeconds;
        PutCounts(j, l.counts);
    }
    j["seconds"] = l.seconds;
    const std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    std::lock_guard<std::mutex> guard(report.lock);
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(report.fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            report.failed = true;
            return;
        }
        at += static_cast<size_t>(n);
    }
}

bool CloseBatchReport(BatchReport& report) {
    bool ok = !report.failed;
    if (report.owns && ::close(report.fd) != 0) ok = false;
    report.fd = -1;
    report.owns = false;
    return ok;
}

}  // namespace quarvel::cli
