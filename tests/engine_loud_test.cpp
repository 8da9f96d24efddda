// SPDX-License-Identifier: BSD-2-Clause
// Loud frames (scale factors of 2.0 down to 1.0, every class) against the
// standard's own requantisation, written out here from its tables: the code
// with its most significant bit inverted read as a two's complement
// fraction s''', then s'' = C x (s''' + D), times the scale factor. The
// engine's 16-bit values must follow it within a few LSB and saturate,
// never wrap, where it leaves the range; the engine counts the saturations.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "support/engine_harness.h"

namespace quarvel {
namespace {

using test::EngineHarness;
using test::Layer2Frame;

// Requantisation constants by number of levels: C, D and the bits of one
// sample's code.
struct Requantisation {
    double c, d;
    int bits;
};
const std::map<int, Requantisation> kRequantisation = {
    {3, {1.33333333333, 0.50000000000, 2}},      {5, {1.60000000000, 0.50000000000, 3}},
    {7, {1.14285714286, 0.25000000000, 3}},      {9, {1.77777777777, 0.50000000000, 4}},
    {15, {1.06666666666, 0.12500000000, 4}},     {31, {1.03225806452, 0.06250000000, 5}},
    {63, {1.01587301587, 0.03125000000, 6}},     {127, {1.00787401575, 0.01562500000, 7}},
    {255, {1.00392156863, 0.00781250000, 8}},    {511, {1.00195694716, 0.00390625000, 9}},
    {1023, {1.00097751711, 0.00195312500, 10}},  {2047, {1.00048851979, 0.00097656250, 11}},
    {4095, {1.00024420024, 0.00048828125, 12}},  {8191, {1.00012208522, 0.00024414063, 13}},
    {16383, {1.00006103888, 0.00012207031, 14}}, {32767, {1.00003051851, 0.00006103516, 15}},
    {65535, {1.00001525902, 0.00003051758, 16}},
};

// Scale factors of indices 0-5.
const double kScaleFactor[6] = {2.00000000000000, 1.58740105196820, 1.25992104989487,
                                1.00000000000000, 0.79370052598410, 0.62996052494744};

// The standard's value of a sample code (a level 0..levels-1) in Q15.
double StandardValue(int levels, uint32_t code, int scf) {
    const Requantisation& r = kRequantisation.at(levels);
    // Inverting the top bit and reading two's complement is code / 2^(bits-1) - 1.
    const uint32_t top = 1u << (r.bits - 1);
    const uint32_t inverted = code ^ top;
    const double fraction = ((inverted & top) ? -1.0 : 0.0) + static_cast<double>(inverted & (top - 1)) / top;
    return r.c * (fraction + r.d) * kScaleFactor[scf] * 32768.0;
}

TEST(EngineLoud, FollowsTheStandardAndSaturates) {
    uint32_t x = 7;
    auto next = [&](uint32_t below) { return ((x = x * 1103515245u + 12345u) >> 8) % below; };
    struct Case {
        int mode, bitrateIndex;
        const char* what;
    };
    const Case cases[] = {{0, 11, "stereo 224 kbit/s, table 1: classes up to 65535 levels"},
                          {3, 1, "single channel 32 kbit/s, table 2: 3 to 32767 levels"}};
    for (const Case& c : cases) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(testing::Message() << c.what << ", round " << round);
            Layer2Frame f;
            f.header.mode = c.mode;
            f.header.bitrateIndex = c.bitrateIndex;
            const int table = test::FrameTable(f), channels = test::FrameChannels(f);
            for (int sb = 0; sb < test::Sblimit(table); ++sb) {
                for (int ch = 0; ch < channels; ++ch) {
                    f.allocation[sb][ch] = static_cast<uint8_t>(1 + next((1u << test::AllocationBits(table, sb)) - 1));
                    f.scfsi[sb][ch] = 0;
                    for (int t = 0; t < 3; ++t) f.scalefactor[sb][ch][t] = static_cast<uint8_t>(next(6));
                    const int levels = test::Levels(table, sb, f.allocation[sb][ch]);
                    for (int g = 0; g < 12; ++g)
                        for (int k = 0; k < 3; ++k) {
                            // Mostly the extreme codes, where the range runs out.
                            const uint32_t pick = next(4);
                            f.sample[g][sb][ch][k] =
                                static_cast<uint16_t>(pick == 0   ? 0
                                                      : pick == 1 ? levels - 1
                                                                  : next(static_cast<uint32_t>(levels)));
                        }
                }
            }
            EngineHarness h;
            ASSERT_EQ(h.Configure(f), 1);
            ASSERT_NE(h.Unpack(test::BuildFrame(f)), 0u);

            uint64_t mustClip = 0, mayClip = 0;
            for (int sb = 0; sb < test::Sblimit(table); ++sb) {
                for (int ch = 0; ch < channels; ++ch) {
                    const int levels = test::Levels(table, sb, f.allocation[sb][ch]);
                    for (int g = 0; g < 12; ++g) {
                        for (int k = 0; k < 3; ++k) {
                            const double want =
                                StandardValue(levels, f.sample[g][sb][ch][k], f.scalefactor[sb][ch][g / 4]);
                            const int got = h.Samples().block[3 * g + k][channels == 2 ? 2 * sb + ch : sb];
                            const double clipped = std::fmin(std::fmax(want, -32768.0), 32767.0);
                            ASSERT_NEAR(got, clipped, 4.0) << "subband " << sb << " channel " << ch << " granule " << g
                                                           << " sample " << k << ": " << want;
                            if (std::fabs(want) > 32768.0 + 4.0) ++mustClip;
                            if (std::fabs(want) > 32767.0 - 4.0) ++mayClip;
                        }
                    }
                }
            }
            EXPECT_GT(mustClip, 0u) << "the frame is loud";
            EXPECT_GE(h.engine->saturatedSamples, mustClip);
            EXPECT_LE(h.engine->saturatedSamples, mayClip);
        }
    }
}

}  // namespace
}  // namespace quarvel
