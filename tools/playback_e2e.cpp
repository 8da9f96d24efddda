// SPDX-License-Identifier: BSD-2-Clause
// The host half of the end-to-end playback check against a real sound
// server. One run plays FILE the way a plain host does (LOADSYNCSOUND,
// PLAYSYNCSOUND, DOSOUNDSTUFF until the position reaches durationMs, then
// STOPPLAY at once) while a recorder process of its own records the sink's
// monitor, stamping every block of the recording with the clock the position
// is read on. From that time base it reports, against what was heard:
//   - the position the host computed (median and worst offset, ms);
//   - the PCM (bit for bit, no stretch lost or repeated) and how much of
//     the stream's end was heard;
// optionally across a MODIFYDECODE, a stall in the refills, a pause (joined
// sample for sample), at the reference precision (against PCM the command
// decoded) or at a volume step (then the level instead of the bits). Exit status 0 passed,
// 1 failed, 3 the recording's time base was too unsteady to judge by.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/library_context.h"
#include "platform/cubeb_library.h"
#include "playback/playback_state.h"
#include "quarvel/playback.h"
#include "quarvel/quarvel.h"

namespace {

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::vector<uint8_t> ReadAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream decoded frame by frame: the PCM playback must reproduce.
struct Reference {
    std::vector<int16_t> pcm;
    int channels = 0;
    uint32_t rate = 0;
    uint32_t frameSamples = 0;  // per channel and MPEG frame
    long Frames() const { return static_cast<long>(pcm.size()) / channels; }
};

Reference Decode(const std::vector<uint8_t>& stream, DecodeSettings s) {
    Reference r;
    PCMWAVEFORMAT format = {};
    uint16_t perFrame = PREPSYNCSOUND(stream.data(), static_cast<uint32_t>(stream.size()), &format, s.nc, s.nt, s.nr);
    r.channels = format.nChannels;
    r.rate = format.nSamplesPerSec;
    r.frameSamples = perFrame / 2 / format.nChannels;
    std::vector<int16_t> frame(perFrame / 2);
    for (size_t at = 0; at + 4 <= stream.size();) {
        uint16_t used = DECODEANAUDIOFRAME(stream.data() + at, reinterpret_cast<uint8_t*>(frame.data()));
        if (used == 0) break;
        r.pcm.insert(r.pcm.end(), frame.begin(), frame.end());
        at += used;
    }
    STOPPLAY();
    return r;
}

// The sink's monitor, recorded through cubeb on this process's clock.
struct Recorder {
    const quarvel::CubebLibrary* library = nullptr;
    cubeb* context = nullptr;
    cubeb_stream* stream = nullptr;
    int channels = 2;
    uint32_t rate = 0;
    std::vector<int16_t> samples;  // preallocated; the callback never allocates
    std::atomic<long> frames{0};
    struct Stamp {
        int64_t ns;
        long frames;  // recorded when the block arrived, itself included
    };
    std::vector<Stamp> stamps;
    std::atomic<size_t> stampCount{0};
};

long RecordCallback(cubeb_stream*, void* user, const void* input, void*, long count) {
    auto* r = static_cast<Recorder*>(user);
    int64_t now = NowNs();
    long have = r->frames.load(std::memory_order_relaxed);
    long room = static_cast<long>(r->samples.size()) / r->channels - have;
    long take = std::min(count, room);
    if (take > 0) std::memcpy(&r->samples[have * r->channels], input, take * r->channels * sizeof(int16_t));
    size_t n = r->stampCount.load(std::memory_order_relaxed);
    if (n < r->stamps.size()) r->stamps[n] = {now, have + take};
    r->stampCount.store(n + 1 < r->stamps.size() ? n + 1 : n, std::memory_order_release);
    r->frames.store(have + take, std::memory_order_release);
    return count;
}

void RecordState(cubeb_stream*, void*, cubeb_state) {}

bool StartRecorder(Recorder& r, const char* monitor, uint32_t rate, int seconds) {
    r.library = quarvel::LoadCubebLibrary();
    if (r.library == nullptr || r.library->init(&r.context, "quarvel-e2e-recorder", nullptr) != CUBEB_OK) return false;
    cubeb_device_collection devices = {nullptr, 0};
    if (r.library->enumerate_devices(r.context, CUBEB_DEVICE_TYPE_INPUT, &devices) != CUBEB_OK) return false;
    cubeb_devid id = nullptr;
    for (size_t i = 0; i < devices.count; ++i)
        if (devices.device[i].device_id != nullptr && std::strcmp(devices.device[i].device_id, monitor) == 0)
            id = devices.device[i].devid;
    if (id == nullptr) {
        std::fprintf(stderr, "recorder: no input device %s\n", monitor);
        return false;
    }
    r.rate = rate;
    r.samples.assign(static_cast<size_t>(rate) * seconds * r.channels, 0);
    r.stamps.assign(static_cast<size_t>(seconds) * 2000, {0, 0});
    cubeb_stream_params params = {};
    params.format = CUBEB_SAMPLE_S16LE;
    params.rate = rate;
    params.channels = static_cast<uint32_t>(r.channels);
    params.layout = CUBEB_LAYOUT_STEREO;
    // Small blocks: each stamp is then close to when its last frame played.
    uint32_t latency = rate / 100;
    if (r.library->stream_init(r.context, &r.stream, "quarvel-e2e-recorder", id, &params, nullptr, nullptr, latency,
                               RecordCallback, RecordState, &r) != CUBEB_OK)
        return false;
    return r.library->stream_start(r.stream) == CUBEB_OK;
}

void StopRecorder(Recorder& r) {
    r.library->stream_stop(r.stream);
    r.library->stream_destroy(r.stream);
}

// The recorder runs in a process of its own, as another client of the
// server: one sound-server client per process, as hosts have it. It records
// until its standard input closes, then leaves PREFIX.pcm and PREFIX.stamps;
// PREFIX.ready appears once it records. Both processes read the same
// monotonic clock.
int RecordMain(const char* monitor, uint32_t rate, int seconds, const std::string& prefix) {
    Recorder r;
    if (!StartRecorder(r, monitor, rate, seconds)) return 1;
    while (r.stampCount.load() < 10) usleep(1000);
    std::ofstream(prefix + ".ready").put('1');
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    StopRecorder(r);
    std::ofstream(prefix + ".pcm", std::ios::binary)
        .write(reinterpret_cast<const char*>(r.samples.data()),
               static_cast<std::streamsize>(r.frames.load() * r.channels * sizeof(int16_t)));
    std::ofstream(prefix + ".stamps", std::ios::binary)
        .write(reinterpret_cast<const char*>(r.stamps.data()),
               static_cast<std::streamsize>(r.stampCount.load() * sizeof(Recorder::Stamp)));
    return 0;
}

struct RecorderProcess {
    pid_t pid = -1;
    int input = -1;  // closing it ends the recording
    std::string prefix;
};

bool SpawnRecorder(const char* self, const char* monitor, uint32_t rate, int seconds, RecorderProcess* p) {
    char dir[] = "/tmp/quarvel-e2e-XXXXXX";
    if (mkdtemp(dir) == nullptr) return false;
    p->prefix = std::string(dir) + "/rec";
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::string rateText = std::to_string(rate), secondsText = std::to_string(seconds);
    p->pid = fork();
    if (p->pid == 0) {
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(self, self, "record", monitor, rateText.c_str(), secondsText.c_str(), p->prefix.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    p->input = fds[1];
    for (int waited = 0; waited < 5000; waited += 10) {
        if (access((p->prefix + ".ready").c_str(), F_OK) == 0) return true;
        int status;
        if (waitpid(p->pid, &status, WNOHANG) == p->pid) return false;
        usleep(10000);
    }
    return false;
}

// Ends the recording and takes it over.
bool FinishRecorder(RecorderProcess& p, uint32_t rate, Recorder* r) {
    close(p.input);
    int status = 0;
    if (waitpid(p.pid, &status, 0) != p.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    std::vector<uint8_t> pcm = ReadAll((p.prefix + ".pcm").c_str()), stamps = ReadAll((p.prefix + ".stamps").c_str());
    r->rate = rate;
    r->samples.resize(pcm.size() / sizeof(int16_t));
    std::memcpy(r->samples.data(), pcm.data(), r->samples.size() * sizeof(int16_t));
    r->frames.store(static_cast<long>(r->samples.size()) / r->channels);
    r->stamps.resize(stamps.size() / sizeof(Recorder::Stamp));
    std::memcpy(r->stamps.data(), stamps.data(), r->stamps.size() * sizeof(Recorder::Stamp));
    r->stampCount.store(r->stamps.size());
    for (const char* ext : {".pcm", ".stamps", ".ready"}) unlink((p.prefix + ext).c_str());
    rmdir(p.prefix.substr(0, p.prefix.size() - 4).c_str());
    return true;
}

// When recording frame 0 played: the monitor hands a block over once it has
// played, so the earliest stamp less its frames bounds it; `spread` is how
// far the latest lies from it (a recording that kept pace keeps that small).
struct TimeBase {
    double zeroNs = 0;
    double spreadMs = 0;
    double FrameAt(int64_t ns, uint32_t rate) const { return (ns - zeroNs) * rate / 1e9; }
};

TimeBase FitTimeBase(const Recorder& r, int64_t fromNs, int64_t toNs) {
    double low = 1e300, high = -1e300;
    size_t n = r.stampCount.load(std::memory_order_acquire);
    for (size_t i = 0; i < n; ++i) {
        const Recorder::Stamp& s = r.stamps[i];
        if (s.ns < fromNs || s.ns > toNs) continue;
        double zero = s.ns - s.frames * 1e9 / r.rate;
        low = std::min(low, zero);
        high = std::max(high, zero);
    }
    return {low, (high - low) / 1e6};
}

// The recording frame where reference frame `refStart` lies, searched at
// recording frames [from, to): an exact copy of a window there. -1 if none.
long ExactLag(const std::vector<int16_t>& rec, int recChannels, long from, long to, const Reference& ref,
              long refStart) {
    const long window = 1024;
    long recFrames = static_cast<long>(rec.size()) / recChannels;
    if (refStart + window > ref.Frames()) return -1;
    to = std::min(to, recFrames - window);
    for (long at = std::max(0L, from); at < to; ++at) {
        bool same = true;
        for (long i = 0; i < window && same; ++i)
            for (int c = 0; c < recChannels && same; ++c)
                same = rec[(at + i) * recChannels + c] ==
                       ref.pcm[(refStart + i) * ref.channels + (ref.channels == 1 ? 0 : c)];
        if (same) return at - refStart;
    }
    return -1;
}

// Reference frames [from, to) compared in 10 ms blocks with the recording at
// `lag`: the blocks that differ, and where the last audible matching block ends.
struct Heard {
    long differing = 0;
    long firstDiffering = -1;
    long heardUntil = 0;  // reference frame
    long audibleEnd = 0;  // last frame of the reference that is not silent
};

Heard CompareBlocks(const std::vector<int16_t>& rec, int recChannels, long lag, const Reference& ref, long from,
                    long to) {
    Heard h;
    long block = ref.rate / 100;
    long recFrames = static_cast<long>(rec.size()) / recChannels;
    for (long f = from; f < to; ++f)
        for (int c = 0; c < ref.channels; ++c)
            if (std::abs(ref.pcm[f * ref.channels + c]) > 64) h.audibleEnd = f + 1;
    for (long b = from; b + block <= to; b += block) {
        bool same = true, audible = false;
        for (long f = b; f < b + block && same; ++f) {
            long at = f + lag;
            if (at < 0 || at >= recFrames) {
                same = false;
                break;
            }
            for (int c = 0; c < recChannels && same; ++c) {
                int16_t want = ref.pcm[f * ref.channels + (ref.channels == 1 ? 0 : c)];
                same = rec[at * recChannels + c] == want;
                audible = audible || std::abs(want) > 64;
            }
        }
        if (same && audible) h.heardUntil = b + block;
        if (!same && audible) {
            if (h.firstDiffering < 0) h.firstDiffering = b;
            ++h.differing;
        }
    }
    return h;
}

// The first audible reference block at or after `from` that the recording
// holds at `lag`.
long FirstSame(const std::vector<int16_t>& rec, int recChannels, long lag, const Reference& ref, long from) {
    long block = ref.rate / 100;
    for (long b = from; b + block <= ref.Frames(); b += block) {
        Heard h = CompareBlocks(rec, recChannels, lag, ref, b, b + block);
        if (h.heardUntil == b + block) return b;
    }
    return ref.Frames();
}

struct Sample {
    int64_t ns;
    uint32_t positionMs;
    int segment;
};

struct Summary {
    double median = 0, worst = 0;
    size_t count = 0;
};

Summary Offsets(std::vector<double> offsets) {
    Summary s;
    s.count = offsets.size();
    if (offsets.empty()) return s;
    std::sort(offsets.begin(), offsets.end());
    s.median = offsets[offsets.size() / 2];
    for (double d : offsets) s.worst = std::max(s.worst, std::fabs(d));
    return s;
}

struct Options {
    const char* name;
    const char* file;
    const char* monitor;
    uint32_t sinkRate;
    DecodeSettings settings;
    DecodeSettings modified;  // after a MODIFYDECODE at modifyAtMs
    uint32_t modifyAtMs = 0;
    uint32_t stallAtMs = 0, stallMs = 0;
    uint32_t pauseAtMs = 0, pauseMs = 0;
    const char* pcmFile = nullptr;  // the PCM to hear, s16 little-endian, instead of the exports' decode
    int volumeStep = -1;
    uint16_t loadOptions = 0;
};

constexpr double kOffsetLimitMs = 30, kEndLimitMs = 50;
// The exit status of a case whose recording could not be trusted (run it again).
constexpr int kUnsteadyStatus = 3;

int Run(const char* self, const Options& o) {
    if (SETAUDIODRIVER("cubeb") != 1) return 2;
    std::vector<uint8_t> stream = ReadAll(o.file);
    // The reference precision is no settings value: the playback road takes
    // it beside them, and its PCM comes from the file given.
    const bool reference = o.settings.nt == 4;
    DecodeSettings played = o.settings;
    if (reference) played.nt = 0;
    Reference ref1 = Decode(stream, played);
    if (o.pcmFile != nullptr) {
        std::vector<uint8_t> pcm = ReadAll(o.pcmFile);
        if (pcm.size() != ref1.pcm.size() * 2) {
            std::fprintf(stderr, "%s: %s holds %zu bytes, the stream decodes to %zu\n", o.name, o.pcmFile, pcm.size(),
                         ref1.pcm.size() * 2);
            return 2;
        }
        std::memcpy(ref1.pcm.data(), pcm.data(), pcm.size());
    } else if (reference) {
        std::fprintf(stderr, "%s: the reference precision needs pcm=FILE\n", o.name);
        return 2;
    }
    Reference ref2 = o.modifyAtMs != 0 ? Decode(stream, o.modified) : Reference{};
    if (ref1.rate != o.sinkRate) {
        std::fprintf(stderr, "%s: the stream plays at %u Hz, the sink runs at %u Hz\n", o.name, ref1.rate, o.sinkRate);
        return 2;
    }
    Recorder rec;
    RecorderProcess recorder;
    int seconds = static_cast<int>(ref1.Frames() / ref1.rate) + 8;
    if (!SpawnRecorder(self, o.monitor, o.sinkRate, seconds, &recorder)) {
        std::fprintf(stderr, "%s: cannot record %s\n", o.name, o.monitor);
        return 1;
    }
    usleep(400000);  // the sink settles to the recorder's small blocks

    SETDECODE(played);
    if (reference && quarvel_playback_set_precision(4) != 1) return 2;
    if (o.volumeStep >= 0) SETVOLUME(static_cast<int16_t>(o.volumeStep));
    uint32_t* startTime = nullptr;
    uint32_t* duration = nullptr;
    int64_t beganNs = NowNs();
    if (LOADSYNCSOUND(o.file, 0, 1, &startTime, &duration, o.loadOptions, 0) != 0 || PLAYSYNCSOUND() != 0) {
        std::fprintf(stderr, "%s: the sound did not start\n", o.name);
        FinishRecorder(recorder, o.sinkRate, &rec);
        return 1;
    }
    std::vector<Sample> samples;
    int segment = 0;
    uint32_t resumeMs = 0;
    long resumeFrame = 0;
    bool stalled = false, pausedOnce = false;
    int64_t stallStartNs = 0, stallEndNs = 0, modifyNs = 0;
    while (true) {
        if (DOSOUNDSTUFF() != 0) return 1;
        int64_t ns = NowNs();
        uint32_t position = SOUNDPOSITION() - *startTime;
        samples.push_back({ns, position, segment});
        // The duration counts the whole stream; after a change the position
        // starts again at the frame decoding had reached.
        if (resumeMs + position >= *duration) break;
        if (segment == 0 && o.modifyAtMs != 0 && position >= o.modifyAtMs) {
            resumeFrame = static_cast<long>(quarvel::library.playback.framesDecoded);
            resumeMs = static_cast<uint32_t>(resumeFrame * ref1.frameSamples * 1000LL / ref1.rate);
            modifyNs = NowNs();
            if (MODIFYDECODE(o.modified.nr, o.modified.nt, o.modified.nc) == 0 || PLAYSYNCSOUND() != 0) return 1;
            segment = 1;
        }
        if (!stalled && o.stallMs != 0 && position >= o.stallAtMs) {
            stallStartNs = NowNs();
            usleep(o.stallMs * 1000);
            stalled = true;
            stallEndNs = NowNs();
        }
        if (!pausedOnce && o.pauseMs != 0 && position >= o.pauseAtMs) {
            // Held, with the refills going on as a host's loop has them.
            stallStartNs = NowNs();
            if (PAUSEPLAY(1) != 1) return 1;
            while (NowNs() - stallStartNs < int64_t{o.pauseMs} * 1000000) {
                if (DOSOUNDSTUFF() != 0) return 1;
                usleep(10000);
            }
            if (PAUSEPLAY(0) != 1) return 1;
            pausedOnce = true;
            stallEndNs = NowNs();
        }
        usleep(10000);  // the host's own work between calls
    }
    STOPPLAY();
    int64_t stoppedNs = NowNs();
    if (o.volumeStep >= 0) RESETVOLUME();
    usleep(300000);
    if (!FinishRecorder(recorder, o.sinkRate, &rec)) {
        std::fprintf(stderr, "%s: the recorder failed\n", o.name);
        return 1;
    }

    TimeBase base = FitTimeBase(rec, beganNs - 200000000, stoppedNs + 200000000);
    long recFrames = rec.frames.load();
    if (const char* keep = std::getenv("QUARVEL_E2E_KEEP")) {
        // The recording and the reference, for a look at a failure.
        std::string at = std::string(keep) + "/" + o.name;
        std::ofstream(at + ".rec.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(rec.samples.data()),
                   static_cast<std::streamsize>(rec.samples.size() * 2));
        std::ofstream(at + ".ref.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(ref1.pcm.data()), static_cast<std::streamsize>(ref1.pcm.size() * 2));
        std::ofstream(at + ".ref2.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(ref2.pcm.data()), static_cast<std::streamsize>(ref2.pcm.size() * 2));
        std::printf("%s: resumed at frame %ld\n", o.name, resumeFrame);
    }
    std::printf("%s: time base from %zu recorded blocks, spread %.1f ms\n", o.name, rec.stampCount.load(),
                base.spreadMs);
    // An unsteady time base says the machine was too busy to measure, not
    // that playback failed: the case asks to be run again, whatever else it found.
    const bool steady = base.spreadMs <= 40;
    if (!steady) std::printf("%s: the recording's time base is unsteady\n", o.name);
    const auto verdict = [steady](bool passed) { return !steady ? kUnsteadyStatus : passed ? 0 : 1; };

    // Where each part of the sound lies in the recording.
    long began = static_cast<long>(base.FrameAt(beganNs, rec.rate));
    long firstSearch = std::min(ref1.Frames() - 1024, static_cast<long>(ref1.rate) / 4);
    if (o.volumeStep >= 0) {
        // A level, not bits: the least-squares gain over the quarter second
        // the time base puts the start at, searched by correlation.
        long bestLag = -1;
        double best = 0;
        for (long lag = std::max(0L, began - static_cast<long>(rec.rate)); lag < began + static_cast<long>(rec.rate);
             ++lag) {
            double dot = 0, re = 0, xe = 0;
            for (long i = 0; i < 2048; ++i) {
                double r = rec.samples[(lag + firstSearch + i) * rec.channels];
                double x = ref1.pcm[(firstSearch + i) * ref1.channels];
                dot += r * x;
                re += r * r;
                xe += x * x;
            }
            double c = re > 0 && xe > 0 ? dot / std::sqrt(re * xe) : 0;
            if (c > best) best = c, bestLag = lag;
        }
        double dot = 0, energy = 0;
        long count = std::min(static_cast<long>(ref1.rate), ref1.Frames() - firstSearch);
        for (long f = firstSearch; f < firstSearch + count; ++f)
            for (int c = 0; c < ref1.channels; ++c) {
                double x = ref1.pcm[f * ref1.channels + c];
                dot += rec.samples[(bestLag + f) * rec.channels + c] * x;
                energy += x * x;
            }
        double gain = energy > 0 ? dot / energy : 0, wanted = o.volumeStep * 0x1111 / 65535.0;
        std::printf("%s: gain %.4f at volume step %d (want %.4f), correlation %.4f\n", o.name, gain, o.volumeStep,
                    wanted, best);
        bool level = std::fabs(gain - wanted) < 0.05 && best > 0.99;
        if (!level) std::printf("%s: FAILED: the level is not the volume step's\n", o.name);
        return verdict(level);
    }

    // Where the sound lies in the recording: one place from the start, and
    // another after a change (which drops what was queued and not heard)
    // or after a stall (which puts silence in).
    long lag1 = ExactLag(rec.samples, rec.channels, began - static_cast<long>(rec.rate), recFrames, ref1, firstSearch);
    std::printf("%s: load at recording frame %ld, the stream's first frame heard at %ld\n", o.name, began, lag1);
    if (lag1 < 0) {
        std::printf("%s: FAILED: the sound is not in the recording bit for bit\n", o.name);
        return verdict(false);
    }
    const Reference& ref2nd = o.modifyAtMs != 0 ? ref2 : ref1;
    long lag2 = lag1, resumeAt = 0;                      // the second part's reference frames start at resumeAt
    const bool held = o.stallMs != 0 || o.pauseMs != 0;  // silence put in, the sound going on after it
    if (o.modifyAtMs != 0 || held) {
        int64_t splitNs = o.modifyAtMs != 0 ? modifyNs : stallStartNs;
        long splitRec = static_cast<long>(base.FrameAt(splitNs, rec.rate));
        long window = o.modifyAtMs != 0 ? resumeFrame * ref2.frameSamples + ref2.rate / 4
                                        : splitRec - lag1 + static_cast<long>(ref1.rate) * 3 / 4;
        lag2 =
            ExactLag(rec.samples, rec.channels, splitRec - static_cast<long>(rec.rate) / 10, recFrames, ref2nd, window);
        if (lag2 < 0) {
            std::printf("%s: FAILED: the sound after the %s is not in the recording\n", o.name,
                        o.modifyAtMs != 0 ? "change"
                        : o.stallMs != 0  ? "stall"
                                          : "pause");
            return verdict(false);
        }
        if (o.modifyAtMs != 0) resumeAt = resumeFrame * ref2.frameSamples;
    }

    bool ok = true;
    // The heard audio, part by part: no block may differ inside a part, the
    // second must follow on (after a stall: where the first stopped; after
    // a change: at the frame decoding had reached) and run to the end.
    bool split = o.modifyAtMs != 0 || held;
    long firstSame = FirstSame(rec.samples, rec.channels, lag2, ref2nd, resumeAt);
    Heard h = CompareBlocks(rec.samples, rec.channels, lag2, ref2nd, firstSame, ref2nd.Frames());
    if (split) {
        Heard before = CompareBlocks(rec.samples, rec.channels, lag1, ref1, 0, ref1.Frames());
        long block = ref2nd.rate / 100;
        std::printf("%s: first part heard to %.0f ms, second from %.0f ms\n", o.name,
                    before.heardUntil * 1000.0 / ref1.rate, firstSame * 1000.0 / ref2nd.rate);
        // A change resets the synthesis, so its first frame may differ.
        long allowed = o.modifyAtMs != 0 ? resumeAt + 2 * ref2nd.frameSamples : before.heardUntil + block;
        bool follows = o.modifyAtMs != 0 ? firstSame <= allowed : std::labs(firstSame - before.heardUntil) <= block;
        if (!follows || before.heardUntil < static_cast<long>(ref1.rate) / 2) {
            std::printf("%s: FAILED: the second part does not follow on\n", o.name);
            ok = false;
        }
    }
    if (o.pauseMs != 0 && lag2 != lag1) {
        // Sample for sample across the join: the first part ends at the
        // first frame it does not hold, the second starts where its exact
        // copy begins. Frames silent in the stream may fall to either side.
        const auto same = [&](long lag, long f) {
            const long at = f + lag;
            if (at < 0 || at >= recFrames) return false;
            for (int c = 0; c < rec.channels; ++c)
                if (rec.samples[at * rec.channels + c] != ref1.pcm[f * ref1.channels + (ref1.channels == 1 ? 0 : c)])
                    return false;
            return true;
        };
        long end1 = FirstSame(rec.samples, rec.channels, lag1, ref1, 0);
        while (end1 < ref1.Frames() && same(lag1, end1)) ++end1;
        long start2 = FirstSame(rec.samples, rec.channels, lag2, ref1, end1 > 4096 ? end1 - 4096 : 0);
        while (start2 > 0 && same(lag2, start2 - 1)) --start2;
        bool silent = true;
        for (long f = std::min(start2, end1); f < std::max(start2, end1) && silent; ++f)
            for (int c = 0; c < ref1.channels; ++c) silent = silent && ref1.pcm[f * ref1.channels + c] == 0;
        std::printf("%s: paused after stream frame %ld, resumed at %ld: %ld %s\n", o.name, end1, start2,
                    std::labs(end1 - start2), start2 < end1 ? "repeated" : "lost");
        if (start2 != end1 && !(start2 < end1 && silent)) {
            std::printf("%s: FAILED: want the join bit for bit, nothing lost or repeated\n", o.name);
            ok = false;
        }
    }
    double missingMs = (h.audibleEnd - h.heardUntil) * 1000.0 / ref2nd.rate;
    bool holes = h.firstDiffering >= 0 && h.firstDiffering < h.heardUntil;
    std::printf("%s: end heard to %.1f ms before the stream's end (%.0f of %.0f ms)%s\n", o.name,
                std::max(0.0, missingMs), h.heardUntil * 1000.0 / ref2nd.rate, h.audibleEnd * 1000.0 / ref2nd.rate,
                holes ? "; a stretch inside differs" : "");
    if (missingMs > kEndLimitMs || holes) {
        std::printf("%s: FAILED: want the whole stream to within %.0f ms of its end, bit for bit\n", o.name,
                    kEndLimitMs);
        ok = false;
    }

    // Position against what was heard at the same moment.
    std::vector<double> offsets, afterStall;
    for (const Sample& s : samples) {
        double frame = base.FrameAt(s.ns, rec.rate);
        bool second = s.segment == 1 || (held && s.ns >= stallEndNs && stallEndNs != 0);
        double heardMs =
            second ? (frame - lag2) * 1000.0 / ref2nd.rate - resumeMs : (frame - lag1) * 1000.0 / ref1.rate;
        (o.stallMs != 0 && second ? afterStall : offsets).push_back(s.positionMs - heardMs);
    }
    Summary sum = Offsets(offsets);
    std::printf("%s: position minus heard: median %.1f ms, worst %.1f ms over %zu samples\n", o.name, sum.median,
                sum.worst, sum.count);
    if (sum.worst > kOffsetLimitMs) {
        std::printf("%s: FAILED: want the position within %.0f ms of the sound\n", o.name, kOffsetLimitMs);
        ok = false;
    }
    if (o.stallMs != 0) {
        // The stall correction moves the start by the time from the fourth
        // buffer's return to the refill, which counts the fifth buffer's
        // playing too: the position may fall behind by up to one buffer.
        double bufferMs = 16384.0 / (ref1.rate * ref1.channels * 2) * 1000;
        Summary st = Offsets(afterStall);
        std::printf("%s: after a %u ms stall: median %.1f ms, worst %.1f ms (one buffer is %.0f ms)\n", o.name,
                    o.stallMs, st.median, st.worst, bufferMs);
        if (st.count == 0 || st.worst > bufferMs + kOffsetLimitMs) {
            std::printf("%s: FAILED: want the position within a buffer and %.0f ms after the stall\n", o.name,
                        kOffsetLimitMs);
            ok = false;
        }
    }
    return verdict(ok);
}

bool Settings(const char* text, DecodeSettings* s) {
    int nr, nt, nc;
    if (std::sscanf(text, "%d,%d,%d", &nr, &nt, &nc) != 3) return false;
    *s = {static_cast<int16_t>(nr), static_cast<int16_t>(nt), static_cast<int16_t>(nc)};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // playback_e2e NAME FILE MONITOR SINK_RATE NR,NT,NC [modify=MS:NR,NT,NC] [stall=AT:MS] [pause=AT:MS]
    // [volume=STEP] [recalibrate] [pcm=FILE] (NT 4: the reference precision, its PCM in FILE)
    if (argc == 6 && std::strcmp(argv[1], "record") == 0)
        return RecordMain(argv[2], static_cast<uint32_t>(std::atoi(argv[3])), std::atoi(argv[4]), argv[5]);
    if (argc < 6) {
        std::fprintf(stderr, "usage: playback_e2e NAME FILE MONITOR SINK_RATE NR,NT,NC [options]\n");
        return 2;
    }
    Options o = {argv[1], argv[2], argv[3], static_cast<uint32_t>(std::atoi(argv[4])), {}, {}};
    if (!Settings(argv[5], &o.settings)) return 2;
    for (int i = 6; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("modify=", 0) == 0) {
            size_t colon = a.find(':');
            o.modifyAtMs = static_cast<uint32_t>(std::atoi(a.c_str() + 7));
            if (colon == std::string::npos || !Settings(a.c_str() + colon + 1, &o.modified)) return 2;
        } else if (a.rfind("stall=", 0) == 0) {
            if (std::sscanf(a.c_str() + 6, "%u:%u", &o.stallAtMs, &o.stallMs) != 2) return 2;
        } else if (a.rfind("pause=", 0) == 0) {
            if (std::sscanf(a.c_str() + 6, "%u:%u", &o.pauseAtMs, &o.pauseMs) != 2) return 2;
        } else if (a.rfind("pcm=", 0) == 0) {
            o.pcmFile = argv[i] + 4;
        } else if (a.rfind("volume=", 0) == 0) {
            o.volumeStep = std::atoi(a.c_str() + 7);
        } else if (a == "recalibrate") {
            o.loadOptions = 4;
        } else {
            return 2;
        }
    }
    return Run("/proc/self/exe", o);
}
