// SPDX-License-Identifier: BSD-2-Clause
// Which build of the synthesis runs: the mask a host sets and the
// environment switch, taken when a decoder is set up and kept by it. That
// every AVX2 routine gives its baseline twin's bytes is checked by the
// kernel-check program (synthesis_kernel_check).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decoding/decoder_handle.h"
#include "engine/engine_state.h"
#include "quarvel/decoder.h"
#include "support/stream_files.h"
#include "synthesis/instruction_set.h"
#include "synthesis/synthesis.h"

namespace quarvel {
namespace {

bool Forced() {
    const char* setting = std::getenv("QUARVEL_SIMD");
    return setting != nullptr && std::string(setting) == "0";
}

// Puts the mask back as it was, whatever a test left.
class MaskRestored {
  public:
    MaskRestored() : mask_(quarvel_set_cpu_mask(0)) { quarvel_set_cpu_mask(mask_); }
    ~MaskRestored() { quarvel_set_cpu_mask(mask_); }

  private:
    unsigned mask_;
};

// The AVX2 build's table: with the AVX-512 windows where the processor has them.
const SynthesisVariant* Avx2BuildVariants() {
    return ProcessorHasAvx512() ? Avx512SynthesisVariants : Avx2SynthesisVariants;
}

// QUARVEL_SIMD=0 in the environment starts the mask empty, so that the
// baseline build runs (ctest runs this test a second time with it set).
TEST(SynthesisInstructionSet, EnvironmentCanForceTheBaselineBuild) {
    EXPECT_EQ(quarvel_cpu_flags() & QUARVEL_CPU_AVX2, ProcessorHasAvx2() ? unsigned{QUARVEL_CPU_AVX2} : 0u);
    EXPECT_EQ(CpuFeatureMask(), Forced() ? 0u : ~0u);
    const InstructionSet expected = ProcessorHasAvx2() && !Forced() ? InstructionSet::Avx2 : InstructionSet::Baseline;
    EXPECT_EQ(ChosenInstructionSet(), expected);
    EXPECT_EQ(ChosenSynthesisVariants(),
              expected == InstructionSet::Avx2 ? Avx2BuildVariants() : PlainSynthesisVariants);
}

struct Decoded {
    std::vector<uint8_t> pcm;
    const SynthesisVariant* variants = nullptr;  // the table the decoder's variant came from
};

// A decoder made under `mask`, then the mask turned the other way before it
// decodes a frame: the decoder keeps the choice of its creation.
Decoded DecodeUnder(unsigned mask, int precision, const test::Bytes& stream) {
    Decoded out;
    quarvel_set_cpu_mask(mask);
    quarvel_options o;
    quarvel_options_init(&o);
    o.precision = precision;
    quarvel_decoder* d = nullptr;
    EXPECT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_OK);
    if (d == nullptr) return out;
    quarvel_set_cpu_mask(mask == 0 ? ~0u : 0u);
    std::vector<uint8_t> chunk(65536);
    auto drain = [&] {
        size_t got = 0;
        while (quarvel_decoder_read(d, chunk.data(), chunk.size(), &got) == QUARVEL_OK)
            out.pcm.insert(out.pcm.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
    };
    for (size_t at = 0; at < stream.size();) {
        size_t taken = 0;
        const int fed = quarvel_decoder_feed(d, stream.data() + at, stream.size() - at, &taken);
        if (fed != QUARVEL_OK && fed != QUARVEL_INPUT_FULL) {
            ADD_FAILURE() << "feed: " << quarvel_status_text(fed);
            break;
        }
        at += taken;
        drain();
    }
    EXPECT_EQ(quarvel_decoder_finish(d), QUARVEL_OK);
    drain();
    for (const SynthesisVariant* table : {PlainSynthesisVariants, Avx2BuildVariants()})
        for (int e = 0; e < 60; ++e)
            if (table[e] == d->engine.variant) out.variants = table;
    quarvel_decoder_destroy(d);
    return out;
}

TEST(SynthesisInstructionSet, EachDecoderKeepsTheBuildItWasCreatedWith) {
    if (!ProcessorHasAvx2() || !QUARVEL_HAS_AVX2_TARGET) GTEST_SKIP() << "only the baseline build can run here";
    const MaskRestored restored;
    const test::Bytes stream = test::ReadTestStream("mpeg1_44k_stereo_128_padded.mp2");
    for (int precision : {QUARVEL_PRECISION_INTEGER, QUARVEL_PRECISION_FLOATING, QUARVEL_PRECISION_MIXED}) {
        SCOPED_TRACE(testing::Message() << "precision " << precision);
        const Decoded plain = DecodeUnder(0, precision, stream);
        const Decoded avx2 = DecodeUnder(QUARVEL_CPU_AVX2, precision, stream);
        EXPECT_EQ(plain.variants, PlainSynthesisVariants);
        EXPECT_EQ(avx2.variants, Avx2BuildVariants());
        ASSERT_FALSE(plain.pcm.empty());
        EXPECT_TRUE(plain.pcm == avx2.pcm) << "the builds decode alike";
    }
}

// A mask bit the processor lacks chooses nothing it cannot run.
TEST(SynthesisInstructionSet, AMaskCannotAddAFeatureTheProcessorLacks) {
    const MaskRestored restored;
    quarvel_set_cpu_mask(~0u);
    EXPECT_EQ(ChosenInstructionSet() == InstructionSet::Avx2, (quarvel_cpu_flags() & QUARVEL_CPU_AVX2) != 0);
    quarvel_set_cpu_mask(0);
    EXPECT_EQ(ChosenInstructionSet(), InstructionSet::Baseline);
    EXPECT_EQ(quarvel_set_cpu_mask(QUARVEL_CPU_AVX2), 0u) << "returns the mask it replaces";
}

}  // namespace
}  // namespace quarvel
