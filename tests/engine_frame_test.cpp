// SPDX-License-Identifier: BSD-2-Clause
// Whole frames through the unpacking and the granule loop, against the
// builder's model of what their bits stand for.
#include <gtest/gtest.h>

#include <vector>

#include "engine/layer2_tables.h"
#include "engine/sample_operations.h"
#include "support/engine_harness.h"

namespace quarvel {
namespace {

using test::EngineHarness;
using test::Layer2Frame;

struct Lcg {
    uint32_t x;
    uint32_t Next(uint32_t below) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % below;
    }
};

// Random side information and codes; codes stay within the levels except
// now and then the all-ones code a valid stream never sends.
void FillRandom(Layer2Frame& f, Lcg& rng, bool sparse) {
    const int table = test::FrameTable(f), channels = test::FrameChannels(f);
    for (int sb = 0; sb < test::Sblimit(table); ++sb) {
        for (int ch = 0; ch < channels; ++ch) {
            const int bits = test::AllocationBits(table, sb);
            f.allocation[sb][ch] = static_cast<uint8_t>(sparse && rng.Next(3) ? 0 : rng.Next(1u << bits));
            f.scfsi[sb][ch] = static_cast<uint8_t>(rng.Next(4));
            for (int t = 0; t < 3; ++t) f.scalefactor[sb][ch][t] = static_cast<uint8_t>(rng.Next(64));
            const int levels = test::Levels(table, sb, f.allocation[sb][ch]);
            if (levels == 0) continue;
            const int codeBits = test::CodeBits(levels);
            for (int g = 0; g < 12; ++g) {
                for (int k = 0; k < 3; ++k) {
                    uint32_t code;
                    if (test::IsGrouped(levels))
                        code = f.rawGroupedCodewords ? rng.Next(1u << codeBits) : rng.Next(levels);
                    else
                        code = rng.Next(50) == 0 ? (1u << codeBits) - 1 : rng.Next(levels);
                    f.sample[g][sb][ch][k] = static_cast<uint16_t>(code);
                }
            }
        }
    }
}

struct StreamCase {
    int id, samplingFrequency, bitrateIndex, mode, modeExtension, protection;
    const char* what;
};

const StreamCase kStreams[] = {
    {1, 0, 8, 0, 0, 1, "44.1 kHz stereo 128, table 0"},
    {1, 0, 10, 1, 0, 1, "44.1 kHz joint 192 bound 4, table 1"},
    {1, 1, 14, 1, 1, 0, "48 kHz joint 384 bound 8 with CRC, table 0"},
    {1, 2, 12, 1, 2, 1, "32 kHz joint 256 bound 12, table 1"},
    {1, 1, 8, 1, 3, 1, "48 kHz joint 128 bound 16, table 0"},
    {1, 1, 4, 1, 3, 1, "48 kHz joint 64 bound 16 never reached, table 2"},
    {1, 2, 6, 2, 0, 0, "32 kHz dual 96, table 3"},
    {1, 0, 1, 3, 0, 1, "44.1 kHz single 32, table 2"},
    {1, 2, 10, 3, 0, 1, "32 kHz single 192, table 1"},
    {1, 1, 0, 0, 0, 1, "48 kHz stereo free format, table 0"},
    {0, 1, 8, 1, 0, 1, "24 kHz joint 64 bound 4, table 4"},
    {0, 0, 14, 3, 0, 0, "22.05 kHz single 160, table 4"},
    {0, 2, 15, 0, 0, 1, "16 kHz stereo, index 15, table 4"},
};

TEST(EngineFrame, RandomFramesDecodeAsTheirBitsSay) {
    Lcg rng{12345};
    for (const StreamCase& s : kStreams) {
        for (int rate = 0; rate < 3; ++rate) {
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE(testing::Message() << s.what << ", rate " << rate << ", round " << round);
                Layer2Frame f;
                f.header = {s.id,      2, s.protection, s.bitrateIndex,  s.samplingFrequency,
                            round & 1, 0, s.mode,       s.modeExtension, 0,
                            0,         0};
                f.rawGroupedCodewords = round == 3;
                FillRandom(f, rng, round == 2);
                EngineHarness h;
                ASSERT_EQ(h.Configure(f, rate), 1);
                if (s.bitrateIndex == 0) h.engine->frameLength = 600;  // free format: the caller's length
                const std::vector<uint8_t> bytes = test::BuildFrame(f);

                const uint32_t expectedResult =
                    uint32_t{EngineFrameOutputBytes(*h.engine)} << 16 | (h.engine->frameLength + f.header.padding);
                EXPECT_EQ(h.Unpack(bytes), expectedResult);
                const SubbandSampleBuffer want = test::ExpectedSubbands(f, rate);
                EXPECT_EQ(test::FirstDifference(h.Samples(), want), "");

                // The same frame inside larger memory, at an odd offset, reads the same.
                std::vector<uint8_t> wide(3 + bytes.size() + 5000, 0x5A);
                std::copy(bytes.begin(), bytes.end(), wide.begin() + 3);
                EXPECT_EQ(h.Unpack(wide, 3), expectedResult);
                EXPECT_EQ(test::FirstDifference(h.Samples(), want), "");
            }
        }
    }
}

// Table 0, 44.1 kHz joint stereo at 128 kbit/s with bound 4 (mode extension 0).
Layer2Frame JointFrame() {
    Layer2Frame f;
    f.header.mode = 1;
    f.header.modeExtension = 0;
    for (int sb = 0; sb < 27; ++sb)
        for (int ch = 0; ch < 2; ++ch) test::SetEntry(f, sb, ch, 1 + (sb + ch) % 3, 10 + ch, 1);
    return f;
}

// The granule loop's record that writes a sample position, and its kind;
// kind -1 when no record writes the position.
struct FoundRead {
    int kind = -1;
    SampleRead read{};
};

FoundRead ReadOf(const EngineState& e, int position) {
    for (int kind = 0, i = 0; kind < kSampleReadKinds; ++kind)
        for (int end = i + e.readCount[kind]; i < end; ++i) {
            const int first = e.reads[i].first, last = first + kind % 2;  // odd kinds: joint pairs
            if (first <= position && position <= last) return {kind, e.reads[i]};
        }
    return {};
}

int KindOf(int cls, bool joint) {
    return (cls == 0 ? kZeroSingle : kQuantClasses[cls].grouped ? kGroupedSingle : kUngroupedSingle) + joint;
}

int RegionOfTable0(int sb) { return sb < 3 ? 0 : sb < 11 ? 1 : sb < 23 ? 2 : 3; }

int BitsPerGranule(int table, int sb, int code) {
    const int levels = test::Levels(table, sb, code);
    return test::IsGrouped(levels) ? test::CodeBits(levels) : 3 * test::CodeBits(levels);
}

TEST(EngineFrame, EntriesPastTheBoundBecomeJointPairs) {
    const Layer2Frame f = JointFrame();
    EngineHarness h;
    ASSERT_EQ(h.Configure(f, 0), 1);
    ASSERT_NE(h.Unpack(test::BuildFrame(f)), 0u);
    const EngineState& e = *h.engine;
    for (int entry = 0; entry < 8; ++entry) {
        const int sb = entry / 2, code = 1 + (sb + entry % 2) % 3;
        const int cls = kRegionClasses[0][RegionOfTable0(sb)][code];
        const FoundRead found = ReadOf(e, entry);
        EXPECT_EQ(found.kind, KindOf(cls, false)) << entry;
        EXPECT_EQ(found.read.cls, cls) << entry;
        EXPECT_EQ(found.read.first, entry);
    }
    for (int sb = 4; sb < 27; ++sb) {
        const int region = RegionOfTable0(sb);
        const int code = 1 + sb % 3;  // channel 0's code serves the pair
        const int cls = kRegionClasses[0][region][code];
        const FoundRead found = ReadOf(e, 2 * sb);
        EXPECT_EQ(found.kind, KindOf(cls, true)) << sb;
        EXPECT_EQ(found.read.cls, cls) << sb;
        EXPECT_EQ(found.read.first, 2 * sb);
        EXPECT_EQ(e.entryClass[2 * sb], cls);
        EXPECT_EQ(e.entryClass[2 * sb + 1], cls);
    }
    int reads = 0;
    for (int kind = 0; kind < kSampleReadKinds; ++kind) reads += e.readCount[kind];
    EXPECT_EQ(reads, 8 + 23);  // one record per entry or pair, none past position 53
    EXPECT_EQ(e.skipBits, 0);
    EXPECT_EQ(test::FirstDifference(h.Samples(), test::ExpectedSubbands(f, 0)), "");
}

TEST(EngineFrame, EntriesAboveTheDecodeLimitAreSkippedOncePerGranule) {
    const Layer2Frame f = JointFrame();
    for (int rate : {1, 2}) {
        SCOPED_TRACE(rate);
        EngineHarness h;
        ASSERT_EQ(h.Configure(f, rate), 1);
        ASSERT_NE(h.Unpack(test::BuildFrame(f)), 0u);
        const int limitSubband = (32 >> rate) - 1;  // 15 or 7
        const EngineState& e = *h.engine;
        EXPECT_EQ(e.decodedEntries, 2 * limitSubband);
        for (int position = 0; position < 64; ++position)
            EXPECT_EQ(ReadOf(e, position).kind >= 0, position < 2 * limitSubband) << position;
        int skip = 0;
        for (int sb = limitSubband; sb < 27; ++sb) {
            skip += BitsPerGranule(0, sb, f.allocation[sb][0]);
            if (sb < 4) skip += BitsPerGranule(0, sb, f.allocation[sb][1]);  // single entries below the bound
        }
        EXPECT_EQ(e.skipBits, skip);
        const SubbandSampleBuffer want = test::ExpectedSubbands(f, rate);
        EXPECT_EQ(test::FirstDifference(h.Samples(), want), "");
        for (int b = 0; b < 36; ++b)
            for (int i = 2 * limitSubband; i < 64; ++i) ASSERT_EQ(h.Samples().block[b][i], 0);
    }
}

TEST(EngineFrame, WorkedSampleValues) {
    struct Case {
        int code, scf;
        uint16_t sample;
        int16_t value;
        uint64_t clipped;  // subband samples saturated in the frame
        const char* what;
    };
    // Subband 0 of table 0: code 2 is 7 levels, 15 is 65535 levels, 1 is 3 levels.
    const Case cases[] = {
        {2, 3, 0, -28088, 0, "7 levels, code 0: floor(-3 x 18725 / 2)"},
        {15, 3, 0, -32767, 0, "65535 levels, code 0"},
        {15, 3, 65535, 32767, 36, "65535 levels, the all-ones code saturates"},
        {1, 1, 2, 32767, 36, "3 levels, value 1 at index 1: 34676 saturates"},
        {1, 1, 0, -32768, 36, "3 levels, value -1 at index 1 saturates"},
        {1, 3, 1, 0, 0, "3 levels, value 0"},
        {1, 0, 2, 32767, 36, "index 0 is 2.0: value 1 saturates"},
        {15, 0, 32767 + 8192, 16384, 0, "index 0 is 2.0: a quarter doubles to a half"},
        {2, 50, 6, 0, 0, "index 50 gives 1: 3 x 1 / 2 floors to 1 ... times 18725 >> 14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layer2Frame f;
        test::SetEntry(f, 0, 0, c.code, c.scf, c.sample);
        EngineHarness h;
        ASSERT_EQ(h.Configure(f), 1);
        ASSERT_NE(h.Unpack(test::BuildFrame(f)), 0u);
        if (c.code == 2 && c.scf == 50) {
            // M = floor(1 x 18725 / 2^14) = 1; v = 3: floor(3 / 2) = 1.
            EXPECT_EQ(h.Samples().block[35][0], 1);
            continue;
        }
        for (int b = 0; b < 36; ++b) ASSERT_EQ(h.Samples().block[b][0], c.value) << b;
        EXPECT_EQ(h.engine->saturatedSamples, c.clipped);
    }
}

TEST(EngineFrame, GroupedCodewordsAndThirds) {
    Layer2Frame f;
    f.rawGroupedCodewords = true;
    test::SetEntry(f, 0, 1, 1, 3, 13);  // 3 levels, codeword 13: three zeros
    test::SetEntry(f, 1, 0, 1, 3, 27);  // beyond 26: like codeword 0
    f.scfsi[1][0] = 0;                  // three indices: 3, 6, 9
    f.scalefactor[1][0][1] = 6;
    f.scalefactor[1][0][2] = 9;
    EngineHarness h;
    ASSERT_EQ(h.Configure(f), 1);
    ASSERT_NE(h.Unpack(test::BuildFrame(f)), 0u);
    const int16_t third[3] = {-21845, -10922, -5461};  // -M for SF 16384, 8192, 4096
    for (int b = 0; b < 36; ++b) {
        EXPECT_EQ(h.Samples().block[b][1], 0);
        EXPECT_EQ(h.Samples().block[b][2], third[b / 12]) << b;
    }
}

TEST(EngineFrame, JointPairsKeepEachChannelsScaleFactors) {
    Layer2Frame f;
    f.header.mode = 1;
    f.header.modeExtension = 0;
    test::SetEntry(f, 5, 0, 5, 3, 0);  // 15 levels (region 2, code 5) for both channels
    test::SetEntry(f, 5, 1, 0, 6, 0);  // channel 1's allocation is not sent; its index is
    EngineHarness h;
    ASSERT_EQ(h.Configure(f), 1);
    ASSERT_NE(h.Unpack(test::BuildFrame(f)), 0u);
    // M0 = 16384 x 17476 >> 14 = 17476, M1 = 8192 x 17476 >> 14 = 8738; v = -7, shift 2.
    for (int b = 0; b < 36; ++b) {
        EXPECT_EQ(h.Samples().block[b][10], -30583);
        EXPECT_EQ(h.Samples().block[b][11], -15292);
    }
}

TEST(EngineFrame, CrcWordIsSteppedOverUnread) {
    Layer2Frame f = JointFrame();
    EngineHarness h;
    ASSERT_EQ(h.Configure(f), 1);
    ASSERT_NE(h.Unpack(test::BuildFrame(f)), 0u);
    const SubbandSampleBuffer plain = h.Samples();

    f.header.protection = 0;
    for (uint16_t crc : {0x0000, 0xFFFF, 0x1234}) {
        f.realCrc = false;
        f.crcWord = crc;
        std::memset(&h.engine->samples, 0, sizeof h.engine->samples);
        ASSERT_NE(h.Unpack(test::BuildFrame(f)), 0u);
        EXPECT_TRUE(test::SameSamples(h.Samples(), plain)) << crc;
    }
    // Without the protection bit the same bytes read from 2 bytes earlier.
    std::vector<uint8_t> bytes = test::BuildFrame(f);
    bytes[1] |= 1;
    ASSERT_NE(h.Unpack(bytes), 0u);
    EXPECT_FALSE(test::SameSamples(h.Samples(), plain));
}

TEST(EngineFrame, ResultCountsTheFramesBytesAndPcm) {
    Layer2Frame f;
    EngineHarness h;
    ASSERT_EQ(h.Configure(f, 2, 3, 0), 1);  // 417 bytes, quarter rate stereo
    EXPECT_EQ(h.Unpack(test::BuildFrame(f)), (1152u << 16) | 417);
    f.header.padding = 1;
    EXPECT_EQ(h.Unpack(test::BuildFrame(f)), (1152u << 16) | 418);

    // Only 11 sync bits, or none: nothing is decoded.
    test::SetEntry(f, 0, 0, 3, 3, 1);
    std::vector<uint8_t> bytes = test::BuildFrame(f);
    std::memset(&h.engine->samples, 0x11, sizeof h.engine->samples);
    const SubbandSampleBuffer before = h.Samples();
    bytes[1] = 0xE0;
    EXPECT_EQ(h.Unpack(bytes), 0u);
    bytes[0] = 0x00;
    bytes[1] = 0xFD;
    EXPECT_EQ(h.Unpack(bytes), 0u);
    EXPECT_TRUE(test::SameSamples(h.Samples(), before));
}

TEST(EngineFrame, ZeroAllocationsReadNoMore) {
    // Every allocation field 0, then bytes of ones where side information
    // and samples would be: the decoded values stay zero.
    Layer2Frame f;
    std::vector<uint8_t> bytes = test::BuildFrame(f);
    const size_t allocationBytes = 4 + (2 * (3 * 4 + 8 * 4 + 12 * 3 + 4 * 2) + 7) / 8;  // 88 bits of fields per channel
    std::fill(bytes.begin() + allocationBytes, bytes.end(), 0xFF);
    EngineHarness h;
    ASSERT_EQ(h.Configure(f), 1);
    std::memset(&h.engine->samples, 0x22, sizeof h.engine->samples);
    ASSERT_NE(h.Unpack(bytes), 0u);
    for (int b = 0; b < 36; ++b)
        for (int i = 0; i < 54; ++i) ASSERT_EQ(h.Samples().block[b][i], 0);
    for (unsigned e = 0; e < 54; ++e) EXPECT_EQ(h.engine->scaleOps[e], kScaleNone);

    // The granule loop reads nothing either: the reader stays at the first bit
    // after the allocation fields, at full rate (no skip) and at quarter rate
    // (a skip of 0 bits).
    for (int rate : {0, 2}) {
        ASSERT_EQ(h.Configure(f, rate), 1);
        FrameWindow window;
        BitReader reader;
        ASSERT_TRUE(EngineReadSideInformation(*h.engine, FrameInput{bytes.data(), uint32_t(bytes.size()), 0, false},
                                              window, reader));
        EXPECT_EQ(reader.bit, 32u + 176u);
        EXPECT_EQ(h.engine->skipBits, 0);
        RunGranules(*h.engine, reader);
        EXPECT_EQ(reader.bit, 32u + 176u) << rate;
    }
}

}  // namespace
}  // namespace quarvel
