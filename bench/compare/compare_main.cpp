// SPDX-License-Identifier: BSD-2-Clause
// The in-process comparison: each stream, read into memory once, decoded
// whole through our decoder at each setting and through libmpg123 and
// libavcodec, in rounds (every row once per round, so that a disturbance of
// the machine falls on all of them alike), pinned to one core. The table
// gives the median time per frame, the median of the rounds' ratios to
// libmpg123 (s16, or f32 for float rows), the target where there is one,
// and an estimated floor.
//
//   compare_decoders [--all] [--runs N] [--cpu N] [--only RATE/PRECISION/OUTPUT/FORMAT] STREAM...
//
// --all: every rate, precision, output and format (default: the rows the
// targets name, and Reference f32). --only: that one setting of ours and no
// peers, for a profiler.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "coded_samples.h"
#include "peer_decoders.h"
#include "quarvel/decoder.h"

namespace quarvel::bench {
namespace {

const char* const kRates[] = {"full", "half", "quarter"};
const char* const kPrecisions[] = {"integer", "floating", "mixed", "quick", "reference"};
const char* const kOutputs[] = {"stereo", "mono", "left", "right"};
const char* const kFormats[] = {"s16", "s24", "s32", "f32"};

enum class Decoder { Ours, Mpg123, Avcodec };

struct Row {
    Decoder decoder = Decoder::Ours;
    quarvel_options options{};
    Mpg123Encoding encoding = Mpg123Encoding::S16;
    AvDecoder av = AvDecoder::Mp2Fixed;
    std::string label;
    double target = 0;  // the most time allowed, as a ratio to libmpg123; 0: none
    bool floatPeer = false;
    PeerResult result;
    std::vector<double> ns;
};

// Our time goals, as ratios to libmpg123 s16 at full rate.
double TargetOf(const quarvel_options& o) {
    if (o.output != QUARVEL_OUTPUT_STEREO || o.format != QUARVEL_FORMAT_S16) return 0;
    if (o.rate == QUARVEL_RATE_QUARTER) return o.precision == QUARVEL_PRECISION_QUICK ? 0.25 : 0;
    if (o.rate != QUARVEL_RATE_FULL) return 0;
    switch (static_cast<quarvel_precision>(o.precision)) {
        case QUARVEL_PRECISION_REFERENCE:
        case QUARVEL_PRECISION_INTEGER:
            return 0.5;
        case QUARVEL_PRECISION_FLOATING:
            return 0.8;
        case QUARVEL_PRECISION_MIXED:
            return 1.0;
        case QUARVEL_PRECISION_QUICK:
            return 0;
    }
    return 0;
}

Row OurRow(int rate, int precision, int output, int format) {
    Row row;
    quarvel_options_init(&row.options);
    row.options.rate = rate;
    row.options.precision = precision;
    row.options.output = output;
    row.options.format = format;
    row.label =
        std::string(kRates[rate]) + " " + kPrecisions[precision] + " " + kOutputs[output] + " " + kFormats[format];
    row.target = TargetOf(row.options);
    row.floatPeer = format == QUARVEL_FORMAT_F32;
    return row;
}

std::vector<Row> PeerRows() {
    std::vector<Row> rows(4);
    rows[0].decoder = rows[1].decoder = Decoder::Mpg123;
    rows[0].label = "libmpg123 s16 (" + Mpg123DecoderName() + ")";
    rows[1].encoding = Mpg123Encoding::F32;
    rows[1].label = "libmpg123 f32";
    rows[1].floatPeer = true;
    rows[2].decoder = rows[3].decoder = Decoder::Avcodec;
    rows[2].label = "libavcodec mp2 (fixed, planar)";
    rows[3].av = AvDecoder::Mp2Float;
    rows[3].label = "libavcodec mp2float (planar)";
    rows[3].floatPeer = true;
    return rows;
}

struct OurFacts {
    quarvel_stream_info info{};
    quarvel_counters counters{};
};

PeerResult DecodeOurs(const StreamBytes& stream, const quarvel_options& options, std::vector<uint8_t>& pcm,
                      OurFacts* facts) {
    PeerResult result;
    quarvel_decoder* decoder = nullptr;
    if (quarvel_decoder_create(&options, &decoder) != QUARVEL_OK) {
        result.error = "quarvel_decoder_create failed";
        return result;
    }
    uint64_t bytes = 0;
    size_t got = 0;
    int status = QUARVEL_OK;
    for (size_t at = 0; at < stream.length && status >= 0;) {
        size_t taken = 0;
        status =
            quarvel_decoder_feed(decoder, stream.bytes.data() + at, std::min(kFeedPiece, stream.length - at), &taken);
        at += taken;
        while ((status = quarvel_decoder_read(decoder, pcm.data(), pcm.size(), &got)) == QUARVEL_OK) bytes += got;
    }
    if (status >= 0) status = quarvel_decoder_finish(decoder);
    if (status >= 0)
        while ((status = quarvel_decoder_read(decoder, pcm.data(), pcm.size(), &got)) == QUARVEL_OK) bytes += got;
    quarvel_stream_info info{};
    info.struct_size = sizeof info;
    if (status < 0 || quarvel_decoder_stream_info(decoder, &info) != QUARVEL_OK) {
        result.error = quarvel_status_text(status);
    } else {
        result.channels = info.output_channels;
        result.samples = bytes / (info.frame_bytes / (QUARVEL_FRAME_SAMPLES >> options.rate));
    }
    if (facts) {
        facts->info = info;
        facts->counters.struct_size = sizeof facts->counters;
        quarvel_decoder_counters(decoder, &facts->counters);
    }
    quarvel_decoder_destroy(decoder);
    return result;
}

PeerResult Decode(const StreamBytes& stream, const Row& row, std::vector<uint8_t>& pcm, OurFacts* facts) {
    switch (row.decoder) {
        case Decoder::Ours:
            return DecodeOurs(stream, row.options, pcm, facts);
        case Decoder::Mpg123:
            return DecodeWithMpg123(stream, row.encoding);
        case Decoder::Avcodec:
            return DecodeWithAvcodec(stream, row.av);
    }
    return {};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The length of a processor cycle at the clock the decoders run at: a chain
// of dependent additions, one cycle each, kept apart by empty asm statements
// that the compiler cannot see through. The least of several rounds: the
// machine can only make a round slower.
double NanosecondsPerCycle() {
    constexpr uint64_t kLoops = 5'000'000;
    double least = 0;
    for (int round = 0; round < 15; ++round) {
        uint64_t x = 0;
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 0; i < kLoops; ++i) {
            for (int k = 0; k < 8; ++k) {
                x += 1;
                asm volatile("" : "+r"(x));
            }
        }
        const auto took = std::chrono::steady_clock::now() - start;
        if (x != 8 * kLoops) std::abort();
        const double ns = std::chrono::duration<double, std::nano>(took).count() / (8.0 * kLoops);
        if (round == 0 || ns < least) least = ns;
    }
    return least;
}

// The least work a frame can take, in cycles: each coded subband sample
// unpacked and dequantised at one a cycle; per output sample 16 multiply-adds
// of the window and about 5 of a fast 32-point transform, at 16 a cycle
// (two 8-lane fused multiply-add units). The memory traffic is far below.
double FloorCycles(double codedSamples, int outputChannels, int rate) {
    const double coded = codedSamples;
    const double output = 36.0 * (32 >> rate) * outputChannels;
    return coded + output * (16 + 5) / 16.0;
}

bool ReadFile(const char* path, StreamBytes& stream) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        stream.bytes.insert(stream.bytes.end(), buffer, buffer + n);
    std::fclose(file);
    stream.length = stream.bytes.size();
    stream.bytes.resize(stream.length + kStreamPadding, 0);
    return stream.length > 0;
}

const char* ModeName(int mode) {
    switch (mode) {
        case 0:
            return "stereo";
        case 1:
            return "joint stereo";
        case 2:
            return "dual channel";
        default:
            return "single channel";
    }
}

bool RunStream(const char* path, std::vector<Row> rows, int runs, int cpu, bool floors) {
    StreamBytes stream;
    if (!ReadFile(path, stream)) {
        std::fprintf(stderr, "compare_decoders: cannot read %s\n", path);
        return false;
    }
    std::vector<uint8_t> pcm(65536);
    // Our last row's setting tells the stream's facts (a profile of one
    // setting then sees that setting alone).
    OurFacts facts;
    const PeerResult first = DecodeOurs(stream, rows.back().options, pcm, &facts);
    if (!first.error.empty()) {
        std::fprintf(stderr, "compare_decoders: %s: %s\n", path, first.error.c_str());
        return false;
    }
    const uint64_t frames = facts.counters.frames_decoded + facts.counters.frames_concealed;
    const int streamChannels = facts.info.mode == 3 ? 1 : 2;
    // Where the count walked other frames than the decoder found, every
    // subband of every channel stands in for it.
    const CodedSamples count = CountCodedSamples(stream);
    const double coded = count.frames == frames ? count.perFrame : 36.0 * 32 * streamChannels;

    // A first round untimed: it warms the caches and checks that every
    // decoder hands out the whole stream. A peer that cannot decode it (as
    // libavcodec a free-format stream) is left out; we must decode it.
    for (auto row = rows.begin(); row != rows.end();) {
        row->result = Decode(stream, *row, pcm, nullptr);
        if (row->result.error.empty()) {
            ++row;
            continue;
        }
        std::fprintf(stderr, "compare_decoders: %s: %s: %s\n", path, row->label.c_str(), row->result.error.c_str());
        if (row->decoder == Decoder::Ours) return false;
        row = rows.erase(row);
    }
    // Each round starts at another row: a row's time can depend on what ran
    // just before it (the peers leave the caches and predictors their own),
    // and no row should always come after the same one.
    for (int run = 0; run < runs; ++run) {
        for (size_t k = 0; k < rows.size(); ++k) {
            Row& row = rows[(k + static_cast<size_t>(run)) % rows.size()];
            const auto start = std::chrono::steady_clock::now();
            Decode(stream, row, pcm, nullptr);
            const auto took = std::chrono::steady_clock::now() - start;
            row.ns.push_back(std::chrono::duration<double, std::nano>(took).count() / static_cast<double>(frames));
        }
    }

    // Measured right after the rounds, at the clock they ran at.
    const double nsPerCycle = floors ? NanosecondsPerCycle() : 0;
    const Row* mpg123S16 = nullptr;
    const Row* mpg123F32 = nullptr;
    for (const Row& row : rows) {
        if (row.decoder != Decoder::Mpg123) continue;
        (row.encoding == Mpg123Encoding::S16 ? mpg123S16 : mpg123F32) = &row;
    }
    std::printf("\n%s: %u Hz %s %u kbit/s (MPEG-%d), %llu frames%s; median of %d runs on CPU %d\n", path,
                facts.info.sample_rate, ModeName(facts.info.mode), facts.info.bit_rate / 1000, facts.info.version,
                static_cast<unsigned long long>(frames), facts.counters.frames_concealed ? " (some concealed!)" : "",
                runs, cpu);
    if (floors) std::printf("one cycle: %.3f ns (%.2f GHz)\n", nsPerCycle, 1.0 / nsPerCycle);
    std::printf("coded subband samples per frame: %.0f of %d%s\n", coded, 36 * 32 * streamChannels,
                count.frames == frames ? "" : " (not counted)");
    std::printf("%-36s %10s %7s %7s %4s %9s %8s\n", "decoder", "ns/frame", "ratio", "target", "met", "floor ns",
                "x floor");
    for (const Row& row : rows) {
        const double ns = Median(row.ns);
        // The ratio is the median of each round's: the two ran side by side.
        const Row* peer = row.floatPeer ? mpg123F32 : mpg123S16;
        double ratioValue = 0;
        if (peer) {
            std::vector<double> ratios;
            for (size_t r = 0; r < row.ns.size(); ++r) ratios.push_back(row.ns[r] / peer->ns[r]);
            ratioValue = Median(ratios);
        }
        const int outputChannels = row.result.channels;
        const int rate = row.decoder == Decoder::Ours ? row.options.rate : 0;
        const double floor = nsPerCycle > 0 ? FloorCycles(coded, outputChannels, rate) * nsPerCycle : 0;
        char ratio[16] = "-", target[16] = "", met[8] = "";
        if (peer) std::snprintf(ratio, sizeof ratio, "%.3f", ratioValue);
        if (row.target > 0 && peer) {
            std::snprintf(target, sizeof target, "%.2f", row.target);
            std::snprintf(met, sizeof met, "%s", ratioValue <= row.target ? "yes" : "no");
        }
        char floorText[16] = "-", distance[16] = "-";
        if (floor > 0) {
            std::snprintf(floorText, sizeof floorText, "%.0f", floor);
            std::snprintf(distance, sizeof distance, "%.1f", ns / floor);
        }
        std::printf("%-36s %10.0f %7s %7s %4s %9s %8s", row.label.c_str(), ns, ratio, target, met, floorText, distance);
        // Every decoder must have handed out the whole stream.
        const uint64_t expected = frames * (QUARVEL_FRAME_SAMPLES >> rate);
        if (row.result.samples != expected)
            std::printf("  (%llu samples per channel, not %llu)", static_cast<unsigned long long>(row.result.samples),
                        static_cast<unsigned long long>(expected));
        std::printf("\n");
    }
    std::fflush(stdout);  // each stream's table as soon as it is done, also into a pipe
    return true;
}

bool ParseOnly(const char* text, quarvel_options& options) {
    int fields[4] = {-1, -1, -1, -1};
    const char* const* names[4] = {kRates, kPrecisions, kOutputs, kFormats};
    const int counts[4] = {3, 5, 4, 4};
    std::string rest = text;
    for (int f = 0; f < 4; ++f) {
        const size_t slash = rest.find('/');
        const std::string part = rest.substr(0, slash);
        for (int i = 0; i < counts[f]; ++i)
            if (part == names[f][i]) fields[f] = i;
        if (fields[f] < 0) return false;
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    }
    quarvel_options_init(&options);
    options.rate = fields[0];
    options.precision = fields[1];
    options.output = fields[2];
    options.format = fields[3];
    return true;
}

int Main(int argc, char** argv) {
    bool all = false, only = false;
    int runs = 9, cpu = -1;
    quarvel_options onlyOptions{};
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--all") {
            all = true;
        } else if (arg == "--quick") {
            all = false;
        } else if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--cpu" && i + 1 < argc) {
            cpu = std::atoi(argv[++i]);
        } else if (arg == "--only" && i + 1 < argc) {
            only = ParseOnly(argv[++i], onlyOptions);
            if (!only) {
                std::fprintf(stderr, "compare_decoders: --only takes RATE/PRECISION/OUTPUT/FORMAT\n");
                return 2;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr,
                         "usage: compare_decoders [--all] [--runs N] [--cpu N] [--only RATE/PRECISION/OUTPUT/FORMAT] "
                         "STREAM...\n");
            return 2;
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty()) {
        std::fprintf(stderr, "compare_decoders: no stream given\n");
        return 2;
    }
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            std::fprintf(stderr, "compare_decoders: cannot pin to CPU %d\n", cpu);
            return 1;
        }
    } else {
        cpu = sched_getcpu();
    }

    std::vector<Row> rows;
    if (only) {
        rows.push_back(OurRow(onlyOptions.rate, onlyOptions.precision, onlyOptions.output, onlyOptions.format));
    } else {
        rows = PeerRows();
        if (all) {
            for (int rate = 0; rate < 3; ++rate)
                for (int precision : {4, 0, 1, 2, 3})
                    for (int output = 0; output < 4; ++output)
                        for (int format = 0; format < 4; ++format)
                            rows.push_back(OurRow(rate, precision, output, format));
        } else {
            for (int precision : {QUARVEL_PRECISION_REFERENCE, QUARVEL_PRECISION_INTEGER, QUARVEL_PRECISION_FLOATING,
                                  QUARVEL_PRECISION_MIXED})
                rows.push_back(OurRow(QUARVEL_RATE_FULL, precision, QUARVEL_OUTPUT_STEREO, QUARVEL_FORMAT_S16));
            rows.push_back(
                OurRow(QUARVEL_RATE_QUARTER, QUARVEL_PRECISION_QUICK, QUARVEL_OUTPUT_STEREO, QUARVEL_FORMAT_S16));
            rows.push_back(
                OurRow(QUARVEL_RATE_FULL, QUARVEL_PRECISION_REFERENCE, QUARVEL_OUTPUT_STEREO, QUARVEL_FORMAT_F32));
        }
    }

    std::printf("in-process decoding, ns per frame; ratio: to libmpg123 s16 (f32 rows: to libmpg123 f32)\n");
    std::printf("our synthesis may use: %s\n",
                quarvel_cpu_flags() & QUARVEL_CPU_AVX2 ? "AVX2+FMA" : "the baseline instructions");
    std::printf("floor: 1 cycle per coded subband sample (unpack, dequantise; the stream's own count) + 21\n");
    std::printf("       multiply-adds per output sample (16 window, ~5 fast transform) at 16 a cycle\n");
    for (const char* path : paths)
        if (!RunStream(path, rows, runs, cpu, !only)) return 1;  // a profile leaves the clock's measure out
    return 0;
}

}  // namespace
}  // namespace quarvel::bench

int main(int argc, char** argv) { return quarvel::bench::Main(argc, argv); }
