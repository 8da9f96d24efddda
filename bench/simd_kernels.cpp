// SPDX-License-Identifier: BSD-2-Clause
// Timings of every AVX2 routine against its baseline twin, in the manner of
// a checkasm run: the kernels of tests/support/synthesis_kernels.h, then the
// 55 distinct frame loops of the variant tables and the 15 of the reference
// precision (16-bit output), each on random input, as
// nanoseconds per call (the best of several runs) and the speed-up. Whether
// the twins agree is the tests' business (synthesis_instruction_set_test).
//
//   simd_kernels [FILTER]     only the lines whose name contains FILTER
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

// Interruptions can only lengthen a run, so the smallest of the seven times is the closest to the
// routine's own cost.
constexpr int kRuns = 7;
// The least time a run must last, 4 ms, which keeps the cost of reading the clock out of the
// result.
constexpr double kRunSeconds = 0.004;

// Nanoseconds per call of call(), the best of kRuns runs of a calibrated length.
template <typename Call>
double TimePerCall(Call call) {
    using Clock = std::chrono::steady_clock;
    // Calibration raises the count until one run lasts 4 ms. Those runs are thrown away, and they
    // also warm the caches. A call of 100 ns goes 1, 8, 64, 512, 4096, then doubles up to 65536, a
    // run of about 6.6 ms.
    long iterations = 1;
    for (;;) {
        const auto start = Clock::now();
        for (long i = 0; i < iterations; ++i) call();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds >= kRunSeconds) break;
        // Below a sixteenth of the target (0.25 ms) the count grows eightfold, which still lands
        // well short of it. Nearer, it doubles, so the final run lasts about twice the target at
        // most.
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

// A time of 0 in avx2 means that it was not measured. The line then gets dashes, and the division
// is never reached.
void PrintLine(const std::string& name, double plain, double avx2) {
    if (avx2 > 0) {
        std::printf("%-34s %10.1f %10.1f %8.2fx\n", name.c_str(), plain, avx2, plain / avx2);
    } else {
        std::printf("%-34s %10.1f %10s %9s\n", name.c_str(), plain, "-", "-");
    }
}

const char* const kRates[] = {"full", "half", "quarter"};
const char* const kOutputs[] = {"stereo", "mono", "left", "right"};
const char* const kPrecisions[] = {"integer", "floating", "mixed", "quick"};

// Entries 0 to 47 hold 16 per rate, 4 per output within a rate, with the precision in the lowest
// place. Entries 48 to 59 are the single-channel ones, 4 per rate. Entry 22 is "frame half mixed
// mono", entry 53 "frame half floating single".
std::string FrameName(int entry) {
    if (entry >= 48) return std::string("frame ") + kRates[(entry - 48) / 4] + " " + kPrecisions[entry % 4] + " single";
    return std::string("frame ") + kRates[entry / 16] + " " + kPrecisions[entry % 4] + " " + kOutputs[(entry / 4) % 4];
}

// The output kind varies fastest. Kind 4 has no name in kOutputs and must be caught before the
// lookup.
std::string ReferenceFrameName(int entry) {
    const int kind = entry % kReferenceOutputKinds;
    return std::string("frame ") + kRates[entry / kReferenceOutputKinds] + " reference " +
           (kind == 4 ? "single" : kOutputs[kind]);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string filter = argc > 1 ? argv[1] : "";
    BuildSynthesisTables();
    // Guards each call of an AVX2 twin below. Without it only the plain routine runs and the
    // second time stays 0.
    const bool avx2 = QUARVEL_HAS_AVX2_TARGET && ProcessorHasAvx2();
    if (!avx2) {
        std::printf("simd_kernels: %s; baseline timings only\n",
                    QUARVEL_HAS_AVX2_TARGET ? "processor without AVX2" : "built without AVX2");
    }
    std::printf("%-34s %10s %10s %9s\n", "routine", "plain ns", "avx2 ns", "speed-up");

    static test::KernelInput input;
    alignas(64) static uint8_t output[test::kKernelOutputBytes];
    for (const test::SynthesisKernel& kernel : test::SynthesisKernels()) {
        if (std::string(kernel.name).find(filter) == std::string::npos) continue;
        // The seed starts afresh for each kernel, so a filter that leaves out others does not
        // change where this one starts.
        uint32_t seed = 2024;
        test::FillKernelInput(input, kernel, seed);
        const double plain = TimePerCall([&] { kernel.plain(input, output); });
        const double fast = avx2 ? TimePerCall([&] { kernel.avx2(input, output); }) : 0;
        PrintLine(kernel.name, plain, fast);
    }

    static SubbandSampleBuffer samples[2];
    uint32_t seed = 77;
    test::FillPseudoRandomFrame(samples[0], seed, 2, 3);
    test::FillPseudoRandomFrame(samples[1], seed, 1, 3);
    static SynthesisState state;
    std::vector<uint8_t> pcm(4608);
    // At full rate the Quick entries are 3, 7, 11, 15 and 51. Each is compared with the Integer
    // entry of its group of four (entry & ~3), and leaving them out turns 60 entries into 55
    // lines.
    for (int entry = 0; entry < 60; ++entry) {
        // At full rate Quick is the Integer routine: timed once.
        if (PlainSynthesisVariants[entry] == PlainSynthesisVariants[entry & ~3] && entry % 4 == 3) continue;
        if (FrameName(entry).find(filter) == std::string::npos) continue;
        // Single-channel entries, from 48 up, read the second frame, which was filled for one
        // channel.
        const SubbandSampleBuffer& frame = samples[entry >= 48 ? 1 : 0];
        auto timeVariant = [&](SynthesisVariant variant) {
            // Both twins start from a reset state, so the second does not inherit what the first
            // left behind. Within one timing the state carries on from call to call.
            SynthesisReset(state);
            return TimePerCall([&] {
                // Put back before every call, so that each frame is written from the front of the
                // one buffer, wherever the last call left the position.
                state.outputPosition = pcm.data();
                variant(frame, state);
            });
        };
        const double plain = timeVariant(PlainSynthesisVariants[entry]);
        const double fast = avx2 ? timeVariant(Avx2SynthesisVariants[entry]) : 0;
        PrintLine(FrameName(entry), plain, fast);
    }

    static ReferenceSampleBuffer referenceSamples[2];
    // The same sample values go into the reference precision's own buffer type, so its loops are
    // timed on the input the other variants had.
    for (int c = 0; c < 2; ++c)
        for (int b = 0; b < 36; ++b)
            for (int i = 0; i < 64; ++i) referenceSamples[c].block[b][i] = samples[c].block[b][i];
    // The reference routines take this as an argument. It is not printed.
    uint64_t clipped = 0;
    for (int entry = 0; entry < 3 * kReferenceOutputKinds; ++entry) {
        if (ReferenceFrameName(entry).find(filter) == std::string::npos) continue;
        const ReferenceSampleBuffer& frame = referenceSamples[entry % kReferenceOutputKinds == 4 ? 1 : 0];
        auto timeVariant = [&](ReferenceVariant variant) {
            SynthesisReset(state);
            return TimePerCall([&] {
                state.outputPosition = pcm.data();
                variant(frame, state, kPcmS16, clipped);
            });
        };
        const double plain = timeVariant(PlainReferenceVariants[entry]);
        const double fast = avx2 ? timeVariant(Avx2ReferenceVariants[entry]) : 0;
        PrintLine(ReferenceFrameName(entry), plain, fast);
    }
    return 0;
}
