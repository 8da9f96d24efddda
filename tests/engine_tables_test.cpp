// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cmath>

#include "engine/layer2_tables.h"
#include "support/frame_builder.h"

namespace quarvel {
namespace {

TEST(Layer2Tables, QuantClassesHoldTheirLevelsBitsFactorsAndShifts) {
    struct Row {
        uint32_t levels;
        int bitsPerGranule;
        int factor;
        int shift;
    };
    const Row rows[kQuantClassCount] = {
        {0, 0, 0, 0},           {3, 5, 21845, 0},       {5, 7, 13107, 0},      {7, 9, 18725, 1},
        {9, 10, 14564, 1},      {15, 12, 17476, 2},     {31, 15, 16913, 3},    {63, 18, 16644, 4},
        {127, 21, 16513, 5},    {255, 24, 16448, 6},    {511, 27, 16416, 7},   {1023, 30, 16400, 8},
        {2047, 33, 16392, 9},   {4095, 36, 16388, 10},  {8191, 39, 16386, 11}, {16383, 42, 16385, 12},
        {32767, 45, 16385, 13}, {65535, 48, 16384, 14},
    };
    for (int c = 0; c < kQuantClassCount; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(kQuantClasses[c].levels, rows[c].levels);
        EXPECT_EQ(kQuantClasses[c].bitsPerGranule, rows[c].bitsPerGranule);
        EXPECT_EQ(kQuantClasses[c].factor, rows[c].factor);
        if (c > 0) {
            EXPECT_EQ(kQuantClasses[c].shift, rows[c].shift);
        }
    }
}

TEST(Layer2Tables, ScaleFactorMultipliers) {
    const uint16_t first[10] = {32768, 26008, 20643, 16384, 13004, 10321, 8192, 6502, 5161, 4096};
    for (int n = 0; n < 10; ++n) EXPECT_EQ(kScaleFactors[n], first[n]) << n;
    for (int n = 1; n < 44; ++n) EXPECT_EQ(kScaleFactors[n], std::lround(std::pow(2.0, 15.0 - n / 3.0))) << n;
    EXPECT_EQ(kScaleFactors[43], 2);
    for (int n = 44; n < 64; ++n) EXPECT_EQ(kScaleFactors[n], 1) << n;
}

TEST(Layer2Tables, DegroupingTakesTheFirstSampleFromTheLowDigit) {
    auto triple = [](const DegroupedTriple& t) { return std::array<int, 3>{t.first, t.second, t.third}; };
    using T = std::array<int, 3>;
    EXPECT_EQ(triple(kDegroup3[0]), (T{-1, -1, -1}));
    EXPECT_EQ(triple(kDegroup3[13]), (T{0, 0, 0}));
    EXPECT_EQ(triple(kDegroup3[1]), (T{0, -1, -1}));
    EXPECT_EQ(triple(kDegroup3[26]), (T{1, 1, 1}));
    EXPECT_EQ(triple(kDegroup3[27]), triple(kDegroup3[0]));  // beyond 3^3: decodes like c - 27
    EXPECT_EQ(triple(kDegroup3[31]), triple(kDegroup3[4]));
    EXPECT_EQ(triple(kDegroup5[5 + 25 * 4]), (T{-2, -1, 2}));
    EXPECT_EQ(triple(kDegroup5[127]), triple(kDegroup5[2]));
    EXPECT_EQ(triple(kDegroup9[728]), (T{4, 4, 4}));
    EXPECT_EQ(triple(kDegroup9[1023]), triple(kDegroup9[294]));
    EXPECT_EQ(triple(kDegroup9[294]), (T{2, 1, -1}));
}

TEST(Layer2Tables, TableSelectionFollowsTheBitRatePerChannel) {
    struct Case {
        int mode, samplingFrequency, bitrateIndex, table;
    };
    const Case cases[] = {
        {1, 0, 8, 0},                                                    // 44.1 kHz joint stereo 128 kbit/s
        {1, 2, 6, 3},                                                    // 32 kHz joint 96 kbit/s: 48 per channel
        {3, 2, 6, 1},                                                    // the same rate in single channel
        {0, 1, 14, 0},                                                   // 48 kHz stereo 384
        {0, 0, 14, 1},                                                   // 44.1 kHz stereo 384
        {0, 0, 4, 2},                                                    // 64 kbit/s stereo: 32 per channel
        {0, 2, 4, 3},                                                    //   at 32 kHz
        {2, 0, 8, 0},                                                    // dual channel 128
        {3, 0, 1, 2},                                                    // single channel 32
        {3, 0, 3, 0},                                                    // single channel 56
        {3, 1, 10, 0},                                                   // single channel 192 at 48 kHz
        {0, 1, 0, 0},                                                    // free format, 48 kHz
        {3, 0, 0, 1},                                                    // free format, 44.1 kHz
        {0, 0, 1, -1},                                                   // two channels at 32, 48, 56, 80 kbit/s
        {1, 0, 2, -1},  {2, 0, 3, -1},  {0, 1, 5, -1},  {3, 0, 11, -1},  // single channel at 224 and above
        {3, 2, 14, -1}, {0, 0, 15, -1}, {3, 1, 15, -1},                  // index 15
        {0, 3, 8, -1},  {3, 3, 0, -1},                                   // reserved sampling frequency
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.samplingFrequency << "/" << c.bitrateIndex);
        EXPECT_EQ(kTableSelection[c.mode * 64 + c.samplingFrequency * 16 + c.bitrateIndex], c.table);
    }
    // The whole table agrees with the test builder's own reading of the standard.
    for (int i = 0; i < 256; ++i) {
        test::HeaderValues h;
        h.mode = i / 64, h.samplingFrequency = i / 16 % 4, h.bitrateIndex = i % 16;
        EXPECT_EQ(kTableSelection[i], test::AllocationTableFor(h)) << i;
    }
}

TEST(Layer2Tables, RegionsAgreeWithThePublishedTables) {
    for (int table = 0; table < kAllocationTableCount; ++table) {
        int subband = 0;
        for (int region = 0; region < kRegionCount; ++region) {
            for (int i = 0; i < kRegionSubbands[table][region]; ++i, ++subband) {
                SCOPED_TRACE(testing::Message() << "table " << table << " subband " << subband);
                ASSERT_EQ(test::AllocationBits(table, subband), kRegionFieldBits[region]);
                for (int code = 0; code < (1 << kRegionFieldBits[region]); ++code)
                    EXPECT_EQ(kQuantClasses[kRegionClasses[table][region][code]].levels,
                              static_cast<uint32_t>(test::Levels(table, subband, code)));
            }
            for (int code = 1 << kRegionFieldBits[region]; code < 16; ++code)
                EXPECT_EQ(kRegionClasses[table][region][code], 0);
        }
        EXPECT_EQ(subband, test::Sblimit(table));
    }
    EXPECT_EQ(test::Sblimit(0), 27);
    EXPECT_EQ(test::Sblimit(1), 30);
    EXPECT_EQ(test::Sblimit(2), 8);
    EXPECT_EQ(test::Sblimit(3), 12);
    EXPECT_EQ(test::Sblimit(4), 30);
}

TEST(Layer2Tables, BoundsCountEntries) {
    const uint8_t expected[16] = {64, 64, 64, 64, 8, 16, 24, 32, 64, 64, 64, 64, 32, 32, 32, 32};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(kBoundEntries[i], expected[i]) << i;
}

}  // namespace
}  // namespace quarvel
