// SPDX-License-Identifier: BSD-2-Clause
// The AVX2 build of every variant and of every kernel it is built from
// against its baseline twin: the same source, so the same bytes, with no
// tolerance (no fused multiply-add is enabled, and the vectorised loops keep
// each float sum's order). The timings of the same pairs come from
// bench/simd_kernels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/reference_synthesis.h"
#include "support/synthesis_kernels.h"
#include "synthesis/instruction_set.h"
#include "synthesis/synthesis.h"

namespace quarvel {
namespace {

std::vector<uint8_t> Synthesise(SynthesisVariant variant, const std::vector<SubbandSampleBuffer>& frames) {
    SynthesisState state;
    std::memset(&state, 0, sizeof(state));
    SynthesisReset(state);
    std::vector<uint8_t> pcm(4608 * frames.size(), 0);
    state.outputPosition = pcm.data();
    for (const auto& frame : frames) variant(frame, state);
    pcm.resize(state.outputPosition - pcm.data());
    return pcm;
}

// Why the AVX2 build cannot run here, or nullptr.
const char* Avx2Missing() {
    if (!QUARVEL_HAS_AVX2_TARGET) return "built without AVX2 (QUARVEL_SIMD=OFF, or not x86-64)";
    if (!ProcessorHasAvx2()) return "processor without AVX2";
    return nullptr;
}

TEST(SynthesisInstructionSet, Avx2BuildMatchesBaselineBuild) {
    BuildSynthesisTables();
    if (const char* why = Avx2Missing()) GTEST_SKIP() << why;
    for (int channels : {2, 1}) {
        std::vector<SubbandSampleBuffer> frames(6);
        uint32_t seed = 4242 + channels;
        for (size_t f = 0; f < frames.size(); ++f) test::FillPseudoRandomFrame(frames[f], seed, channels, f % 3 * 4);
        for (auto& block : frames[5].block)  // full scale, saturating
            for (int i = 0; i < 64; ++i) block[i] = (i / 2 + i % 3) % 2 ? -32768 : 32767;
        const int first = channels == 2 ? 0 : 48, last = channels == 2 ? 48 : 60;
        for (int entry = first; entry < last; ++entry) {
            EXPECT_EQ(Synthesise(Avx2SynthesisVariants[entry], frames),
                      Synthesise(PlainSynthesisVariants[entry], frames))
                << "entry " << entry;
        }
    }
}

TEST(SynthesisInstructionSet, EveryKernelMatchesItsBaselineTwin) {
    BuildSynthesisTables();
    if (const char* why = Avx2Missing()) GTEST_SKIP() << why;
    static test::KernelInput input;
    for (const test::SynthesisKernel& kernel : test::SynthesisKernels()) {
        uint32_t seed = 977;
        for (int trial = 0; trial < 16; ++trial) {
            test::FillKernelInput(input, kernel, seed);
            // Different fills, so a byte one build leaves unwritten shows.
            uint8_t plain[test::kKernelOutputBytes], avx2[test::kKernelOutputBytes];
            std::memset(plain, 0x55, sizeof(plain));
            std::memset(avx2, 0xAA, sizeof(avx2));
            kernel.plain(input, plain);
            kernel.avx2(input, avx2);
            ASSERT_EQ(std::memcmp(plain, avx2, kernel.outputBytes), 0) << kernel.name << ", trial " << trial;
        }
    }
}

// QUARVEL_SIMD=0 in the environment keeps the table on the baseline build
// (ctest runs this test a second time with it set).
TEST(SynthesisInstructionSet, EnvironmentCanForceTheBaselineBuild) {
    BuildSynthesisTables();
    const char* setting = std::getenv("QUARVEL_SIMD");
    const bool forced = setting != nullptr && std::string(setting) == "0";
    EXPECT_EQ(synthesisUsesAvx2, ProcessorHasAvx2() && !forced) << "QUARVEL_SIMD=" << (setting ? setting : "(unset)");
}

}  // namespace
}  // namespace quarvel
