// SPDX-License-Identifier: BSD-2-Clause
// Every AVX2 routine of the synthesis against its baseline twin, in the
// manner of a checkasm run: the kernels of support/synthesis_kernels.h, the
// 60 frame loops of the settings' variant tables and the 15 of the
// reference precision in every PCM format (with the AVX-512 windows of both
// where the processor has them). The twins are built from the same
// source, so they must give the same bytes, with no tolerance (no fused
// multiply-add is enabled, and the vectorised loops keep each float sum's
// order), and the same count of clipped samples.
//
//   synthesis_kernel_check [--time] [FILTER]
//
// Checks every twin whose name contains FILTER; with --time also prints
// nanoseconds per call of each build (the best of several runs) and the
// speed-up. Exit status 0 when all agree, 1 when some differ, 77 (a skip
// for ctest) when the AVX2 build cannot run here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/reference_synthesis.h"
#include "support/synthesis_kernels.h"
#include "synthesis/instruction_set.h"
#include "synthesis/reference_variants.h"
#include "synthesis/synthesis.h"

namespace {

using namespace quarvel;

constexpr int kSkipped = 77;
constexpr int kRuns = 7;
constexpr double kRunSeconds = 0.004;

// Nanoseconds per call of call(), the best of kRuns runs of a calibrated length.
template <typename Call>
double TimePerCall(Call call) {
    using Clock = std::chrono::steady_clock;
    long iterations = 1;
    for (;;) {
        const auto start = Clock::now();
        for (long i = 0; i < iterations; ++i) call();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds >= kRunSeconds) break;
        iterations *= seconds < kRunSeconds / 16 ? 8 : 2;
    }
    double best = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        for (long i = 0; i < iterations; ++i) call();
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / iterations);
    }
    return best;
}

struct Run {
    std::string filter;
    bool time = false;
    int checked = 0;
    int differing = 0;

    bool Wanted(const std::string& name) const { return name.find(filter) != std::string::npos; }

    // Counts a twin; prints why it differs.
    void Judge(const std::string& name, bool same, const std::string& detail) {
        ++checked;
        if (same) return;
        ++differing;
        std::printf("DIFFERS  %s: %s\n", name.c_str(), detail.c_str());
    }

    void PrintTime(const std::string& name, double plain, double avx2) const {
        std::printf("%-40s %10.1f %10.1f %8.2fx\n", name.c_str(), plain, avx2, plain / avx2);
    }
};

const char* const kRates[] = {"full", "half", "quarter"};
const char* const kOutputs[] = {"stereo", "mono", "left", "right"};
const char* const kPrecisions[] = {"integer", "floating", "mixed", "quick"};
const char* const kFormats[] = {"s16", "s24", "s32", "f32"};
static_assert(std::size(kFormats) == kPcmFormatCount);

std::string FrameName(int entry) {
    if (entry >= 48) return std::string("frame ") + kRates[(entry - 48) / 4] + " " + kPrecisions[entry % 4] + " single";
    return std::string("frame ") + kRates[entry / 16] + " " + kPrecisions[entry % 4] + " " + kOutputs[(entry / 4) % 4];
}

std::string ReferenceFrameName(int entry, PcmFormat format) {
    const int kind = entry % kReferenceOutputKinds;
    return std::string("frame ") + kRates[entry / kReferenceOutputKinds] + " reference " +
           (kind == 4 ? "single" : kOutputs[kind]) + " " + kFormats[format];
}

// Each kernel on 16 random inputs; the outputs start from different fills,
// so a byte one build leaves unwritten shows.
void CheckKernels(Run& run) {
    static test::KernelInput input;
    for (const test::SynthesisKernel& kernel : test::SynthesisKernels()) {
        if (!run.Wanted(kernel.name)) continue;
        uint32_t seed = 977;
        int differs = -1;
        for (int trial = 0; trial < 16 && differs < 0; ++trial) {
            test::FillKernelInput(input, kernel, seed);
            uint8_t plain[test::kKernelOutputBytes], avx2[test::kKernelOutputBytes];
            std::memset(plain, 0x55, sizeof(plain));
            std::memset(avx2, 0xAA, sizeof(avx2));
            kernel.plain(input, plain);
            kernel.avx2(input, avx2);
            if (std::memcmp(plain, avx2, kernel.outputBytes) != 0) differs = trial;
        }
        run.Judge(kernel.name, differs < 0, "trial " + std::to_string(differs));
        if (!run.time) continue;
        alignas(64) static uint8_t output[test::kKernelOutputBytes];
        seed = 2024;
        test::FillKernelInput(input, kernel, seed);
        run.PrintTime(kernel.name, TimePerCall([&] { kernel.plain(input, output); }),
                      TimePerCall([&] { kernel.avx2(input, output); }));
    }
}

// Six frames from a reset take the ring through many offsets; the last is
// at full scale with alternating signs, so that the samples saturate.
std::vector<SubbandSampleBuffer> SettingsFrames(int channels) {
    std::vector<SubbandSampleBuffer> frames(6);
    uint32_t seed = 4242 + channels;
    for (size_t f = 0; f < frames.size(); ++f) test::FillPseudoRandomFrame(frames[f], seed, channels, f % 3 * 4);
    for (auto& block : frames[5].block)
        for (int i = 0; i < 64; ++i) block[i] = (i / 2 + i % 3) % 2 ? -32768 : 32767;
    return frames;
}

std::vector<uint8_t> Synthesise(SynthesisVariant variant, const std::vector<SubbandSampleBuffer>& frames) {
    static SynthesisState state;
    std::memset(&state, 0, sizeof(state));
    SynthesisReset(state);
    std::vector<uint8_t> pcm(4608 * frames.size(), 0);
    state.outputPosition = pcm.data();
    for (const auto& frame : frames) variant(frame, state);
    pcm.resize(static_cast<size_t>(state.outputPosition - pcm.data()));
    return pcm;
}

void CheckFrameLoops(Run& run) {
    const std::vector<SubbandSampleBuffer> frames[2] = {SettingsFrames(2), SettingsFrames(1)};
    static SynthesisState state;
    std::vector<uint8_t> pcm(4608);
    for (int entry = 0; entry < 60; ++entry) {
        const std::string name = FrameName(entry);
        if (!run.Wanted(name)) continue;
        const auto& input = frames[entry >= 48 ? 1 : 0];
        const std::vector<uint8_t> plain = Synthesise(PlainSynthesisVariants[entry], input);
        // The table with the AVX-512 window, where the processor runs it.
        const bool wide = ProcessorHasAvx512() && Avx512SynthesisVariants[entry] != Avx2SynthesisVariants[entry];
        run.Judge(name,
                  plain == Synthesise(Avx2SynthesisVariants[entry], input) &&
                      (!wide || plain == Synthesise(Avx512SynthesisVariants[entry], input)),
                  "the PCM");
        // At full rate Quick is the Integer routine: timed once.
        if (!run.time || (entry % 4 == 3 && PlainSynthesisVariants[entry] == PlainSynthesisVariants[entry & ~3]))
            continue;
        auto timed = [&](SynthesisVariant variant) {
            SynthesisReset(state);
            return TimePerCall([&] {
                state.outputPosition = pcm.data();
                variant(input[0], state);
            });
        };
        run.PrintTime(name, timed(PlainSynthesisVariants[entry]), timed(Avx2SynthesisVariants[entry]));
    }
}

struct ReferenceOutputBytes {
    std::vector<uint8_t> pcm;
    uint64_t clipped = 0;
    bool operator==(const ReferenceOutputBytes&) const = default;
};

// Loud frames (subband samples up to twice full scale) with the subbands a
// reduced rate does not carry at zero, so that every format but f32 clips.
std::vector<ReferenceSampleBuffer> ReferenceFrames(int channels, uint32_t seed, int keep) {
    std::vector<ReferenceSampleBuffer> frames(6);
    for (ReferenceSampleBuffer& f : frames) {
        SubbandSampleBuffer fixed;
        test::FillPseudoRandomFrame(fixed, seed, channels, 1);
        for (int b = 0; b < 36; ++b)
            for (int i = 0; i < 64; ++i) f.block[b][i] = i < keep * channels ? fixed.block[b][i] : 0.0f;
    }
    return frames;
}

ReferenceOutputBytes SynthesiseReference(ReferenceVariant variant, const std::vector<ReferenceSampleBuffer>& frames,
                                         PcmFormat format) {
    static SynthesisState state;
    std::memset(&state, 0, sizeof state);
    SynthesisReset(state);
    ReferenceOutputBytes out;
    out.pcm.assign(9216 * frames.size(), 0x5A);  // a frame of two channels of 4-byte samples at most
    state.outputPosition = out.pcm.data();
    for (const auto& frame : frames) variant(frame, state, format, out.clipped);
    out.pcm.resize(static_cast<size_t>(state.outputPosition - out.pcm.data()));
    return out;
}

void CheckReferenceLoops(Run& run) {
    static SynthesisState state;
    std::vector<uint8_t> pcm(9216);
    for (int entry = 0; entry < 3 * kReferenceOutputKinds; ++entry) {
        const int rate = entry / kReferenceOutputKinds, kind = entry % kReferenceOutputKinds;
        const auto frames = ReferenceFrames(kind == 4 ? 1 : 2, 40 + kind, 32 >> rate);
        for (int f = 0; f < kPcmFormatCount; ++f) {
            const auto format = static_cast<PcmFormat>(f);
            const std::string name = ReferenceFrameName(entry, format);
            if (!run.Wanted(name)) continue;
            const ReferenceOutputBytes plain = SynthesiseReference(PlainReferenceVariants[entry], frames, format);
            const ReferenceOutputBytes avx2 = SynthesiseReference(Avx2ReferenceVariants[entry], frames, format);
            // The table with the AVX-512 window, where the processor runs it.
            const bool wide = ProcessorHasAvx512() && Avx512ReferenceVariants[entry] != Avx2ReferenceVariants[entry];
            const bool wideAgrees =
                !wide || SynthesiseReference(Avx512ReferenceVariants[entry], frames, format) == plain;
            // Every integer format must have clipped, or the frames prove less.
            const bool loud = format == kPcmF32 || plain.clipped > 0;
            run.Judge(name, plain == avx2 && wideAgrees && loud,
                      loud ? "the PCM or the clipped count (" + std::to_string(plain.clipped) + " against " +
                                 std::to_string(avx2.clipped) + ")"
                           : "the frames did not clip");
            if (!run.time || format != kPcmS16) continue;
            uint64_t clipped = 0;
            auto timed = [&](ReferenceVariant variant) {
                SynthesisReset(state);
                return TimePerCall([&] {
                    state.outputPosition = pcm.data();
                    variant(frames[0], state, format, clipped);
                });
            };
            run.PrintTime(name, timed(PlainReferenceVariants[entry]), timed(Avx2ReferenceVariants[entry]));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Run run;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--time") {
            run.time = true;
        } else if (arg == "--help" || arg == "-h") {
            std::printf("usage: synthesis_kernel_check [--time] [FILTER]\n");
            return 0;
        } else {
            run.filter = arg;
        }
    }
    BuildSynthesisTables();
    if (!QUARVEL_HAS_AVX2_TARGET || !ProcessorHasAvx2()) {
        std::printf("synthesis_kernel_check: %s: only the baseline build runs, no twins to check\n",
                    QUARVEL_HAS_AVX2_TARGET ? "processor without AVX2" : "built without AVX2");
        return kSkipped;
    }
    if (run.time) std::printf("%-40s %10s %10s %9s\n", "routine", "plain ns", "avx2 ns", "speed-up");
    CheckKernels(run);
    CheckFrameLoops(run);
    CheckReferenceLoops(run);
    std::printf("synthesis_kernel_check: %d of %d twins give the same bytes\n", run.checked - run.differing,
                run.checked);
    return run.differing == 0 ? 0 : 1;
}
