// The AVX2 build of every variant against its baseline twin: the same
// source, so the same bytes (no fused multiply-add is enabled, and the
// vectorised loops keep each sum's order).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/reference_synthesis.h"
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

TEST(SynthesisInstructionSet, Avx2BuildMatchesBaselineBuild) {
    BuildSynthesisTables();
    if (!ProcessorHasAvx2()) GTEST_SKIP() << "processor without AVX2";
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

}  // namespace
}  // namespace quarvel
