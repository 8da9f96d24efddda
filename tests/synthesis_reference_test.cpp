// SPDX-License-Identifier: BSD-2-Clause
// The reference synthesis: against the double-precision transcription of the
// standard's synthesis at every rate and output, and the PCM stores of every
// format. Its AVX2 build against its baseline twin: synthesis_kernel_check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/reference_synthesis.h"
#include "synthesis/instruction_set.h"
#include "synthesis/reference_variants.h"

namespace quarvel {
namespace {

// A frame of the test suite's pseudo-random subband samples, as the
// reference precision's floats, and the same frame for the double reference.
struct Frame {
    SubbandSampleBuffer fixed;
    ReferenceSampleBuffer floating;
};

std::vector<Frame> Frames(int count, int channels, uint32_t seed, int shift, int keep) {
    std::vector<Frame> frames(count);
    for (Frame& f : frames) {
        test::FillPseudoRandomFrame(f.fixed, seed, channels, shift);
        for (auto& block : f.fixed.block)
            for (int i = keep * channels; i < 64; ++i) block[i] = 0;
        for (int b = 0; b < 36; ++b)
            for (int i = 0; i < 64; ++i) f.floating.block[b][i] = f.fixed.block[b][i];
    }
    return frames;
}

struct Output {
    std::vector<uint8_t> pcm;
    uint64_t clipped = 0;
};

// Runs frames through one variant from a reset into `format`.
Output Synthesise(ReferenceVariant variant, const std::vector<Frame>& frames, int rate, int outputs, PcmFormat format) {
    const size_t perFrame = (1152u >> rate) * outputs * PcmSampleBytes(format);
    Output run;
    run.pcm.assign(perFrame * frames.size(), 0x5A);
    SynthesisState state;
    std::memset(&state, 0, sizeof state);
    SynthesisReset(state);
    for (size_t f = 0; f < frames.size(); ++f) {
        state.outputPosition = run.pcm.data() + f * perFrame;
        variant(frames[f].floating, state, format, run.clipped);
        EXPECT_EQ(state.outputPosition, run.pcm.data() + (f + 1) * perFrame);
    }
    return run;
}

std::vector<float> Floats(const std::vector<uint8_t>& pcm) {
    std::vector<float> out(pcm.size() / 4);
    std::memcpy(out.data(), pcm.data(), out.size() * 4);
    return out;
}

struct Error {
    double rms = 0, max = 0;
};

class ReferenceSynthesis : public ::testing::Test {
  protected:
    void SetUp() override { BuildSynthesisTables(); }
};

// Float output (in 16-bit units) against the double-precision synthesis of
// the same subbands; at half and quarter rate every second or fourth sample
// of it. Mono is the synthesis of (L + R) / 2, Right reads channel 1.
TEST_F(ReferenceSynthesis, FollowsTheDoublePrecisionSynthesisAtEveryRateAndOutput) {
    for (int rate = 0; rate < 3; ++rate) {
        for (int shift : {1, 4, 9}) {  // up to twice full scale in the low subbands, and quiet
            for (int kind = 0; kind < kReferenceOutputKinds; ++kind) {
                const int channels = kind == 4 ? 1 : 2, outputs = kind == 0 ? 2 : 1;
                const auto frames = Frames(10, channels, 7 + shift + 10 * kind, shift, 32 >> rate);
                test::ReferenceSynthesis reference;
                test::ReferenceReset(reference);
                std::vector<double> expected[2];
                for (const Frame& f : frames) test::ReferenceSynthesizeFrame(reference, f.fixed, channels, expected);
                const std::vector<float> got =
                    Floats(Synthesise(ChosenReferenceVariants()[kReferenceOutputKinds * rate + kind], frames, rate,
                                      outputs, kPcmF32)
                               .pcm);
                Error e;
                double sum = 0;
                const size_t step = size_t{1} << rate, count = expected[0].size() / step;
                for (int out = 0; out < outputs; ++out) {
                    for (size_t i = 0; i < count; ++i) {
                        const double* c0 = &expected[0][i * step];
                        const double want = kind == 1   ? (*c0 + expected[1][i * step]) / 2
                                            : kind == 3 ? expected[1][i * step]
                                                        : expected[kind == 0 ? out : 0][i * step];
                        const double d = got[i * outputs + out] * 32768.0 - want;
                        sum += d * d;
                        e.max = std::max(e.max, std::fabs(d));
                    }
                }
                e.rms = std::sqrt(sum / static_cast<double>(count * outputs));
                // Single precision: a hundredth of a 16-bit step, even twice beyond full scale.
                EXPECT_LE(e.rms, 0.01) << "rate " << rate << " kind " << kind << " shift " << shift;
                EXPECT_LE(e.max, 0.06) << "rate " << rate << " kind " << kind << " shift " << shift;
            }
        }
    }
}

// Rounding half away from zero, holding and counting at each format's
// limits; float keeps what lies beyond full scale. Both builds store alike.
TEST_F(ReferenceSynthesis, StoresRoundHalfAwayFromZeroAndCountWhatTheyHold) {
    // In 16-bit units; eight values at a time for the AVX2 store.
    const std::vector<float> in = {0.5f,     -0.5f,    1.5f,      -1.5f,     0.49999997f, -0.49999997f, 2.5f,     -2.5f,
                                   32767.4f, 32767.5f, -32768.4f, -32768.5f, 40000.0f,    -40000.0f,    65534.0f, 0.0f};
    const int16_t s16[] = {1, -1, 2, -2, 0, 0, 3, -3, 32767, 32767, -32768, -32768, 32767, -32768, 32767, 0};
    const int count = static_cast<int>(in.size());
    auto check = [&](auto store, const char* build) {
        SCOPED_TRACE(build);
        std::vector<uint8_t> out(4 * in.size());
        uint64_t clipped = 0;
        store(kPcmS16, out.data(), clipped);
        for (int k = 0; k < count; ++k) EXPECT_EQ(int16_t(out[2 * k] | out[2 * k + 1] << 8), s16[k]) << k;
        EXPECT_EQ(clipped, 5u);  // 32767.5, -32768.5, +-40000, 65534

        clipped = 0;
        store(kPcmS24, out.data(), clipped);
        auto s24 = [&](int k) { return (int32_t(out[3 * k] | out[3 * k + 1] << 8 | out[3 * k + 2] << 16) << 8) >> 8; };
        EXPECT_EQ(s24(0), 128);
        EXPECT_EQ(s24(4), 128);      // 0.49999997 x 256 = 127.99999 rounds to 128
        EXPECT_EQ(s24(8), 8388455);  // 32767.4f is 32767.400390625: x 256 a half, rounded away
        EXPECT_EQ(s24(12), 8388607);
        EXPECT_EQ(s24(13), -8388608);
        EXPECT_EQ(clipped, 5u);  // -32768.4, -32768.5 (below -2^23 / 256), +-40000, 65534

        clipped = 0;
        store(kPcmS32, out.data(), clipped);
        int32_t v;
        std::memcpy(&v, &out[4 * 2], 4);
        EXPECT_EQ(v, 98304);  // 1.5 x 65536
        std::memcpy(&v, &out[4 * 12], 4);
        EXPECT_EQ(v, INT32_MAX);
        EXPECT_EQ(clipped, 5u);

        clipped = 0;
        store(kPcmF32, out.data(), clipped);
        float f;
        std::memcpy(&f, &out[4 * 14], 4);
        EXPECT_EQ(f, 65534.0f / 32768.0f);  // beyond full scale, kept
        std::memcpy(&f, &out[4 * 3], 4);
        EXPECT_EQ(f, -1.5f / 32768.0f);
        EXPECT_EQ(clipped, 0u);
    };
    check([&](PcmFormat format, uint8_t* out,
              uint64_t& clipped) { StoreFloatSamples<false>(format, in.data(), count, out, clipped); },
          "baseline");
#if QUARVEL_HAS_AVX2_TARGET
    if (ProcessorHasAvx2())
        check([&](PcmFormat format, uint8_t* out,
                  uint64_t& clipped) { StoreFloatSamples<true>(format, in.data(), count, out, clipped); },
              "AVX2");
#endif
}

// The settings' precisions give 16-bit samples; the wider formats carry
// them exactly (top bits, or sample / 32768), in place, in blocks of eight
// and a tail: counts below, at and between whole blocks.
TEST_F(ReferenceSynthesis, SixteenBitSamplesWidenWithoutLoss) {
    const int16_t pattern[] = {0, 1, -1, 32767, -32768, 12345, -2};
    for (int f = kPcmS24; f < kPcmFormatCount; ++f) {
        const auto format = static_cast<PcmFormat>(f);
        for (uint32_t count : {7u, 8u, 23u, 64u}) {
            std::vector<int16_t> samples(count);
            for (uint32_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(pattern[i % 7] ^ (i << 4));
            std::vector<uint8_t> pcm(4 * count);
            std::memcpy(pcm.data(), samples.data(), 2 * count);
            WidenS16Samples(format, pcm.data(), count);
            for (uint32_t i = 0; i < count; ++i) {
                if (format == kPcmF32) {
                    float f;
                    std::memcpy(&f, &pcm[4 * i], 4);
                    EXPECT_EQ(f * 32768.0f, float(samples[i])) << count << " samples, " << i;
                } else {
                    const uint32_t bytes = PcmSampleBytes(format);
                    int32_t v = 0;
                    std::memcpy(&v, &pcm[bytes * i], bytes);
                    v = (v << (32 - 8 * bytes)) >> (32 - 8 * bytes);
                    EXPECT_EQ(v, int32_t{samples[i]} * (1 << (8 * bytes - 16))) << count << " samples, " << i;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quarvel
