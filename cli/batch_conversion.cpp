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

#include "conversion_files.h"
#include "damage_report.h"
#include "parallel_decode.h"
#include "progress_bar.h"

namespace quarvel::cli {
namespace {

namespace fs = std::filesystem;

bool StreamExtension(const fs::path& path) {
    std::string e = path.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e == ".mp2" || e == ".mpa" || e == ".m2a" || e == ".mpga";
}

std::string WithWav(const fs::path& path) { return fs::path(path).replace_extension(".wav").string(); }

void ListDirectory(const std::string& dir, const BatchOptions& o, std::vector<BatchItem>& items) {
    std::error_code ec;
    std::vector<std::string> found;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
    if (ec) {
        items.push_back({dir, "", "cannot read the directory: " + ec.message()});
        return;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code fileError;
        if (it->is_regular_file(fileError) && StreamExtension(it->path()))
            found.push_back(it->path().lexically_relative(dir).generic_string());
    }
    std::sort(found.begin(), found.end());
    for (const std::string& rel : found)
        items.push_back({(fs::path(dir) / rel).string(), (fs::path(o.outDir) / WithWav(rel)).string(), ""});
}

struct Totals {
    size_t converted = 0, failed = 0, damaged = 0, skipped = 0;
    size_t refused = 0;  // of the failed, refused by --strict
    uint64_t audioUs = 0;
    std::vector<std::string> failures;
};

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
    int in = -1;
    StreamJob job;
    ConversionOutput output;
    size_t handedOut = 0, done = 0;
};

class BatchRun {
  public:
    BatchRun(const BatchOptions& o, std::vector<BatchItem> items) : o_(o), items_(std::move(items)) {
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
        // Only refusals by --strict: their status, as for one conversion.
        if (totals_.failed != 0) return totals_.failed == totals_.refused ? kStrictRefusedExit : 1;
        return 0;
    }

  private:
    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            FileTask* task = nullptr;
            for (auto& t : active_)
                if (t->handedOut < t->job.cuts.size()) {
                    task = t.get();
                    break;
                }
            if (task != nullptr) {
                const size_t piece = task->handedOut++;
                lock.unlock();
                DecodeStreamJobPiece(task->job, piece);
                lock.lock();
                if (++task->done == task->job.cuts.size()) {
                    lock.unlock();
                    Complete(*task);
                    lock.lock();
                    Retire(task);
                }
                continue;
            }
            if (next_ < items_.size() && active_.size() + opening_ < std::max(2u, o_.jobs)) {
                const size_t item = next_++;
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
                    ++finished_;
                    changed_.notify_all();
                }
                changed_.notify_all();
                continue;
            }
            if (next_ == items_.size() && active_.empty() && opening_ == 0) return;
            changed_.wait(lock);
        }
    }

    void Retire(FileTask* task) {
        doneBytes_ += task->job.inputBytes;
        active_.erase(std::find_if(active_.begin(), active_.end(), [&](const auto& t) { return t.get() == task; }));
        ++finished_;
        changed_.notify_all();
    }

    // `refused`: by --strict, for damage.
    void Fail(const BatchItem& item, const std::string& text, bool refused = false) {
        std::lock_guard<std::mutex> print(print_);
        Clear();
        std::fprintf(stderr, "quarvel: %s: %s\n", item.in.c_str(), text.c_str());
        ++totals_.failed;
        if (refused) ++totals_.refused;
        totals_.failures.push_back(item.in);
    }

    // The bar, taken off the line before a file's line is printed; redrawn at the next tick.
    void Clear() {
        if (barShown_) ClearProgress();
    }

    bool Open(FileTask& t, unsigned threads) {
        const BatchItem& item = items_[t.item];
        if (!item.problem.empty()) {
            Fail(item, item.problem);
            return false;
        }
        struct stat st;
        if (::lstat(item.out.c_str(), &st) == 0 && !o_.force) {
            std::lock_guard<std::mutex> print(print_);
            Clear();
            if (!o_.quiet)
                std::fprintf(stderr, "quarvel: %s: %s exists, left as it is (--force replaces it)\n", item.in.c_str(),
                             item.out.c_str());
            ++totals_.skipped;
            return false;
        }
        t.in = ::open(item.in.c_str(), O_RDONLY | O_CLOEXEC);
        if (t.in < 0) {
            Fail(item, std::string("cannot open: ") + std::strerror(errno));
            return false;
        }
        int status = QUARVEL_OK;
        std::string error;
        bool ok = OpenStreamJob(t.job, item.in.c_str(), t.in, o_.options, &status);
        if (!ok) error = t.job.error;
        std::error_code ec;
        if (ok) fs::create_directories(fs::path(item.out).parent_path(), ec);
        if (ok && SameFile(t.in, item.out)) {
            ok = false;
            error = "the output " + item.out + " is the input file";
        }
        if (ok && !OpenConversionOutput(item.out, o_.force, t.output, error)) ok = false;
        if (ok && t.output.tempPath.empty()) {
            DiscardConversionOutput(t.output);
            ok = false;
            error = item.out + " is not a regular file";
        }
        if (ok) {
            PlanStreamJob(t.job, threads, MinPieceFrames());
            if (!BeginStreamJobOutput(t.job, t.output.fd, true)) {
                error = item.out + ": write error: " + std::strerror(errno);
                DiscardConversionOutput(t.output);
                ok = false;
            }
        }
        if (!ok) {
            ::close(t.in);
            Fail(item, error);
        }
        return ok;
    }

    void Complete(FileTask& t) {
        const BatchItem& item = items_[t.item];
        quarvel_counters c{};
        bool ok = FinishStreamJob(t.job, &c);
        const uint64_t leadingZeros = ok ? LeadingZeros(t.job.leading, t.in) : 0;
        ::close(t.in);
        std::string error = t.job.error;
        DamageFacts facts;
        facts.counts = c;
        facts.leadingZeros = leadingZeros;
        bool refused = false;
        if (ok && o_.strict && StrictRefuses(facts)) {
            std::lock_guard<std::mutex> print(print_);
            Clear();
            WarnDamage(item.in, facts, o_.quiet);
            ok = false;
            refused = true;
            error = "damaged stream refused (--strict)";
        }
        if (ok && !CommitConversionOutput(t.output, error)) {
            ok = false;
            error = item.out + ": " + error;
        } else if (!ok) {
            DiscardConversionOutput(t.output);
        }
        if (!ok) return Fail(item, error, refused);
        std::lock_guard<std::mutex> print(print_);
        Clear();
        ++totals_.converted;
        totals_.audioUs += t.job.scan.duration_us;
        if (WarnDamage(item.in, facts, o_.quiet)) ++totals_.damaged;
        if (!o_.quiet)
            std::fprintf(stderr, "quarvel: %s -> %s (%s)\n", item.in.c_str(), item.out.c_str(),
                         Duration(t.job.scan.duration_us).c_str());
    }

    void Summary() {
        if (!o_.quiet || totals_.failed != 0) {
            char hours[32];
            std::snprintf(hours, sizeof hours, "%.2f", static_cast<double>(totals_.audioUs) / 3.6e9);
            std::fprintf(stderr,
                         "quarvel: %zu file%s converted (%s hours of audio), %zu failed, %zu with damage, %zu left as "
                         "they were\n",
                         totals_.converted, totals_.converted == 1 ? "" : "s", hours, totals_.failed, totals_.damaged,
                         totals_.skipped);
        }
        for (const std::string& name : totals_.failures) std::fprintf(stderr, "quarvel: failed: %s\n", name.c_str());
    }

    const BatchOptions& o_;
    std::vector<BatchItem> items_;
    uint64_t totalBytes_ = 0, doneBytes_ = 0;
    std::mutex mutex_;  // the lists below
    std::condition_variable changed_;
    std::deque<std::unique_ptr<FileTask>> active_;
    size_t next_ = 0, finished_ = 0, opening_ = 0;
    std::mutex print_;  // standard error and the totals
    bool barShown_ = false;
    Totals totals_;
};

}  // namespace

std::vector<BatchItem> ListBatch(const BatchOptions& o) {
    std::vector<BatchItem> all;
    for (const std::string& in : o.inputs) {
        std::error_code ec;
        const fs::file_status st = fs::status(in, ec);
        if (fs::is_directory(st)) {
            if (o.recursive)
                ListDirectory(in, o, all);
            else
                all.push_back({in, "", "is a directory (-r converts the streams below it)"});
            continue;
        }
        all.push_back({in, (fs::path(o.outDir) / WithWav(fs::path(in).filename())).string(), ""});
    }
    // Two inputs of one name would write one output: the later ones fail.
    std::map<std::string, std::string> taken;
    for (BatchItem& item : all) {
        if (!item.problem.empty()) continue;
        const std::string key = fs::path(item.out).lexically_normal().string();
        const auto [at, fresh] = taken.emplace(key, item.in);
        if (!fresh) item.problem = "its output " + item.out + " is also that of " + at->second;
    }
    std::vector<BatchItem> slice;
    for (size_t i = 0; i < all.size(); ++i)
        if (InShard(o.shard, i)) slice.push_back(std::move(all[i]));
    return slice;
}

int RunBatchConversion(const BatchOptions& options) {
    std::error_code ec;
    fs::create_directories(options.outDir, ec);
    if (!fs::is_directory(options.outDir, ec)) {
        std::fprintf(stderr, "quarvel: %s: cannot make the output directory\n", options.outDir.c_str());
        return 1;
    }
    BatchRun run(options, ListBatch(options));
    return run.Run();
}

}  // namespace quarvel::cli
