// SPDX-License-Identifier: BSD-2-Clause
// The synthesis tables: the values the decoder is built on and their layouts.
#include <gtest/gtest.h>

#include <barrier>
#include <bit>
#include <cstring>
#include <thread>
#include <vector>

#include "synthesis/synthesis.h"
#include "synthesis/synthesis_tables.h"

namespace quarvel {
namespace {

// Decoders set up on several threads at once: each thread synthesises as
// soon as its BuildSynthesisTables returns, and gets what a thread that came
// later gets. First in the file, so that the tables are unbuilt when it
// runs; the thread sanitizer suite runs it too, which reports a build that
// is not synchronised.
TEST(SynthesisTablesOnce, ThreadsBuildingAtOnceSeeWholeTables) {
    constexpr int kThreads = 4;
    static SubbandSampleBuffer samples;
    for (int b = 0; b < 36; ++b)
        for (int i = 0; i < 64; ++i) samples.block[b][i] = static_cast<int16_t>((b * 64 + i) * 2654435761u >> 20);
    auto synthesise = [] {
        SynthesisState state;
        SynthesisReset(state);
        std::vector<uint8_t> pcm(4608);
        state.outputPosition = pcm.data();
        ChosenSynthesisVariants()[2](samples, state);  // full rate, stereo, Mixed
        return pcm;
    };
    std::barrier start(kThreads);
    std::vector<std::vector<uint8_t>> pcm(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            EXPECT_EQ(BuildSynthesisTables(), 1);
            pcm[t] = synthesise();
        });
    }
    for (auto& thread : threads) thread.join();
    const std::vector<uint8_t> later = synthesise();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(pcm[t], later) << "thread " << t;
}

class SynthesisTables : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(BuildSynthesisTables(), 1); }
};

TEST_F(SynthesisTables, WindowHoldsTheStandardCoefficients) {
    EXPECT_EQ(SynthesisWindow[0], 0.0f);
    EXPECT_NEAR(SynthesisWindow[1], -0.000015259, 1e-9);
    EXPECT_NEAR(SynthesisWindow[256], 1.144989014, 1e-9);
    EXPECT_NEAR(SynthesisWindow[511], 0.000015259, 1e-9);
    // The standard's antisymmetry, broken only at the multiples of 64.
    for (int i = 1; i < 512; ++i) {
        if (i % 64 == 0) {
            EXPECT_EQ(SynthesisWindow[i], SynthesisWindow[512 - i]) << i;
        } else {
            EXPECT_EQ(SynthesisWindow[i], -SynthesisWindow[512 - i]) << i;
        }
    }
}

TEST_F(SynthesisTables, TransformCoefficients) {
    const int32_t expected16[15] = {257, 268, 290, 331, 404, 543, 882, 2612, 261, 308, 461, 1312, 277, 669, 362};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(TransformCoefficients16[i], expected16[i]) << i;
    EXPECT_EQ(TransformCoefficients16[14], 181 * 2);

    EXPECT_EQ(TransformCoefficients32[0], 1049841);
    EXPECT_EQ(TransformCoefficients32[15], 21369996);
    EXPECT_EQ(TransformCoefficients32[16], 1053650);
    EXPECT_EQ(TransformCoefficients32[30], 1482910);
    EXPECT_NEAR(TransformCoefficients32Float[0], 0.500603, 1e-6);
    EXPECT_NEAR(TransformCoefficients32Float[15], 10.190008, 1e-5);
    EXPECT_NEAR(TransformCoefficients32Float[30], 0.707107, 1e-6);
    // The integer table is the float one with 21 fraction bits, group by group.
    for (int i = 0; i < 31; ++i) {
        EXPECT_NEAR(TransformCoefficients32[i] / 2097152.0, TransformCoefficients32Float[i], 1e-6) << i;
    }
    // Groups N = 8, 4, 2, 1 of the 32-entry table are those of the 16-entry one.
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(TransformCoefficients16[i], (TransformCoefficients32[16 + i] + 2048) >> 12) << i;
    }
}

TEST_F(SynthesisTables, WindowIntAndFloatLayout) {
    const int32_t column0[16] = {0,     -29,   213,  -459, 2037, -5153, 6574, -37489,
                                 75038, 37489, 6574, 5153, 2037, 459,   213,  29};
    for (int r = 0; r < 16; ++r) EXPECT_EQ(WindowInt[r], column0[r]) << r;
    for (int j = 0; j < 16; ++j) {
        for (int r = 0; r < 16; ++r) {
            float d = SynthesisWindow[32 * r + j];
            EXPECT_EQ(WindowInt[16 * j + r], static_cast<int32_t>(d * 65536.0f));
            EXPECT_EQ(WindowFloat[16 * j + r], -d);
        }
    }
    for (int k = 0; k < 8; ++k) {
        float d = SynthesisWindow[32 * (2 * k + 1) + 16];
        EXPECT_EQ(WindowInt[256 + k], static_cast<int32_t>(d * 65536.0f)) << k;
        EXPECT_EQ(WindowFloat[256 + k], d) << k;
    }
}

TEST_F(SynthesisTables, WindowMixedLayout) {
    const int outer[8] = {0, 1, 2, 3, 12, 13, 14, 15};
    for (int j = 0; j < 16; ++j) {
        for (int m = 0; m < 8; ++m) {
            EXPECT_EQ(std::bit_cast<float>(WindowMixed[16 * j + 2 * m]), -SynthesisWindow[32 * (4 + m) + j]);
            EXPECT_EQ(static_cast<int32_t>(WindowMixed[16 * j + 2 * m + 1]), -WindowInt[16 * j + outer[m]]);
        }
    }
    const int tail[8] = {258, 259, 260, 261, 262, 263, 256, 257};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(std::bit_cast<float>(WindowMixed[256 + k]), WindowFloat[tail[k]]);
}

TEST_F(SynthesisTables, QuickWeightsOfTheHalfRate) {
    const int32_t expected[16][7] = {
        {-20, 26, -146, 293, 146, 26, 20},    {-23, 21, -161, 292, 132, 30, 17},   {-26, 15, -175, 290, 118, 33, 14},
        {-28, 8, -189, 287, 103, 36, 12},     {-31, 0, -203, 282, 90, 37, 9},      {-33, -8, -216, 276, 76, 39, 7},
        {-35, -18, -228, 268, 63, 39, 4},     {-37, -28, -239, 260, 51, 39, 2},    {-38, -39, -250, 250, 39, 38, 0},
        {-2, -39, -51, -260, 239, 28, 37},    {-4, -39, -63, -268, 228, 18, 35},   {-7, -39, -76, -276, 216, 8, 33},
        {-9, -37, -90, -282, 203, 0, 31},     {-12, -36, -103, -287, 189, -8, 28}, {-14, -33, -118, -290, 175, -15, 26},
        {-17, -30, -132, -292, 161, -21, 23},
    };
    for (int j = 0; j < 16; ++j)
        for (int t = 0; t < 7; ++t) EXPECT_EQ(QuickWindowWeights[0].weight[j][t], expected[j][t]) << j << "," << t;
    // Quarter rate: the half-rate rows 2j; above h = 4 the rows move to 4..10 on both.
    for (int j = 0; j < 8; ++j)
        for (int t = 0; t < 7; ++t) EXPECT_EQ(QuickWindowWeights[1].weight[j][t], expected[2 * j][t]) << j;
}

TEST_F(SynthesisTables, SecondBuildLeavesTablesIdentical) {
    int32_t int32Copy[31], window[264];
    uint32_t mixed[264];
    std::memcpy(int32Copy, TransformCoefficients32, sizeof(int32Copy));
    std::memcpy(window, WindowInt, sizeof(window));
    std::memcpy(mixed, WindowMixed, sizeof(mixed));
    TransformCoefficients32[0] = 0;  // a rebuild would restore this
    EXPECT_EQ(BuildSynthesisTables(), 1);
    EXPECT_EQ(TransformCoefficients32[0], 0);
    TransformCoefficients32[0] = int32Copy[0];
    EXPECT_EQ(std::memcmp(int32Copy, TransformCoefficients32, sizeof(int32Copy)), 0);
    EXPECT_EQ(std::memcmp(window, WindowInt, sizeof(window)), 0);
    EXPECT_EQ(std::memcmp(mixed, WindowMixed, sizeof(mixed)), 0);
}

}  // namespace
}  // namespace quarvel
