// SPDX-License-Identifier: BSD-2-Clause
// quarvel verify -o DIR [IN...]: what an archive run left, checked against
// its records: every output present, of the recorded size, its PCM of the
// recorded MD5 (read from the output itself); with the inputs given, every
// one of them converted, from the input as it is now.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "batch_conversion.h"
#include "batch_manifest.h"
#include "command_registry.h"
#include "flac_output.h"
#include "pcm_checksum.h"

namespace quarvel::cli {
namespace {

namespace fs = std::filesystem;

struct VerifyChoice {
    std::string outDir;
    bool recursive = false;
    std::string filesFrom;
    std::vector<std::string> inputs;
    std::string fileFormat = "wav";
};

struct Tally {
    size_t verified = 0, problems = 0;
};

void Problem(Tally& tally, const std::string& name, const std::string& what) {
    std::fprintf(stderr, "quarvel: %s: %s\n", name.c_str(), what.c_str());
    ++tally.problems;
}

// One output against its record. `input` (when not empty) is the input the
// output is expected from, as it is now.
void CheckOutput(const std::string& output, const std::string& input, const std::string& relative, Tally& tally) {
    OutputRecord record;
    std::string why;
    if (!ReadOutputRecord(RecordPathFor(output), record, why)) return Problem(tally, output, why);
    if (record.status == RecordStatus::kFailed)
        return Problem(tally, output, "not converted: its input failed: " + record.error);
    if (!input.empty()) {
        struct stat st;
        if (record.input != relative)
            return Problem(tally, output, "its record is of another input (" + record.input + ")");
        if (::stat(input.c_str(), &st) != 0) return Problem(tally, input, "cannot be read");
        const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (static_cast<uint64_t>(st.st_size) != record.inputSize || mtime != record.inputMtimeNs)
            return Problem(tally, output, "its input changed after it was converted");
    }
    const int fd = ::open(output.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        return Problem(tally, output, "is missing");
    }
    if (static_cast<uint64_t>(st.st_size) != record.outputSize) {
        ::close(fd);
        return Problem(
            tally, output,
            "has " + std::to_string(st.st_size) + " bytes, not the recorded " + std::to_string(record.outputSize));
    }
    if (!record.counts.pcmMd5.empty() && PcmChecksums()) {
        std::string md5;
        const bool flac = output.size() > 5 && output.compare(output.size() - 5, 5, ".flac") == 0;
        const bool read = flac ? FlacPcmMd5(fd, md5, why) : WavePcmMd5(fd, md5, why);
        ::close(fd);
        if (!read) return Problem(tally, output, why);
        if (md5 != record.counts.pcmMd5) return Problem(tally, output, "its PCM is not the recorded (MD5 " + md5 + ")");
    } else {
        ::close(fd);
    }
    ++tally.verified;
}

// Without inputs: every record below DIR, and every WAV file without one.
void CheckTree(const std::string& dir, Tally& tally) {
    std::error_code ec;
    std::vector<std::string> records, outputs;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) return Problem(tally, dir, "cannot be read: " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string output;
        const std::string name = it->path().filename().string();
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        if (IsRecordName(name, output))
            records.push_back((it->path().parent_path() / output).string());
        else if (name[0] != '.' && (fs::path(name).extension() == ".wav" || fs::path(name).extension() == ".flac"))
            outputs.push_back(it->path().string());
    }
    std::sort(records.begin(), records.end());
    std::sort(outputs.begin(), outputs.end());
    for (const std::string& output : records) CheckOutput(output, "", "", tally);
    for (const std::string& output : outputs)
        if (!std::binary_search(records.begin(), records.end(), output))
            Problem(tally, output, "has no record: it is no output of a finished conversion");
}

const CommandRegistration registration(25, [](CLI::App& app) {
    auto* cmd = app.add_subcommand("verify", "Check the outputs of an archive run against their records");
    cmd->description(
        "Check the outputs of an archive run against their records\n"
        "Every output present, of its recorded size and PCM checksum; with the inputs given (as to\n"
        "decode -o), every input converted from the file as it is. The details: man quarvel.");
    cmd->footer("Examples:\n  quarvel verify -o /archive/wav\n  quarvel verify -o /archive/wav -r /archive/mp2");
    auto c = std::make_shared<VerifyChoice>();
    cmd->add_option("-o,--output-dir", c->outDir, "The directory decode -o wrote")->type_name("DIR")->required();
    cmd->add_flag("-r,--recursive", c->recursive, "The streams below directories given, as decode -r takes them");
    cmd->add_option("--files-from", c->filesFrom, "More inputs, one path a line (- for standard input)")
        ->type_name("FILE");
    cmd->add_option("-f,--file-format,--to", c->fileFormat, "What the run wrote: wav (default) or flac")
        ->type_name("FORMAT")
        ->transform(CLI::IsMember({"wav", "flac"}, CLI::ignore_case));
    cmd->add_option("IN", c->inputs, "The inputs the run was given");
    cmd->callback([c] {
        Tally tally;
        if (c->inputs.empty() && c->filesFrom.empty()) {
            CheckTree(c->outDir, tally);
        } else {
            BatchOptions b;
            b.inputs = c->inputs;
            b.outDir = c->outDir;
            b.recursive = c->recursive;
            b.flac = c->fileFormat == "flac";
            if (!c->filesFrom.empty() && !ReadInputList(c->filesFrom, b.inputs)) {
                std::fprintf(stderr, "quarvel: %s: cannot read the list of inputs\n", c->filesFrom.c_str());
                ExitStatus() = 1;
                return;
            }
            for (const BatchItem& item : ListBatch(b)) {
                if (!item.problem.empty())
                    Problem(tally, item.in, item.problem);
                else
                    CheckOutput(item.out, item.in, item.relative, tally);
            }
        }
        std::fprintf(stderr, "quarvel: %zu output%s verified, %zu problem%s%s\n", tally.verified,
                     tally.verified == 1 ? "" : "s", tally.problems, tally.problems == 1 ? "" : "s",
                     PcmChecksums() ? "" : " (sizes only: this build has no checksums)");
        ExitStatus() = tally.problems == 0 ? 0 : 1;
    });
});

}  // namespace
}  // namespace quarvel::cli
