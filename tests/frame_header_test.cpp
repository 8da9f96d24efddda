// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "quarvel/quarvel.h"
#include "stream/frame_header.h"

namespace quarvel {
namespace {

std::vector<uint8_t> Header(int id, int layer, int bitrateIndex, int sf, int padding = 0, int mode = 0) {
    uint8_t b1 = static_cast<uint8_t>(0xF0 | (id << 3) | ((4 - layer) & 3) << 1 | 1);
    uint8_t b2 = static_cast<uint8_t>(bitrateIndex << 4 | sf << 2 | padding << 1);
    uint8_t b3 = static_cast<uint8_t>(mode << 6);
    return {0xFF, b1, b2, b3};
}

TEST(GetMp2HeadInfo, FillsEveryFieldOfAFrameStart) {
    const uint8_t bytes[4] = {0xFF, 0xFD, 0x80, 0x00};
    FrameHeader h;
    std::memset(&h, 0x55, sizeof h);
    ASSERT_EQ(GETMP2HEADINFO(&h, bytes), 1);
    EXPECT_EQ(h.syncword, 4095);
    EXPECT_EQ(h.ID, 1);
    EXPECT_EQ(h.layer, 2);
    EXPECT_EQ(h.protection_bit, 1);
    EXPECT_EQ(h.bitrate_index, 8);
    EXPECT_EQ(h.sampling_frequency, 0);
    EXPECT_EQ(h.padding_bit, 0);
    EXPECT_EQ(h.mode, 0);
    EXPECT_EQ(h.emphasis, 0);

    // Every bit of bytes 2 and 3 lands in its own field.
    const uint8_t all[4] = {0xFF, 0xF6, 0x7F, 0xB7};
    ASSERT_EQ(GETMP2HEADINFO(&h, all), 1);
    EXPECT_EQ(h.ID, 0);
    EXPECT_EQ(h.layer, 3);
    EXPECT_EQ(h.protection_bit, 0);
    EXPECT_EQ(h.bitrate_index, 7);
    EXPECT_EQ(h.sampling_frequency, 3);
    EXPECT_EQ(h.padding_bit, 1);
    EXPECT_EQ(h.private_bit, 1);
    EXPECT_EQ(h.mode, 2);
    EXPECT_EQ(h.mode_extension, 3);
    EXPECT_EQ(h.copyright, 0);
    EXPECT_EQ(h.original_copy, 1);
    EXPECT_EQ(h.emphasis, 3);
}

TEST(GetMp2HeadInfo, ElevenSyncBitsAreNoFrameAndClearTheRecord) {
    const uint8_t bytes[4] = {0xFF, 0xE2, 0x80, 0x00};
    FrameHeader h;
    std::memset(&h, 0x55, sizeof h);
    EXPECT_EQ(GETMP2HEADINFO(&h, bytes), 0);
    const FrameHeader zero = {};
    EXPECT_EQ(std::memcmp(&h, &zero, sizeof h), 0);
    FrameFields parsed = {};
    EXPECT_EQ(ParseFrameHeader(bytes, 4, parsed), 0);
    EXPECT_EQ(parsed.syncword, 0);
}

TEST(GetMp2HeadInfo, NullArgumentsAreRefused) {
    FrameHeader h;
    EXPECT_EQ(GETMP2HEADINFO(&h, nullptr), 0);
    const uint8_t bytes[4] = {0xFF, 0xFD, 0x80, 0x00};
    EXPECT_EQ(GETMP2HEADINFO(nullptr, bytes), 0);
}

struct LengthCase {
    int id, layer, bitrateIndex, sf;
    int16_t length;
};

class FrameLength : public testing::TestWithParam<LengthCase> {};

TEST_P(FrameLength, FollowsTheLayerFormula) {
    const LengthCase& c = GetParam();
    auto bytes = Header(c.id, c.layer, c.bitrateIndex, c.sf);
    FrameFields h = {};
    EXPECT_EQ(ParseFrameHeader(bytes.data(), static_cast<uint16_t>(bytes.size()), h), c.length);
    EXPECT_EQ(h.syncword, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameLength,
                         testing::Values(LengthCase{1, 2, 8, 0, 417},    // 128 kbit/s, 44.1 kHz
                                         LengthCase{1, 2, 14, 1, 1152},  // 384 kbit/s, 48 kHz
                                         LengthCase{1, 2, 14, 2, 1728},  // 384 kbit/s, 32 kHz
                                         LengthCase{1, 2, 1, 2, 144},    // 32 kbit/s, 32 kHz
                                         LengthCase{0, 2, 1, 1, 48},     // 8 kbit/s, 24 kHz
                                         LengthCase{0, 2, 14, 2, 1440},  // 160 kbit/s, 16 kHz
                                         LengthCase{1, 1, 1, 0, 32},     // Layer I, 32 kbit/s, 44.1 kHz
                                         LengthCase{1, 1, 14, 2, 672},   // Layer I, 448 kbit/s, 32 kHz
                                         LengthCase{1, 2, 8, 3, -369},   // reserved sampling frequency
                                         LengthCase{1, 2, 15, 0, 0},     // forbidden bit rate
                                         LengthCase{1, 3, 8, 0, 0},      // Layer III
                                         LengthCase{1, 0, 8, 0, 0}));    // reserved layer

// A free-format Layer II stream of `frames` 500-byte frames, each followed by
// its padding slot when `padded(i)` says so.
std::vector<uint8_t> FreeFormatStream(int frames, bool (*padded)(int)) {
    std::vector<uint8_t> s;
    for (int i = 0; i < frames; ++i) {
        auto h = Header(1, 2, 0, 1, padded(i) ? 1 : 0);
        size_t at = s.size();
        s.resize(at + 500 + (padded(i) ? 1 : 0), 0x11);
        std::copy(h.begin(), h.end(), s.begin() + static_cast<long>(at));
    }
    return s;
}

TEST(FreeFormatLength, FindsTheLengthWhetherOrNotFramesArePadded) {
    bool (*const patterns[])(int) = {[](int) { return false; }, [](int i) { return i == 0; },
                                     [](int i) { return i % 2 == 1; }};
    for (auto padded : patterns) {
        auto s = FreeFormatStream(3, padded);
        FrameFields h = {};
        EXPECT_EQ(ParseFrameHeader(s.data(), static_cast<uint16_t>(s.size()), h), 500);
    }
}

TEST(FreeFormatLength, AFrameStartThatDoesNotLineUpGivesNoLength) {
    auto s = FreeFormatStream(20, [](int) { return false; });
    // One stray byte before the sixth frame shifts every later start by one:
    // each candidate below the search bound meets a start that is not there.
    s.insert(s.begin() + 2500, 0x11);
    FrameFields h = {};
    EXPECT_EQ(ParseFrameHeader(s.data(), static_cast<uint16_t>(s.size()), h), 0);
    // The same window without the stray byte lines up.
    s.erase(s.begin() + 2500);
    EXPECT_EQ(ParseFrameHeader(s.data(), static_cast<uint16_t>(s.size()), h), 500);
}

TEST(FreeFormatLength, WindowIsCutToTenThousandAndEmptyWindowsGiveNothing) {
    auto s = FreeFormatStream(30, [](int) { return false; });  // 15000 bytes
    FrameFields h = {};
    EXPECT_EQ(ParseFrameHeader(s.data(), 15000, h), 500);
    EXPECT_EQ(FreeFormatLength(s.data(), 0, h), 0);
    // The second frame's header must lie below the limit (available - 3).
    EXPECT_EQ(FreeFormatLength(s.data(), 503, h), 0);
    EXPECT_EQ(FreeFormatLength(s.data(), 504, h), 500);
}

TEST(FrameHeaderTables, OutputRatesAndBitRates) {
    EXPECT_EQ(OutputSampleRate(1, 0, 2), 11025u);
    EXPECT_EQ(OutputSampleRate(0, 0, 2), 5512u);
    EXPECT_EQ(OutputSampleRate(0, 2, 2), 4000u);
    EXPECT_EQ(OutputSampleRate(1, 1, 1), 24000u);
    EXPECT_EQ(OutputSampleRate(1, 3, 0), 0u);
    FrameFields h = {};
    h.ID = 1;
    h.layer = 2;
    h.bitrate_index = 15;
    EXPECT_EQ(BitRateBitsPerSecond(h), 0xFFFFFFFFu);
    h.bitrate_index = 8;
    EXPECT_EQ(BitRateBitsPerSecond(h), 128000u);
    h.layer = 3;  // Layer I takes the Layer I row
    EXPECT_EQ(BitRateBitsPerSecond(h), 256000u);
    h.ID = 0;
    h.layer = 2;
    EXPECT_EQ(BitRateBitsPerSecond(h), 64000u);
    EXPECT_EQ(StreamChannelCount(3), 1);
    EXPECT_EQ(StreamChannelCount(1), 2);
}

}  // namespace
}  // namespace quarvel
