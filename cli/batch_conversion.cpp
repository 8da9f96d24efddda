// SPDX-License-Identifier: BSD-2-Clause
#include "batch_conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "batch_manifest.h"
#include "batch_report.h"
#include "conversion_files.h"
#include "damage_report.h"
#include "flac_output.h"
#include "parallel_decode.h"
#include "pcm_checksum.h"
#include "progress_bar.h"
#include "riff_metadata.h"

namespace quarvel::cli {
namespace {

namespace fs = std::filesystem;

enum class Found { kOther, kStream, kWave };

Found StreamExtension(const fs::path& path) {
    std::string e = path.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (e == ".mp2" || e == ".mpa" || e == ".m2a" || e == ".mpga" || e == ".ts" || e == ".m2ts" || e == ".mts" ||
        e == ".trp")
        return Found::kStream;
    return e == ".wav" || e == ".bwf" ? Found::kWave : Found::kOther;
}

// A WAV or BWF file whose data is MPEG audio, by its fmt chunk's format tag.
bool HoldsMpeg(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // said when it is opened to be converted
    const InputMetadata m = ReadInputMetadata(FileSource(fd));
    ::close(fd);
    return m.riff && m.formatTag == kWaveFormatMpeg;
}

std::string WithExtension(const fs::path& path, const BatchOptions& o) {
    return fs::path(path).replace_extension(o.flac ? ".flac" : ".wav").string();
}

// A file given itself is at its name below its input root.
std::string Name(const std::string& path) {
    fs::path p = fs::path(path).lexically_normal();
    if (p.filename().empty()) p = p.parent_path();
    return p.filename().generic_string();
}

void ListDirectory(const std::string& dir, const BatchOptions& o, std::vector<BatchItem>& items,
                   std::vector<std::string>* leftAlone) {
    std::error_code ec;
    std::vector<std::string> found;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) {
        items.push_back({dir, "", "cannot read the directory: " + ec.message(), Name(dir)});
        return;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code fileError;
        if (!it->is_regular_file(fileError)) continue;
        const Found kind = StreamExtension(it->path());
        if (kind == Found::kWave && !HoldsMpeg(it->path())) {
            if (leftAlone != nullptr) leftAlone->push_back(it->path().string());
        } else if (kind != Found::kOther) {
            found.push_back(it->path().lexically_relative(dir).generic_string());
        }
    }
    for (const std::string& rel : found)
        items.push_back(
            {(fs::path(dir) / rel).string(), (fs::path(o.outDir) / WithExtension(rel, o)).string(), "", rel});
}

struct Totals {
    size_t converted = 0, failed = 0, refused = 0, failedBefore = 0, damaged = 0, skipped = 0, runErrors = 0;
    uint64_t audioUs = 0;
    std::vector<std::string> failures;
};

// How an input that did not convert failed: judged by the decoder (not
// audio, damaged under --strict: the same again on any re-run, so it is
// recorded), or by the run (a read or write error, a full disk: worth a
// retry, so it is not).
enum class Failure { kInput, kRefused, kRun };

// A file that has no name (so nothing is left of it however the process
// ends), in `dir`: O_TMPFILE, or where the file system has none a temporary
// removed at once.
int UnnamedFileIn(const std::string& dir) {
    const std::string where = dir.empty() ? "." : dir;
    int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string path = where + "/.pcm.quarvel-XXXXXX";
    fd = ::mkstemp(path.data());
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Cuts off rather than rounds, and drops the tenths from one hour up: 65,430,000 us gives "1:05.4"
// and 3,725,900,000 us gives "1:02:05".
std::string Duration(uint64_t us) {
    const uint64_t tenths = us / 100000;
    char text[48];
    const unsigned long long s = tenths / 10;
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu.%llu", s / 60, s % 60,
                      static_cast<unsigned long long>(tenths % 10));
    return text;
}

// One input on its way: opened and scanned, its pieces handed out to the
// threads; the thread that decodes its last piece finishes it.
struct FileTask {
    size_t item;
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    OutputRecord record;  // the input's identity, filled as the conversion goes
    int in = -1;
    int pcm = -1;  // FLAC: the PCM the pieces decode into, encoded once they are done
    StreamJob job;
    std::vector<std::string> comments;  // a FLAC output's, carried over from the input
    ConversionOutput output;
    size_t handedOut = 0, done = 0;
};

class BatchRun {
  public:
    BatchRun(const BatchOptions& o, std::vector<BatchItem> items, std::vector<std::string> leftAlone)
        : o_(o), items_(std::move(items)), leftAlone_(std::move(leftAlone)) {
        for (const BatchItem& item : items_) {
            struct stat st;
            if (item.problem.empty() && ::stat(item.in.c_str(), &st) == 0)
                totalBytes_ += static_cast<uint64_t>(st.st_size);
        }
    }

    int Run() {
        const unsigned threads = std::max(1u, o_.jobs);
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) workers.emplace_back([this] { Work(); });
        const bool bar = !o_.quiet && ::isatty(STDERR_FILENO);
        if (bar) {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!changed_.wait_for(lock, std::chrono::milliseconds(200),
                                      [this] { return finished_ == items_.size(); })) {
                uint64_t bytes = doneBytes_;
                for (const auto& task : active_) bytes += std::min(task->job.progress.load(), task->job.inputBytes);
                std::lock_guard<std::mutex> print(print_);
                DrawProgress((std::to_string(finished_) + "/" + std::to_string(items_.size()) + " files").c_str(),
                             totalBytes_ == 0 ? 0 : static_cast<double>(bytes) / static_cast<double>(totalBytes_));
                barShown_ = true;
            }
        }
        for (std::thread& t : workers) t.join();
        if (barShown_) ClearProgress();
        Summary();
        if (totals_.runErrors != 0) return kExitRunFailed;
        if (totals_.failed != 0) return 1;
        return totals_.refused != 0 ? kStrictRefusedExit : 0;
    }

  private:
    // The lock is held at the top of each round and given up only around the slow work, so every
    // choice is made on a consistent view of the lists.
    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The earliest opened task with pieces left comes first, so inputs already begun are
            // finished before new ones are started.
            FileTask* task = nullptr;
            for (auto& t : active_)
                if (t->handedOut < t->job.cuts.size()) {
                    task = t.get();
                    break;
                }
            if (task != nullptr) {
                // Claimed before the lock is released, so no two threads decode the same piece.
                const size_t piece = task->handedOut++;
                lock.unlock();
                DecodeStreamJobPiece(task->job, piece);
                lock.lock();
                // Counted under the lock, so exactly one thread sees the last piece done, and it
                // need not be the one that claimed the last piece.
                if (++task->done == task->job.cuts.size()) {
                    lock.unlock();
                    // The task is still in active_ here, but all its pieces are handed out, so no
                    // other thread picks it up.
                    Complete(*task);
                    lock.lock();
                    Retire(task);
                }
                continue;
            }
            // Bounds the inputs open at once, counting those still being opened. The split below
            // depends on how many remain: with 10 inputs and 4 jobs the first six are opened with
            // a split of 1, the last four with 4.
            if (next_ < items_.size() && active_.size() + opening_ < std::max(2u, o_.jobs)) {
                const size_t item = next_++;
                // Holds a place under the limit and keeps idle threads from leaving while this
                // input may still bring pieces.
                ++opening_;
                // Inputs still waiting keep the threads busy; the last ones are cut.
                const unsigned split = items_.size() - next_ >= o_.jobs ? 1 : o_.jobs;
                lock.unlock();
                auto t = std::make_unique<FileTask>();
                t->item = item;
                const bool ready = Open(*t, split);
                lock.lock();
                --opening_;
                if (ready) {
                    active_.push_back(std::move(t));
                } else {
                    // An input that failed or was skipped never becomes active, so it is counted
                    // as finished here. Otherwise Run would wait for it without end.
                    ++finished_;
                    changed_.notify_all();
                }
                changed_.notify_all();
                continue;
            }
            // An input still being opened or decoded keeps the threads here, since it may yet have
            // pieces to share.
            if (next_ == items_.size() && active_.empty() && opening_ == 0) return;
            changed_.wait(lock);
        }
    }

    // Call with mutex_ held. Erasing destroys the task, so the pointer is dead afterwards and the
    // size is read first.
    void Retire(FileTask* task) {
        doneBytes_ += task->job.inputBytes;
        active_.erase(std::find_if(active_.begin(), active_.end(), [&](const auto& t) { return t.get() == task; }));
        ++finished_;
        changed_.notify_all();
    }

    // An input that did not convert: named, counted, recorded when the
    // decoder judged it (so a re-run need not try it again), reported.
    void Fail(FileTask& t, const std::string& text, Failure kind) {
        const BatchItem& item = items_[t.item];
        std::string recordError;
        if (kind != Failure::kRun && o_.records && !item.out.empty() && !t.record.input.empty()) {
            t.record.status = RecordStatus::kFailed;
            t.record.error = text;
            t.record.refused = kind == Failure::kRefused;
            // The record stands where the output would: its folder may not
            // exist yet when no other input of that folder got that far.
            std::error_code ec;
            fs::create_directories(fs::path(item.out).parent_path(), ec);
            if (!WriteOutputRecord(RecordPathFor(item.out), t.record, recordError)) kind = Failure::kRun;
        }
        Report(t, kind == Failure::kRefused ? "refused" : kind == Failure::kInput ? "failed" : "error", text);
        std::lock_guard<std::mutex> print(print_);
        Clear();
        std::fprintf(stderr, "quarvel: %s: %s\n", item.in.c_str(), text.c_str());
        if (!recordError.empty())
            std::fprintf(stderr, "quarvel: %s: cannot write its record: %s\n", item.out.c_str(), recordError.c_str());
        switch (kind) {
            case Failure::kInput:
                ++totals_.failed;
                break;
            case Failure::kRefused:
                ++totals_.refused;
                break;
            case Failure::kRun:
                ++totals_.runErrors;
                break;
        }
        totals_.failures.push_back(item.in);
    }

    // A converted input's line carries its counts (those of t.record).
    void Report(const FileTask& t, const char* status, const std::string& reason) {
        if (o_.report == nullptr) return;
        const BatchItem& item = items_[t.item];
        ReportLine line;
        line.input = item.in;
        line.output = item.out;
        line.status = status;
        line.reason = reason;
        if (line.status == "converted") {
            line.audioSeconds = static_cast<double>(t.job.scan.duration_us) / 1e6;
            line.counts = t.record.counts;
        }
        line.seconds = Seconds(t.began);
        WriteReportLine(*o_.report, line);
    }

    // Whether the output at hand is done: its record says it is complete for
    // this input at these settings, and the file has the recorded size. Also
    // an input recorded as bad is not tried again unless asked. Else the
    // reason it is converted (again).
    enum class Judgement { kConvert, kComplete, kFailedBefore };
    Judgement Judge(FileTask& t, std::string& why) {
        const BatchItem& item = items_[t.item];
        OutputRecord old;
        struct stat out;
        const bool exists = ::lstat(item.out.c_str(), &out) == 0;
        if (!ReadOutputRecord(RecordPathFor(item.out), old, why)) return Judgement::kConvert;
        if (old.input != t.record.input) {
            why = "its record is of another input (" + old.input + ")";
            return Judgement::kConvert;
        }
        if (old.inputSize != t.record.inputSize || old.inputMtimeNs != t.record.inputMtimeNs) {
            why = "the input changed after its record was made";
            return Judgement::kConvert;
        }
        if (o_.verifyInput && old.inputSha256 != t.record.inputSha256) {
            why = old.inputSha256.empty() ? "its record has no checksum of the input"
                                          : "the input's checksum is not the recorded one";
            return Judgement::kConvert;
        }
        if (old.settings != t.record.settings) {
            why = "its record is of other settings (" + old.settings + ")";
            return Judgement::kConvert;
        }
        if (old.status == RecordStatus::kFailed) {
            // A refusal under --strict stands only for another strict run.
            if (o_.retryFailed || (old.refused && !o_.strict)) {
                why = "it failed before: " + old.error;
                return Judgement::kConvert;
            }
            why = old.error;
            return Judgement::kFailedBefore;
        }
        if (!exists) {
            why = "is missing";
            return Judgement::kConvert;
        }
        if (!S_ISREG(out.st_mode) || static_cast<uint64_t>(out.st_size) != old.outputSize) {
            why = "its size is not the recorded " + std::to_string(old.outputSize) + " bytes";
            return Judgement::kConvert;
        }
        return Judgement::kComplete;
    }

    // The bar, taken off the line before a file's line is printed; redrawn at the next tick.
    void Clear() {
        // Call with print_ held, which also guards barShown_ while the workers run.
        if (barShown_) ClearProgress();
    }

    bool Open(FileTask& t, unsigned threads) {
        const BatchItem& item = items_[t.item];
        if (!item.problem.empty()) {
            Fail(t, item.problem, Failure::kInput);
            return false;
        }
        t.in = ::open(item.in.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (t.in < 0 || ::fstat(t.in, &st) != 0) {
            const std::string why = std::string("cannot open: ") + std::strerror(errno);
            if (t.in >= 0) ::close(t.in);
            Fail(t, why, Failure::kInput);
            return false;
        }
        t.record.input = item.relative;
        t.record.inputSize = static_cast<uint64_t>(st.st_size);
        t.record.inputMtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        t.record.settings = o_.settings;
        std::string error;
        if (o_.verifyInput && !Sha256OfFile(t.in, t.record.inputSha256, error)) {
            ::close(t.in);
            Fail(t, error, Failure::kRun);
            return false;
        }
        if (!o_.force && o_.records) {
            std::string why;
            switch (Judge(t, why)) {
                case Judgement::kComplete:
                    ::close(t.in);
                    Kept(t);
                    return false;
                case Judgement::kFailedBefore:
                    ::close(t.in);
                    FailedBefore(t, why);
                    return false;
                case Judgement::kConvert:
                    if (::access(item.out.c_str(), F_OK) == 0) {
                        std::lock_guard<std::mutex> print(print_);
                        Clear();
                        std::fprintf(stderr, "quarvel: %s: %s is converted again: %s\n", item.in.c_str(),
                                     item.out.c_str(), why.c_str());
                    }
                    break;
            }
        }
        int status = QUARVEL_OK;
        bool ok = OpenStreamJob(t.job, item.in.c_str(), t.in, o_.options, &status);
        Failure kind = status == QUARVEL_ERROR_IO ? Failure::kRun : Failure::kInput;
        if (!ok) error = t.job.error;
        if (ok && o_.metadata) CarryMetadata(t);
        std::error_code ec;
        if (ok) fs::create_directories(fs::path(item.out).parent_path(), ec);
        if (ok && SameFile(t.in, item.out)) {
            ok = false;
            error = "the output " + item.out + " is the input file";
        }
        if (ok && !OpenConversionOutput(item.out, o_.force, t.output, error)) {
            ok = false;
            kind = Failure::kRun;
        }
        t.output.durable = o_.records;
        if (ok && t.output.tempPath.empty()) {
            DiscardConversionOutput(t.output);
            ok = false;
            error = item.out + " is not a regular file";
            kind = Failure::kRun;
        }
        if (ok) {
            PlanStreamJob(t.job, threads, MinPieceFrames());
            // FLAC frames carry their own numbers and checksums, so pieces
            // are not encoded apart: they decode into one unnamed PCM file
            // beside the output, which is encoded when the last is done.
            if (o_.flac) t.pcm = UnnamedFileIn(fs::path(item.out).parent_path().string());
            if (o_.flac && t.pcm < 0) {
                error = item.out + ": cannot make a file beside it: " + std::strerror(errno);
                DiscardConversionOutput(t.output);
                ok = false;
                kind = Failure::kRun;
            } else if (!BeginStreamJobOutput(t.job, o_.flac ? t.pcm : t.output.fd, !o_.flac)) {
                error = item.out + ": write error: " + std::strerror(errno);
                DiscardConversionOutput(t.output);
                if (t.pcm >= 0) ::close(t.pcm);
                ok = false;
                kind = Failure::kRun;
            }
        }
        if (!ok) {
            ::close(t.in);
            Fail(t, error, kind);
        }
        return ok;
    }

    // The input's chunks and tags, for the output's header; what had to be
    // passed over is said.
    void CarryMetadata(FileTask& t) {
        const InputMetadata metadata = ReadInputMetadata(FileSource(t.in));
        if (o_.flac)
            t.comments = VorbisComments(metadata, t.job.info);
        else
            t.job.metadataChunks = MetadataChunks(metadata, t.job.info, "quarvel " QUARVEL_VERSION);
        if (metadata.warnings.empty()) return;
        std::lock_guard<std::mutex> print(print_);
        Clear();
        for (const std::string& w : metadata.warnings)
            std::fprintf(stderr, "quarvel: %s: warning: %s\n", items_[t.item].in.c_str(), w.c_str());
    }

    void Kept(const FileTask& t) {
        const BatchItem& item = items_[t.item];
        Report(t, "kept", "complete by its record");
        std::lock_guard<std::mutex> print(print_);
        Clear();
        if (!o_.quiet)
            std::fprintf(stderr, "quarvel: %s: %s is complete, left as it is (--force converts it again)\n",
                         item.in.c_str(), item.out.c_str());
        ++totals_.skipped;
    }

    void FailedBefore(const FileTask& t, const std::string& why) {
        const BatchItem& item = items_[t.item];
        Report(t, "failed-before", why);
        std::lock_guard<std::mutex> print(print_);
        Clear();
        if (!o_.quiet)
            std::fprintf(stderr, "quarvel: %s: failed before, not tried again (--retry-failed tries it): %s\n",
                         item.in.c_str(), why.c_str());
        ++totals_.failedBefore;
    }

    void Complete(FileTask& t) {
        const BatchItem& item = items_[t.item];
        quarvel_counters c{};
        bool ok = FinishStreamJob(t.job, &c);
        const uint64_t leadingZeros = ok ? LeadingZeros(t.job.leading, t.in) : 0;
        ::close(t.in);
        std::string error = t.job.error;
        Failure kind = RunError(t.job) ? Failure::kRun : Failure::kInput;
        DamageFacts facts;
        facts.counts = c;
        facts.leadingZeros = leadingZeros;
        if (ok && o_.strict && StrictRefuses(facts)) {
            std::lock_guard<std::mutex> print(print_);
            Clear();
            WarnDamage(item.in, facts, o_.quiet);
            ok = false;
            error = "damaged stream refused (--strict)";
            kind = Failure::kRefused;
        }
        if (ok && o_.flac && !EncodeFlac(t, error)) {
            ok = false;
            error = item.out + ": " + error;
            kind = Failure::kRun;
        }
        if (t.pcm >= 0) ::close(t.pcm);
        // The PCM's checksum from the file as written, before it has its name
        // (FLAC's encoder keeps it of the samples it took).
        struct stat written;
        if (ok &&
            ((!o_.flac && o_.records && !Md5OfFileFrom(t.output.fd, t.job.dataStart, t.record.counts.pcmMd5, error)) ||
             ::fstat(t.output.fd, &written) != 0)) {
            ok = false;
            error = item.out + ": " + (error.empty() ? std::strerror(errno) : error);
            kind = Failure::kRun;
        }
        if (ok) {
            t.record.status = RecordStatus::kConverted;
            t.record.outputSize = static_cast<uint64_t>(written.st_size);
            t.record.counts.framesDecoded = c.frames_decoded;
            t.record.counts.framesConcealed = c.frames_concealed;
            t.record.counts.bytesSkipped = c.bytes_skipped;
            t.record.counts.crcErrors = c.crc_errors;
            t.record.counts.crcUnchecked = c.crc_unchecked;
            t.record.counts.scfCrcErrors = c.scf_crc_errors;
        }
        // Whatever the moment a kill strikes, no record may say "complete"
        // of a file that is not the one it describes. A new output gets its
        // record first, then its name: a kill between leaves a record whose
        // output is missing, which a re-run converts. An output that
        // replaces another loses the old record first and gets the new one
        // after: a kill between leaves a whole output without a record,
        // which a re-run converts again (the two may differ in their PCM
        // alone, at the same size).
        const std::string recordPath = RecordPathFor(item.out);
        struct stat earlier;
        const bool replaces = ::lstat(item.out.c_str(), &earlier) == 0;
        const bool record = o_.records;
        if (ok && record && !replaces && !WriteOutputRecord(recordPath, t.record, error)) {
            ok = false;
            error = item.out + ": cannot write its record: " + error;
            kind = Failure::kRun;
        }
        if (ok && replaces &&
            ((::unlink(recordPath.c_str()) != 0 && errno != ENOENT) || (record && !SyncDirectoryOf(recordPath)))) {
            ok = false;
            error = recordPath + ": cannot remove the earlier record: " + std::strerror(errno);
            kind = Failure::kRun;
        }
        if (ok && !CommitConversionOutput(t.output, error)) {
            ok = false;
            error = item.out + ": " + error;
            kind = Failure::kRun;
            if (record && !replaces) ::unlink(recordPath.c_str());
        } else if (!ok) {
            DiscardConversionOutput(t.output);
        }
        if (ok && record && replaces && !WriteOutputRecord(recordPath, t.record, error)) {
            ok = false;
            error = item.out + ": cannot write its record: " + error;
            kind = Failure::kRun;
        }
        if (!ok) return Fail(t, error, kind);
        Report(t, "converted", "");
        std::lock_guard<std::mutex> print(print_);
        Clear();
        ++totals_.converted;
        totals_.audioUs += t.job.scan.duration_us;
        if (WarnDamage(item.in, facts, o_.quiet)) ++totals_.damaged;
        if (!o_.quiet)
            std::fprintf(stderr, "quarvel: %s -> %s (%s)\n", item.in.c_str(), item.out.c_str(),
                         Duration(t.job.scan.duration_us).c_str());
    }

    // The decoded PCM of a FLAC task into its output, in the thread that
    // finished its last piece.
    bool EncodeFlac(FileTask& t, std::string& error) {
        const quarvel_stream_info& info = t.job.info;
        const uint32_t bits = info.format == QUARVEL_FORMAT_S24 ? 24 : 16;
        const uint64_t bytes = static_cast<uint64_t>(::lseek(t.pcm, 0, SEEK_END));
        const uint64_t perFrame = static_cast<uint64_t>(info.output_channels) * (bits / 8);
        FlacOutput flac;
        if (!BeginFlac(flac, t.output.fd, info.output_rate, static_cast<uint32_t>(info.output_channels), bits,
                       o_.flacLevel, bytes / perFrame, error, t.comments))
            return false;
        std::vector<uint8_t> block(1 << 20);
        const size_t whole = block.size() / perFrame * perFrame;
        for (uint64_t at = 0; at < bytes;) {
            const ssize_t n =
                ::pread(t.pcm, block.data(), std::min<uint64_t>(whole, bytes - at), static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = std::string("cannot read its PCM back: ") + std::strerror(n < 0 ? errno : EIO);
                return false;
            }
            if (!WriteFlac(flac, block.data(), static_cast<size_t>(n), error)) return false;
            at += static_cast<uint64_t>(n);
        }
        if (!FinishFlac(flac, error)) return false;
        t.record.counts.pcmMd5 = PcmChecksums() ? flac.md5 : "";
        return true;
    }

    // A read or write error of a piece: the run's, not the stream's.
    static bool RunError(const StreamJob& job) {
        for (const PieceResult& r : job.results)
            if (r.status == QUARVEL_ERROR_IO) return true;
        return false;
    }

    void Summary() {
        if (!o_.quiet || totals_.failed != 0) {
            char hours[32];
            std::snprintf(hours, sizeof hours, "%.2f", static_cast<double>(totals_.audioUs) / 3.6e9);
            std::fprintf(stderr,
                         "quarvel: %zu file%s converted (%s hours of audio), %zu failed, %zu with damage, %zu left as "
                         "they were\n",
                         totals_.converted, totals_.converted == 1 ? "" : "s", hours,
                         totals_.failed + totals_.refused + totals_.runErrors, totals_.damaged, totals_.skipped);
            if (!leftAlone_.empty()) {
                std::fprintf(stderr, "quarvel: %zu PCM WAV file%s left alone (no MPEG audio in %s):", leftAlone_.size(),
                             leftAlone_.size() == 1 ? "" : "s", leftAlone_.size() == 1 ? "it" : "them");
                for (const std::string& name : leftAlone_) std::fprintf(stderr, " %s", name.c_str());
                std::fprintf(stderr, "\n");
            }
            if (totals_.failedBefore != 0)
                std::fprintf(stderr, "quarvel: %zu failed before and not tried again (--retry-failed tries them)\n",
                             totals_.failedBefore);
        }
        for (const std::string& name : totals_.failures) std::fprintf(stderr, "quarvel: failed: %s\n", name.c_str());
    }

    const BatchOptions& o_;
    std::vector<BatchItem> items_;
    std::vector<std::string> leftAlone_;  // PCM WAV files found below the directories
    uint64_t totalBytes_ = 0, doneBytes_ = 0;
    std::mutex mutex_;  // the lists below
    std::condition_variable changed_;
    // Held by pointer, so a task keeps its address while others are added or removed and its
    // pieces are being decoded.
    std::deque<std::unique_ptr<FileTask>> active_;
    // finished_ counts converted, failed and skipped inputs alike, and Run waits for it to reach
    // the size of items_.
    size_t next_ = 0, finished_ = 0, opening_ = 0;
    std::mutex print_;  // standard error and the totals
    bool barShown_ = false;
    Totals totals_;
};

}  // namespace

std::vector<BatchItem> ListBatch(const BatchOptions& o, std::vector<std::string>* leftAlone) {
    std::vector<BatchItem> all;
    for (const std::string& in : o.inputs) {
        std::error_code ec;
        const fs::file_status st = fs::status(in, ec);
        if (fs::is_directory(st)) {
            if (o.recursive)
                ListDirectory(in, o, all, leftAlone);
            else
                all.push_back({in, "", "is a directory (-r converts the streams below it)", Name(in)});
            continue;
        }
        all.push_back({in, (fs::path(o.outDir) / WithExtension(fs::path(in).filename(), o)).string(), "", Name(in)});
    }
    // Byte order, whatever the locale and the order the inputs came in.
    std::stable_sort(all.begin(), all.end(), [](const BatchItem& a, const BatchItem& b) { return a.in < b.in; });
    // Two inputs of one name would write one output: the later ones fail.
    std::map<std::string, std::string> taken;
    for (BatchItem& item : all) {
        if (!item.problem.empty()) continue;
        const std::string key = fs::path(item.out).lexically_normal().string();
        const auto [at, fresh] = taken.emplace(key, item.in);
        if (!fresh) item.problem = "its output " + item.out + " is also that of " + at->second;
    }
    std::vector<BatchItem> slice;
    for (BatchItem& item : all)
        if (InShard(o.shard, item.relative)) slice.push_back(std::move(item));
    return slice;
}

namespace {

// What the run would convert, for a look before a long job.
int PrintList(const std::vector<BatchItem>& items) {
    for (const BatchItem& item : items) {
        if (item.problem.empty())
            std::printf("%s\t%s\n", item.in.c_str(), item.out.c_str());
        else
            std::fprintf(stderr, "quarvel: %s: %s\n", item.in.c_str(), item.problem.c_str());
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace

int RunBatchConversion(const BatchOptions& options) {
    if (options.list) return PrintList(ListBatch(options));
    std::error_code ec;
    fs::create_directories(options.outDir, ec);
    if (!fs::is_directory(options.outDir, ec)) {
        std::fprintf(stderr, "quarvel: %s: cannot make the output directory\n", options.outDir.c_str());
        return kExitRunFailed;
    }
    std::vector<std::string> leftAlone;
    std::vector<BatchItem> items = ListBatch(options, &leftAlone);
    BatchRun run(options, std::move(items), std::move(leftAlone));
    return run.Run();
}

}  // namespace quarvel::cli
