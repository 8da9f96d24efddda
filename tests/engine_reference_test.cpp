// SPDX-License-Identifier: BSD-2-Clause
// The reference precision's dequantisation against a transcription of the
// standard's formula, for crafted frames of every quantisation class at the
// scale-factor indices that matter: 0, 1, 2 (scale factors above 1.0), 44
// (where the settings' 16-bit multipliers reach 1) and 62.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/engine_harness.h"

namespace quarvel {
namespace {

using test::EngineHarness;
using test::Layer2Frame;

// The requantisation of each class as the standard tables it: s'' = C (s'''
// + D), where s''' is a sample's bits read as a two's complement fraction
// with the most significant bit inverted (the digits of a grouped codeword
// taken as `bits`-bit numbers). C and D as the standard prints them.
struct Requantisation {
    int levels;
    double c, d;
    int bits;
};
constexpr Requantisation kClasses[] = {
    {3, 1.33333333333, 0.50000000000, 2},      {5, 1.60000000000, 0.50000000000, 3},
    {7, 1.14285714286, 0.25000000000, 3},      {9, 1.77777777777, 0.50000000000, 4},
    {15, 1.06666666666, 0.12500000000, 4},     {31, 1.03225806452, 0.06250000000, 5},
    {63, 1.01587301587, 0.03125000000, 6},     {127, 1.00787401575, 0.01562500000, 7},
    {255, 1.00392156863, 0.00781250000, 8},    {511, 1.00195694716, 0.00390625000, 9},
    {1023, 1.00097751711, 0.00195312500, 10},  {2047, 1.00048851979, 0.00097656250, 11},
    {4095, 1.00024420024, 0.00048828125, 12},  {8191, 1.00012208522, 0.00024414063, 13},
    {16383, 1.00006103888, 0.00012207031, 14}, {32767, 1.00003051851, 0.00006103516, 15},
    {65535, 1.00001525902, 0.00003051758, 16},
};

// In 16-bit units (32768 stands for 1.0), as the reference precision holds it.
double Dequantised(const Requantisation& q, int code, int scaleIndex) {
    const double fraction = code / std::ldexp(1.0, q.bits - 1) - 1.0;  // MSB inverted, two's complement
    return q.c * (fraction + q.d) * std::pow(2.0, 1.0 - scaleIndex / 3.0) * 32768.0;
}

// Codes 0 .. levels - 1 spread over the frame's 36 samples, both ends included.
int CodeAt(int levels, int sample) { return sample == 35 ? levels - 1 : (sample * (levels / 35 + 1)) % levels; }

TEST(ReferenceDequantisation, FollowsTheStandardsFormulaForEveryClass) {
    double loudest = 0;
    int frames = 0;
    for (const Requantisation& q : kClasses) {
        for (int scaleIndex : {0, 1, 2, 44, 62}) {
            for (int mode : {0, 1}) {  // stereo; joint stereo with its bound at subband 4
                Layer2Frame f;
                f.header.mode = mode;
                const int table = test::FrameTable(f);
                int subband = mode == 1 ? 4 : 0;
                while (subband < test::Sblimit(table) && test::AllocationCodeFor(table, subband, q.levels) < 0)
                    ++subband;
                if (subband == test::Sblimit(table)) continue;  // the class lies below the bound only
                SCOPED_TRACE(testing::Message() << q.levels << " levels, index " << scaleIndex << ", mode " << mode
                                                << ", subband " << subband);
                const int code = test::AllocationCodeFor(table, subband, q.levels);
                // Channel 1 has its own scale factors, one per third.
                const int other[3] = {(scaleIndex + 5) % 63, (scaleIndex + 1) % 63, scaleIndex};
                test::SetEntry(f, subband, 0, code, scaleIndex, 0);
                test::SetEntry(f, subband, 1, code, other[0], 0);
                f.scfsi[subband][1] = 0;
                for (int t = 0; t < 3; ++t) f.scalefactor[subband][1][t] = static_cast<uint8_t>(other[t]);
                for (int g = 0; g < 12; ++g)
                    for (int k = 0; k < 3; ++k)
                        for (int ch = 0; ch < 2; ++ch)
                            f.sample[g][subband][ch][k] = static_cast<uint16_t>(CodeAt(q.levels, 3 * g + k + 7 * ch));

                EngineHarness h;
                ASSERT_EQ(h.Configure(f, 0, 4), 1);
                const std::vector<uint8_t> bytes = test::BuildFrame(f);
                ASSERT_NE(h.Unpack(bytes), 0u);
                ++frames;
                const ReferenceSampleBuffer& got = h.engine->referenceSamples;
                for (int g = 0; g < 12; ++g) {
                    for (int k = 0; k < 3; ++k) {
                        for (int ch = 0; ch < 2; ++ch) {
                            const int coded = subband >= test::FrameBound(f) ? 0 : ch;  // a joint pair shares codes
                            const int index = ch == 0 ? scaleIndex : other[g / 4];
                            const double want = Dequantised(q, f.sample[g][subband][coded][k], index);
                            const double value = got.block[3 * g + k][2 * subband + ch];
                            // Two roundings to single precision: the multiplier and the product.
                            EXPECT_NEAR(value, want, 2.5e-7 * std::fabs(want) + 1e-9)
                                << "granule " << g << " sample " << k << " channel " << ch;
                            loudest = std::max(loudest, std::fabs(value));
                        }
                    }
                }
                for (int b = 0; b < 36; ++b)
                    for (int i = 0; i < 64; ++i)
                        EXPECT_TRUE(i / 2 == subband || got.block[b][i] == 0.0f) << "block " << b << " value " << i;
            }
        }
    }
    EXPECT_EQ(frames, 17 * 5 + 15 * 5);  // 16383 and 32767 levels exist only below subband 3
    // Index 0 doubles: values beyond the 16-bit range are kept, not wrapped or held.
    EXPECT_GT(loudest, 65000.0);
}

}  // namespace
}  // namespace quarvel
