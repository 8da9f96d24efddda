// SPDX-License-Identifier: BSD-2-Clause
// A frame's layout and CRC check: built frames of every table and mode with
// one bit flipped in each kind of field, committed streams whose encoders
// wrote right CRCs, and hand-built Layer I frames.
#include "engine/frame_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/frame_geometry.h"
#include "support/frame_builder.h"
#include "support/stream_files.h"
#include "support/test_needs.h"

namespace quarvel {
namespace {

using test::Layer2Frame;

enum class Flip { None, Allocation, Selection, CrcWord, ScaleFactor, Sample };

struct Case {
    const char* name;
    int id, bitrateIndex, samplingFrequency, mode, modeExtension;
};

// One frame of each allocation table and each mode.
const Case kCases[] = {
    {"mpeg1_44k_stereo_table1", 1, 8, 0, 0, 0},
    {"mpeg1_48k_joint_ext1_table0", 1, 11, 1, 1, 1},
    {"mpeg1_44k_dual_table1", 1, 12, 0, 2, 0},
    {"mpeg1_48k_single_table2", 1, 3, 1, 3, 0},
    {"mpeg1_32k_joint_ext3_table3", 1, 4, 2, 1, 3},
    {"mpeg2_24k_joint_ext0", 0, 8, 1, 1, 0},
    {"mpeg2_16k_single", 0, 4, 2, 3, 0},
    {"mpeg2_22k_stereo", 0, 10, 0, 0, 0},
};

// Every subband and channel allocated with small codes, selection patterns
// of all four kinds, so that every field the CRC covers is there.
Layer2Frame BuildCase(const Case& c, bool protectedFrame) {
    Layer2Frame f;
    f.header.id = c.id;
    f.header.bitrateIndex = c.bitrateIndex;
    f.header.samplingFrequency = c.samplingFrequency;
    f.header.mode = c.mode;
    f.header.modeExtension = c.modeExtension;
    f.header.protection = protectedFrame ? 0 : 1;
    const int table = test::FrameTable(f);
    for (int sb = 0; sb < test::Sblimit(table); ++sb) {
        for (int ch = 0; ch < test::FrameChannels(f); ++ch) {
            if ((sb + ch) % 3 == 2) continue;  // some entries without allocation
            test::SetEntry(f, sb, ch, 1, 10 + sb, 1);
            f.scfsi[sb][ch] = static_cast<uint8_t>((sb + ch) % 4);
        }
    }
    return f;
}

// Bits of allocation and selection, from the builder's own tables.
uint32_t SideBits(const Layer2Frame& f) {
    const int table = test::FrameTable(f), channels = test::FrameChannels(f), bound = test::FrameBound(f);
    uint32_t bits = 0;
    for (int sb = 0; sb < test::Sblimit(table); ++sb) {
        bits += static_cast<uint32_t>(test::AllocationBits(table, sb) * (sb < bound ? channels : 1));
        for (int ch = 0; ch < channels; ++ch) {
            const int code = f.allocation[sb][sb < bound ? ch : 0];
            if (code != 0) bits += 2;
        }
    }
    return bits;
}

class Layer2Layouts : public ::testing::TestWithParam<Case> {};

TEST_P(Layer2Layouts, FieldsLieWhereTheBuilderPutThemAndOnlyProtectedFlipsFailTheCrc) {
    const Case& c = GetParam();
    const Layer2Frame f = BuildCase(c, true);
    const std::vector<uint8_t> clean = test::BuildFrame(f);
    const uint32_t side = SideBits(f);
    const uint32_t audioEnd = static_cast<uint32_t>(test::FrameBits(f));

    struct FlipCase {
        Flip flip;
        uint32_t bit;
        CrcCheck expected;
    };
    const FlipCase flips[] = {
        {Flip::None, 0, CrcCheck::Ok},
        // The last allocation field's low bit (code 1 to 0 or 0 to 1 keeps the frame sound).
        {Flip::Allocation, 48 + side - 2 * 1 - 1, CrcCheck::Failed},
        {Flip::Allocation, 48 + 3, CrcCheck::Failed},
        {Flip::Selection, 48 + side - 1, CrcCheck::Failed},
        {Flip::CrcWord, 32 + 7, CrcCheck::Failed},
        {Flip::CrcWord, 47, CrcCheck::Failed},
        {Flip::ScaleFactor, 48 + side + 1, CrcCheck::Ok},
        {Flip::Sample, audioEnd - 1, CrcCheck::Ok},
    };
    for (const FlipCase& fc : flips) {
        std::vector<uint8_t> frame = clean;
        if (fc.flip != Flip::None) frame[fc.bit / 8] ^= static_cast<uint8_t>(0x80 >> (fc.bit % 8));
        FrameLayout layout;
        const std::string at = std::string(c.name) + " flip at bit " + std::to_string(fc.bit);
        if (!DescribeFrame(frame.data(), frame.size(), layout)) {
            // Only an allocation flip may make a frame claim more than it holds.
            EXPECT_EQ(fc.flip, Flip::Allocation) << at;
            continue;
        }
        EXPECT_EQ(layout.crc, fc.expected) << at;
        EXPECT_EQ(layout.crcStored, frame[4] << 8 | frame[5]) << at;
        EXPECT_EQ(layout.frameBits, 8 * frame.size()) << at;
        if (fc.flip == Flip::Allocation || fc.flip == Flip::Selection) continue;  // the layout itself moved
        EXPECT_EQ(layout.protectedBits, 16 + side) << at;
        EXPECT_EQ(layout.scaleFactorBit, 48 + side) << at;
        EXPECT_EQ(layout.ancillaryBit, audioEnd) << at;
    }

    // Without the CRC word everything lies 16 bits earlier and nothing is checked.
    const Layer2Frame open = BuildCase(c, false);
    const std::vector<uint8_t> bytes = test::BuildFrame(open);
    FrameLayout layout;
    ASSERT_TRUE(DescribeFrame(bytes.data(), bytes.size(), layout));
    EXPECT_EQ(layout.crc, CrcCheck::None);
    EXPECT_EQ(layout.protectedBits, 0u);
    EXPECT_EQ(layout.scaleFactorBit, 32 + side);
    EXPECT_EQ(layout.ancillaryBit, test::FrameBits(open));
}

INSTANTIATE_TEST_SUITE_P(Tables, Layer2Layouts, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameLayout, FramesThatCannotBeReadAreRefused) {
    Layer2Frame f = BuildCase(kCases[0], true);
    std::vector<uint8_t> frame = test::BuildFrame(f);
    FrameLayout layout;
    EXPECT_FALSE(DescribeFrame(frame.data(), 5, layout)) << "CRC word cut off";
    EXPECT_FALSE(DescribeFrame(frame.data(), 20, layout)) << "side information cut off";
    const size_t audioBytes = (test::FrameBits(f) + 7) / 8;
    EXPECT_TRUE(DescribeFrame(frame.data(), audioBytes, layout));
    EXPECT_FALSE(DescribeFrame(frame.data(), audioBytes - 1, layout)) << "audio data past the frame";

    std::vector<uint8_t> layer3 = frame;
    layer3[1] = static_cast<uint8_t>((layer3[1] & ~0x06) | 0x02);
    EXPECT_FALSE(DescribeFrame(layer3.data(), layer3.size(), layout));

    // Single channel at 384 kbit/s: Layer II forbids it.
    Layer2Frame forbidden;
    forbidden.header.mode = 3;
    forbidden.header.bitrateIndex = 14;
    forbidden.table = 1;
    const std::vector<uint8_t> bytes = test::BuildFrame(forbidden);
    EXPECT_FALSE(DescribeFrame(bytes.data(), bytes.size(), layout));

    // Every allocation at its largest claims more than a 32 kbit/s frame holds.
    Layer2Frame greedy;
    greedy.header.bitrateIndex = 1;
    greedy.header.mode = 3;
    greedy.header.samplingFrequency = 1;
    for (int sb = 0; sb < test::Sblimit(test::FrameTable(greedy)); ++sb)
        greedy.allocation[sb][0] = static_cast<uint8_t>((1 << test::AllocationBits(test::FrameTable(greedy), sb)) - 1);
    greedy.frameBytes = static_cast<size_t>(test::FrameLength(greedy.header));
    const std::vector<uint8_t> big = test::BuildFrame(greedy);
    EXPECT_FALSE(DescribeFrame(big.data(), greedy.frameBytes, layout));
}

TEST(FrameLayout, CrcOfAnySpanEqualsTheBitwiseRule) {
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0xA5};
    for (uint32_t first = 0; first < 16; ++first) {
        for (uint32_t bits = 0; first + bits <= 8 * sizeof bytes; ++bits) {
            uint16_t expected = 0xFFFF;
            for (uint32_t i = first; i < first + bits; ++i) {
                const bool in = (bytes[i / 8] >> (7 - i % 8)) & 1;
                const bool top = expected & 0x8000;
                expected = static_cast<uint16_t>(expected << 1);
                if (in != top) expected ^= 0x8005;
            }
            ASSERT_EQ(Crc16(0xFFFF, bytes, first, bits), expected) << first << "+" << bits;
        }
    }
}

// Walks whole frames of a stream by their headers' lengths.
struct Walk {
    int frames = 0, protectedFrames = 0, failed = 0, refused = 0;
};
Walk WalkStream(const test::Bytes& s, MpegLayer layer) {
    Walk w;
    size_t at = 0;
    while (at + 4 <= s.size() && s[at] == 0xFF && (s[at + 1] & 0xF0) == 0xF0) {
        const MpegVersion version = VersionOfId(s[at + 1] >> 3);
        const uint32_t rate = BitRateKbps(version, layer, s[at + 2] >> 4) * 1000;
        const uint32_t bytes =
            FrameBytes(version, layer, rate, SampleRateHz(version, (s[at + 2] >> 2) & 3), (s[at + 2] >> 1) & 1);
        if (bytes == 0 || at + bytes > s.size()) break;
        FrameLayout layout;
        const bool read =
            layer == kLayer1 ? DescribeLayer1Frame(&s[at], bytes, layout) : DescribeFrame(&s[at], bytes, layout);
        ++w.frames;
        if (!read) ++w.refused;
        if (layout.crc != CrcCheck::None) ++w.protectedFrames;
        if (layout.crc == CrcCheck::Failed) ++w.failed;
        at += bytes;
    }
    return w;
}

TEST(FrameLayout, EncodersThatWriteRightCrcsPassOnEveryFrame) {
    struct Stream {
        const char* name;
        MpegLayer layer;
    };
    // twolame (-p) for the first three, the compliance streams' encoder for the rest.
    const Stream streams[] = {
        {"mpeg1_48k_joint_160_crc.mp2", kLayer2},    {"mpeg1_48k_mono_48_crc.mp2", kLayer2},
        {"mpeg2_22k_stereo_64_padded.mp2", kLayer2}, {"conformance/l2-fl10.bit", kLayer2},
        {"conformance/l2-fl11.bit", kLayer2},        {"conformance/l2-fl12.bit", kLayer2},
        {"conformance/l2-fl14.bit", kLayer2},        {"conformance/l2-fl15.bit", kLayer2},
        {"conformance/l2-fl16.bit", kLayer2},        {"conformance/l1-fl1.bit", kLayer1},
        {"conformance/l1-fl2.bit", kLayer1},         {"conformance/l1-fl3.bit", kLayer1},
        {"conformance/l1-fl5.bit", kLayer1},         {"conformance/l1-fl6.bit", kLayer1},
        {"conformance/l1-fl7.bit", kLayer1},
    };
    for (const Stream& s : streams) {
        const Walk w = WalkStream(test::ReadTestStream(s.name), s.layer);
        EXPECT_GT(w.frames, 10) << s.name;
        EXPECT_EQ(w.protectedFrames, w.frames) << s.name;
        EXPECT_EQ(w.failed, 0) << s.name;
        EXPECT_EQ(w.refused, 0) << s.name;
    }
}

// Layer I, built by hand: allocation fields of four bits (one per subband
// above the joint bound), six-bit scale factors, twelve samples a subband.
TEST(FrameLayout, Layer1FramesAreCheckedOverHeaderAndAllocation) {
    struct L1Case {
        int mode, modeExtension, channels;
    };
    for (const L1Case c : {L1Case{0, 0, 2}, L1Case{1, 1, 2}, L1Case{3, 0, 1}}) {
        const int bound = c.mode == 1 ? 4 * (c.modeExtension + 1) : 32;
        test::BitWriter w;
        w.Put(0xFFF, 12);
        w.Put(1, 1);   // MPEG-1
        w.Put(3, 2);   // Layer I
        w.Put(0, 1);   // protected
        w.Put(12, 4);  // 384 kbit/s
        w.Put(0, 2);   // 44.1 kHz
        w.Put(0, 2);
        w.Put(static_cast<uint32_t>(c.mode), 2);
        w.Put(static_cast<uint32_t>(c.modeExtension), 2);
        w.Put(0, 4);
        w.Put(0, 16);  // the CRC, filled in below
        uint32_t scaleFactors = 0, sampleBits = 0;
        for (int sb = 0; sb < 32; ++sb) {
            const int fields = sb < bound ? c.channels : 1;
            for (int f = 0; f < fields; ++f) {
                const uint32_t allocation = static_cast<uint32_t>((sb + f) % 5);
                w.Put(allocation, 4);
                if (allocation == 0) continue;
                scaleFactors += sb < bound ? 1 : 2;
                sampleBits += 12 * (allocation + 1);
            }
        }
        const uint32_t allocationEnd = static_cast<uint32_t>(w.bitCount);
        const uint32_t audioEnd = allocationEnd + 6 * scaleFactors + sampleBits;
        std::vector<uint8_t> frame = w.bytes;
        frame.resize(FrameBytes(kMpeg1, kLayer1, 384000, 44100, false), 0);
        ASSERT_GE(8 * frame.size(), audioEnd);
        const uint16_t crc = Crc16(Crc16(0xFFFF, frame.data(), 16, 16), frame.data(), 48, allocationEnd - 48);
        frame[4] = static_cast<uint8_t>(crc >> 8);
        frame[5] = static_cast<uint8_t>(crc);

        FrameLayout layout;
        ASSERT_TRUE(DescribeLayer1Frame(frame.data(), frame.size(), layout)) << c.mode;
        EXPECT_EQ(layout.crc, CrcCheck::Ok);
        EXPECT_EQ(layout.protectedBits, 16 + allocationEnd - 48);
        EXPECT_EQ(layout.scaleFactorBit, allocationEnd);
        EXPECT_EQ(layout.ancillaryBit, audioEnd);
        EXPECT_FALSE(DescribeFrame(frame.data(), frame.size(), layout)) << "not a Layer II frame";

        frame[allocationEnd / 8 - 1] ^= 1;  // inside the last allocation byte
        ASSERT_TRUE(DescribeLayer1Frame(frame.data(), frame.size(), layout));
        EXPECT_EQ(layout.crc, CrcCheck::Failed);
    }
}

}  // namespace
}  // namespace quarvel
