// SPDX-License-Identifier: BSD-2-Clause
// The Quick synthesis at half and quarter rate, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/reference_synthesis.h"
#include "synthesis/quick_synthesis.h"
#include "synthesis/synthesis.h"
#include "synthesis/synthesis_tables.h"

namespace quarvel {
namespace {

class QuickSynthesis : public ::testing::Test {
  protected:
    void SetUp() override {
        BuildSynthesisTables();
        std::memset(&state, 0, sizeof(state));
        SynthesisReset(state);
    }
    SynthesisState state;
};

uint32_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint32_t hash = 2166136261u;
    for (uint8_t byte : bytes) hash = (hash ^ byte) * 16777619u;
    return hash;
}

// Hashes of three consecutive frames from a reset, computed by an independent
// transcription of the Quick arithmetic (frames from FillPseudoRandomFrame
// with shift 2, seed 12345 for two channels and 777 for one). The frames
// saturate now and then, so the clamp is covered too.
TEST_F(QuickSynthesis, TenVariantsMatchTheDefinitionOverThreeFrames) {
    struct Case {
        int entry;
        uint32_t hash;
    };
    const Case cases[] = {
        {19, 0x5c3902c2}, {23, 0x6b71caea}, {27, 0x760bee65}, {31, 0x82329756}, {55, 0x4790b2b0},
        {35, 0x9f835ab8}, {39, 0xe1f410e8}, {43, 0x8ba0b618}, {47, 0xb289c2d9}, {59, 0xc648fb89},
    };
    for (const Case& c : cases) {
        SynthesisReset(state);
        const int channels = c.entry >= 48 ? 1 : 2;
        uint32_t seed = channels == 2 ? 12345 : 777;
        const int rate = c.entry >= 48 ? (c.entry - 48) / 4 : c.entry / 16;
        const int outputs = (c.entry < 48 && (c.entry / 4) % 4 == 0) ? 2 : 1;
        const size_t frameBytes = static_cast<size_t>(1152 >> rate) * outputs * 2;
        std::vector<uint8_t> pcm(3 * frameBytes);
        SubbandSampleBuffer samples;
        for (int frame = 0; frame < 3; ++frame) {
            test::FillPseudoRandomFrame(samples, seed, channels, 2);
            state.outputPosition = pcm.data() + frame * frameBytes;
            ChosenSynthesisVariants()[c.entry](samples, state);
            EXPECT_EQ(state.outputPosition, pcm.data() + (frame + 1) * frameBytes);
        }
        EXPECT_EQ(Fnv1a(pcm), c.hash) << "entry " << c.entry;
    }
}

int16_t SampleAt(const uint8_t* pcm, int index) {
    return static_cast<int16_t>(pcm[2 * index] | (pcm[2 * index + 1] << 8));
}

// Fills ring block r (r blocks older than the newest at ringOffset) of ring 0.
void SetBlock(SynthesisState& state, int n, int r, int index, int32_t value) {
    state.ring[0][(state.ringOffset / 4 + r * n) % (16 * n) + index] = value;
}

TEST_F(QuickSynthesis, WindowOfTheFirstAndMiddleSamples) {
    state.ringOffset = 3 * 64;  // any block; the window reads backwards from it
    const int32_t x8[16] = {0, 0, 0, 0, 0, 70001, -30007, 123457, 99991, -45678, 31415, -27183, 0, 0, 0, 0};
    const int32_t x0[16] = {0, 0, 0, 0, 0, 111111, 7, -222221, 5, 333331, 9, 4000, 0, 0, 0, 0};
    for (int r = 0; r < 16; ++r) {
        SetBlock(state, 16, r, 8, x8[r]);
        SetBlock(state, 16, r, 0, x0[r]);
    }
    uint8_t pcm[32];
    QuickWindow16(state.ring[0], state.ringOffset, pcm, 2);
    int32_t acc0 = 20 * x8[5] + 26 * x8[6] + 146 * x8[7] + 293 * x8[8] - 146 * x8[9] + 26 * x8[10] - 20 * x8[11];
    EXPECT_EQ(SampleAt(pcm, 0), (acc0 + 1024) >> 11);
    // j = h: rows 5, 7, 9 read -X[0]; even rows read 0 and row 11 weighs 0.
    int32_t acc8 = 38 * x0[5] + 250 * x0[7] - 39 * x0[9];
    EXPECT_EQ(SampleAt(pcm, 8), (acc8 + 1024) >> 11);
}

TEST_F(QuickSynthesis, WindowSaturates) {
    for (int sign : {1, -1}) {
        // Row 8 of output 0 weighs X[8] by 293: 293 * 300000 / 2048 is far beyond 16 bits.
        SynthesisReset(state);
        SetBlock(state, 16, 8, 8, sign * 300000);
        SetBlock(state, 8, 8, 4, sign * 300000);
        uint8_t pcm[32];
        QuickWindow16(state.ring[0], 0, pcm, 2);
        EXPECT_EQ(SampleAt(pcm, 0), sign > 0 ? 32767 : -32768);
        QuickWindow8(state.ring[0], 0, pcm, 4);  // spacing 4: every second sample
        EXPECT_EQ(SampleAt(pcm, 0), sign > 0 ? 32767 : -32768);
    }
}

TEST_F(QuickSynthesis, TransformsAreScaledCosineTransforms) {
    SubbandSampleBuffer samples;
    uint32_t seed = 99;
    test::FillPseudoRandomFrame(samples, seed, 1, 1);
    const double pi = 4.0 * std::atan(1.0);
    for (int n : {16, 8}) {
        for (int b = 0; b < 36; ++b) {
            (n == 16 ? Transform16 : Transform8)(samples.block[b], ReadMode::Single, state.ring[0], 0);
            for (int k = 0; k < n; ++k) {
                double exact = 0, magnitude = 0;
                for (int m = 0; m < n; ++m) {
                    exact += 8.0 * samples.block[b][m] * std::cos(pi * (2 * m + 1) * k / (2 * n));
                    magnitude += 8.0 * std::abs(samples.block[b][m]);
                }
                // 9-bit coefficients and floor shifts: a small fraction of the input's size.
                EXPECT_NEAR(state.ring[0][k], exact, 0.004 * magnitude + 64.0) << n << " " << b << " " << k;
            }
        }
    }
}

TEST_F(QuickSynthesis, MixHalvesInsideTheFirstStage) {
    SubbandSampleBuffer samples{};
    int16_t half[64] = {};
    for (int k = 0; k < 16; ++k) {
        int16_t left = static_cast<int16_t>(1000 * k - 7001), right = static_cast<int16_t>(-334 * k + 2001);
        samples.block[0][2 * k] = left;
        samples.block[0][2 * k + 1] = right;
        half[2 * k] = static_cast<int16_t>((left + right) / 2);  // every sum is even
    }
    for (int n : {16, 8}) {
        auto transform = n == 16 ? Transform16 : Transform8;
        transform(samples.block[0], ReadMode::Mix, state.ring[0], 0);
        transform(half, ReadMode::Channel, state.ring[1], 0);
        for (int k = 0; k < n; ++k) EXPECT_EQ(state.ring[0][k], state.ring[1][k]) << n << " " << k;
    }
    // An odd sum keeps its half: L = 1, R = 0 is not lost as (L + R) / 2 = 0 would be.
    SubbandSampleBuffer one{};
    one.block[0][0] = 1;
    Transform16(one.block[0], ReadMode::Mix, state.ring[0], 0);
    EXPECT_EQ(state.ring[0][0], 4);
}

}  // namespace
}  // namespace quarvel
