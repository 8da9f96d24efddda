// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/layer2_tables.h"
#include "support/engine_harness.h"

namespace quarvel {
namespace {

using test::EngineHarness;
using test::Layer2Frame;

Layer2Frame FrameOf(int id, int samplingFrequency, int bitrateIndex, int mode) {
    Layer2Frame f;
    f.header.id = id;
    f.header.samplingFrequency = samplingFrequency;
    f.header.bitrateIndex = bitrateIndex;
    f.header.mode = mode;
    return f;
}

TEST(EngineConfigure, ChoosesTableCountsVariantAndOutputSize) {
    struct Case {
        int id, sf, bitrateIndex, mode, rate, precision, output;
        int table, total, decoded, variant, outputBytes;
        const char* what;
    };
    const Case cases[] = {
        {1, 0, 8, 1, 0, 0, 0, 0, 54, 54, 0, 4608, "44.1 kHz joint 128 at full rate: 54 of 54 entries"},
        {1, 0, 8, 1, 1, 0, 0, 0, 54, 30, 16, 2304, "half rate: 30 of 54"},
        {1, 0, 8, 1, 2, 3, 0, 0, 54, 14, 35, 1152, "quarter rate, Quick: the default road"},
        {1, 0, 8, 0, 2, 3, 3, 0, 54, 14, 47, 576, "quarter, Right, Quick"},
        {1, 0, 8, 0, 0, 1, 1, 0, 54, 54, 5, 2304, "full rate, Mono, Floating"},
        {1, 1, 4, 0, 2, 0, 0, 2, 16, 14, 32, 1152, "table 2 at quarter rate: 7 subbands"},
        {1, 1, 4, 0, 1, 0, 0, 2, 16, 16, 16, 2304, "table 2 at half rate: all 8"},
        {1, 2, 4, 0, 0, 2, 2, 3, 24, 24, 10, 2304, "table 3, Left, Mixed"},
        {1, 0, 14, 0, 0, 0, 0, 1, 60, 60, 0, 4608, "table 1 at full rate: 30 of 31 subbands"},
        {1, 0, 8, 3, 0, 0, 0, 1, 30, 30, 48, 2304, "single channel, Stereo setting"},
        {1, 0, 8, 3, 2, 3, 2, 1, 30, 7, 59, 576, "single channel ignores the output setting"},
        {0, 1, 15, 0, 0, 0, 0, 4, 60, 60, 0, 4608, "lower sampling frequency, index 15: table 4"},
        {0, 0, 0, 3, 1, 1, 0, 4, 30, 15, 53, 1152, "lower sampling frequency, free format, single"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        ASSERT_EQ(h.Configure(FrameOf(c.id, c.sf, c.bitrateIndex, c.mode), c.rate, c.precision, c.output), 1);
        const EngineState& e = *h.engine;
        EXPECT_EQ(e.allocationTable, c.table);
        EXPECT_EQ(e.totalEntries, c.total);
        EXPECT_EQ(e.decodedEntries, c.decoded);
        EXPECT_EQ(e.variant, ChosenSynthesisVariants()[c.variant]);
        EXPECT_EQ(EngineFrameOutputBytes(e), c.outputBytes);
        const int channels = c.mode == 3 ? 1 : 2;
        for (int r = 0; r < 4; ++r) EXPECT_EQ(e.regionEntries[r], kRegionSubbands[c.table][r] * channels);
    }
}

TEST(EngineConfigure, AllocationEntriesCarryTheirClass) {
    EngineHarness h;
    ASSERT_EQ(h.Configure(FrameOf(1, 0, 8, 0)), 1);  // table 0
    const EngineState& e = *h.engine;
    // Region 1 code 15 is 65535 levels; region 4 code 3 too; region 3 code 5 is 15 levels.
    // Region 2 code 4 (9 levels) and region 1 code 1 (3 levels) are grouped.
    const struct {
        int index, cls, kind;
    } cases[] = {{15, 17, kUngroupedSingle},  {48 + 3, 17, kUngroupedSingle}, {32 + 5, 5, kUngroupedSingle},
                 {16 + 4, 4, kGroupedSingle}, {1, 1, kGroupedSingle},         {0, 0, kZeroSingle},
                 {32 + 9, 0, kZeroSingle},    {48 + 15, 0, kZeroSingle}};
    for (auto c : cases) {
        const AllocEntry& a = e.allocEntries[c.index];
        EXPECT_EQ(a.cls, c.cls) << c.index;
        EXPECT_EQ(a.kind, c.kind) << c.index;
        EXPECT_EQ(e.allocBits[c.index], kQuantClasses[c.cls].bitsPerGranule) << c.index;
    }
}

TEST(EngineConfigure, RefusalsLeaveNoOutputSize) {
    struct Case {
        int id, sf, bitrateIndex, mode, rate, precision, output;
        const char* what;
    };
    const Case cases[] = {
        {1, 3, 8, 0, 0, 0, 0, "reserved sampling frequency"},
        {0, 3, 8, 0, 0, 0, 0, "reserved sampling frequency, lower frequencies"},
        {1, 0, 15, 0, 0, 0, 0, "index 15"},
        {1, 0, 1, 0, 0, 0, 0, "32 kbit/s in two channels"},
        {1, 0, 14, 3, 0, 0, 0, "384 kbit/s in one channel"},
        {1, 0, 8, 0, 3, 0, 0, "rate 3"},
        {1, 0, 8, 0, 0, 5, 0, "precision 5"},
        {1, 0, 8, 0, 0, 0, 4, "output 4"},
        {1, 0, 8, 3, 0, 0, 255, "output 255, single channel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        const Layer2Frame good = FrameOf(1, 0, 8, 0);
        ASSERT_EQ(h.Configure(good), 1);
        ASSERT_EQ(EngineFrameOutputBytes(*h.engine), 4608);
        const Layer2Frame bad = FrameOf(c.id, c.sf, c.bitrateIndex, c.mode);
        EXPECT_EQ(h.Configure(bad, c.rate, c.precision, c.output), 0);
        EXPECT_EQ(EngineFrameOutputBytes(*h.engine), 0);
        EXPECT_EQ(h.engine->frameLength, test::FrameLength(bad.header));

        // A refused engine decodes nothing and writes nothing.
        std::vector<uint8_t> pcm(4608, 0x77);
        const std::vector<uint8_t> bytes = test::BuildFrame(good);
        EXPECT_EQ(EngineDecodeFrame(*h.engine, FrameInput{bytes.data(), uint32_t(bytes.size()), 0, false}, pcm.data()),
                  0u);
        EXPECT_EQ(std::count(pcm.begin(), pcm.end(), 0x77), 4608);
    }
}

TEST(EngineConfigure, UnconfiguredEngineDecodesNothing) {
    EngineHarness h;
    const std::vector<uint8_t> bytes = test::BuildFrame(Layer2Frame{});
    std::vector<uint8_t> pcm(4608, 0x77);
    EXPECT_EQ(EngineDecodeFrame(*h.engine, FrameInput{bytes.data(), uint32_t(bytes.size()), 0, false}, pcm.data()), 0u);
    EXPECT_EQ(std::count(pcm.begin(), pcm.end(), 0x77), 4608);
    EXPECT_EQ(EngineFrameOutputBytes(*h.engine), 0);
}

TEST(EngineConfigure, ConfiguringAgainClearsSamplesAndHistory) {
    Layer2Frame f;
    for (int sb = 0; sb < 27; ++sb) test::SetEntry(f, sb, 0, 3, 4, 5);
    EngineHarness once, twice;
    ASSERT_EQ(once.Configure(f, 1, 3, 0), 1);
    ASSERT_EQ(twice.Configure(f, 1, 3, 0), 1);
    const std::vector<uint8_t> bytes = test::BuildFrame(f);
    std::vector<uint8_t> pcm(4608);
    ASSERT_NE(EngineDecodeFrame(*twice.engine, FrameInput{bytes.data(), uint32_t(bytes.size()), 0, false}, pcm.data()),
              0u);
    ASSERT_EQ(twice.Configure(f, 1, 3, 0), 1);

    const EngineState &a = *once.engine, &b = *twice.engine;
    EXPECT_EQ(std::memcmp(a.allocEntries, b.allocEntries, sizeof a.allocEntries), 0);
    EXPECT_EQ(std::memcmp(a.allocBits, b.allocBits, sizeof a.allocBits), 0);
    EXPECT_EQ(std::memcmp(a.regionEntries, b.regionEntries, sizeof a.regionEntries), 0);
    EXPECT_EQ(a.totalEntries, b.totalEntries);
    EXPECT_EQ(a.decodedEntries, b.decodedEntries);
    EXPECT_EQ(a.variant, b.variant);
    EXPECT_EQ(a.frameOutputBytes, b.frameOutputBytes);
    EXPECT_TRUE(test::SameSamples(a.samples, b.samples));
    EXPECT_EQ(std::memcmp(a.synth.ring, b.synth.ring, sizeof a.synth.ring), 0);
    EXPECT_EQ(a.synth.ringOffset, b.synth.ringOffset);
}

}  // namespace
}  // namespace quarvel
