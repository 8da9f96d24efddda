// SPDX-License-Identifier: BSD-2-Clause
#include "batch_manifest.h"

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "conversion_files.h"

namespace quarvel::cli {
namespace {

constexpr char kSuffix[] = ".quarvel.json";
constexpr size_t kSuffixLength = sizeof kSuffix - 1;
constexpr int kRecordVersion = 1;

const char* StatusWord(RecordStatus status) {
    switch (status) {
        case RecordStatus::kConverted:
            return "converted";
        case RecordStatus::kFailed:
            return "failed";
    }
    return "failed";
}

}  // namespace

std::string RecordPathFor(const std::string& output) {
    const size_t slash = output.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    return dir + "." + name + kSuffix;
}

bool IsRecordName(const std::string& name, std::string& output) {
    if (name.size() <= 1 + kSuffixLength || name[0] != '.' ||
        name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) != 0)
        return false;
    output = name.substr(1, name.size() - 1 - kSuffixLength);
    return true;
}

bool ReadOutputRecord(const std::string& path, OutputRecord& record, std::string& why) {
    std::ifstream in(path);
    if (!in.is_open()) {
        why = "no record of a finished conversion";
        return false;
    }
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    if (j.is_discarded() || !j.is_object() || j.value("quarvel_record", 0) != kRecordVersion) {
        why = "its record cannot be read";
        return false;
    }
    const std::string status = j.value("status", "");
    if (status != "converted" && status != "failed") {
        why = "its record cannot be read";
        return false;
    }
    record.status = status == "converted" ? RecordStatus::kConverted : RecordStatus::kFailed;
    record.input = j.value("input", "");
    record.inputSize = j.value("input_size", uint64_t{0});
    record.inputMtimeNs = j.value("input_mtime_ns", int64_t{0});
    record.inputSha256 = j.value("input_sha256", "");
    record.settings = j.value("settings", "");
    record.outputSize = j.value("output_size", uint64_t{0});
    record.counts.framesDecoded = j.value("frames_decoded", uint64_t{0});
    record.counts.framesConcealed = j.value("frames_concealed", uint64_t{0});
    record.counts.bytesSkipped = j.value("bytes_skipped", uint64_t{0});
    record.counts.crcErrors = j.value("crc_errors", uint64_t{0});
    record.counts.crcUnchecked = j.value("crc_unchecked", uint64_t{0});
    record.counts.scfCrcErrors = j.value("scf_crc_errors", uint64_t{0});
    record.counts.pcmMd5 = j.value("pcm_md5", "");
    record.error = j.value("error", "");
    record.refused = j.value("refused", false);
    return true;
}

bool WriteOutputRecord(const std::string& path, const OutputRecord& r, std::string& error) {
    nlohmann::ordered_json j;
    j["quarvel_record"] = kRecordVersion;
    j["status"] = StatusWord(r.status);
    j["input"] = r.input;
    j["input_size"] = r.inputSize;
    j["input_mtime_ns"] = r.inputMtimeNs;
    if (!r.inputSha256.empty()) j["input_sha256"] = r.inputSha256;
    j["settings"] = r.settings;
    if (r.status == RecordStatus::kConverted) {
        j["output_size"] = r.outputSize;
        PutCounts(j, r.counts);
    } else {
        j["error"] = r.error;
        if (r.refused) j["refused"] = true;
    }
    // Paths are bytes; a name that is no UTF-8 is written with U+FFFD, and a
    // re-run then finds the record of another input and converts again.
    const std::string text = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    ConversionOutput out;
    if (!OpenConversionOutput(path, true, out, error)) return false;
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(out.fd, text.data() + at, text.size() - at);
        if (n <= 0) {
            error = "cannot write";
            DiscardConversionOutput(out);
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return CommitConversionOutput(out, error);
}

}  // namespace quarvel::cli
