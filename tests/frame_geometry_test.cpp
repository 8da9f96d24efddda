// SPDX-License-Identifier: BSD-2-Clause
// The frame geometry through its public call, and the decoder's own header
// parse agreeing with it.
// NULL goes where the header marks an argument nonnull: the library's
// answer to it is under test.
#define QUARVEL_NO_NONNULL
#include <gtest/gtest.h>

#include <cstring>

#include "quarvel/decoder.h"
#include "stream/frame_header.h"

namespace quarvel {
namespace {

quarvel_frame Geometry(const uint8_t header[4], int* status) {
    quarvel_frame f{};
    f.struct_size = sizeof f;
    *status = quarvel_frame_geometry(header, &f);
    return f;
}

TEST(FrameGeometry, EveryVersionAndLayer) {
    struct Case {
        const char* what;
        uint8_t header[4];
        int32_t version, layer;
        uint32_t bitRate, sampleRate, samples, frameBytes, paddingBytes;
    };
    const Case cases[] = {
        {"MPEG-1 Layer II 128 kbit/s 44.1 kHz", {0xFF, 0xFD, 0x80, 0}, 1, 2, 128000, 44100, 1152, 417, 0},
        {"the same padded", {0xFF, 0xFD, 0x82, 0}, 1, 2, 128000, 44100, 1152, 418, 1},
        {"MPEG-1 Layer II 384 kbit/s 32 kHz", {0xFF, 0xFC, 0xE8, 0}, 1, 2, 384000, 32000, 1152, 1728, 0},
        {"MPEG-2 Layer II 8 kbit/s 24 kHz", {0xFF, 0xF5, 0x14, 0}, 2, 2, 8000, 24000, 1152, 48, 0},
        // Layer I counts 4-byte slots: 12 x 32000 / 44100 = 8.7 slots.
        {"MPEG-1 Layer I 32 kbit/s 44.1 kHz, padded", {0xFF, 0xFF, 0x12, 0}, 1, 1, 32000, 44100, 384, 36, 4},
        {"MPEG-2 Layer I 256 kbit/s 16 kHz", {0xFF, 0xF7, 0xE8, 0}, 2, 1, 256000, 16000, 384, 768, 0},
        {"MPEG-1 Layer III 320 kbit/s 48 kHz", {0xFF, 0xFB, 0xE4, 0}, 1, 3, 320000, 48000, 1152, 960, 0},
        // Below MPEG-1 a Layer III frame holds 576 samples: 72 x 64000 / 22050.
        {"MPEG-2 Layer III 64 kbit/s 22.05 kHz", {0xFF, 0xF3, 0x80, 0}, 2, 3, 64000, 22050, 576, 208, 0},
        {"MPEG-2.5 Layer III 8 kbit/s 8 kHz, padded", {0xFF, 0xE3, 0x1A, 0}, 3, 3, 8000, 8000, 576, 73, 1},
        {"free format", {0xFF, 0xFD, 0x0A, 0}, 1, 2, 0, 32000, 1152, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        const quarvel_frame f = Geometry(c.header, &status);
        ASSERT_EQ(status, QUARVEL_OK);
        EXPECT_EQ(f.version, c.version);
        EXPECT_EQ(f.layer, c.layer);
        EXPECT_EQ(f.bit_rate, c.bitRate);
        EXPECT_EQ(f.sample_rate, c.sampleRate);
        EXPECT_EQ(f.samples, c.samples);
        EXPECT_EQ(f.frame_bytes, c.frameBytes);
        EXPECT_EQ(f.padding_bytes, c.paddingBytes);
    }
}

TEST(FrameGeometry, RefusesWhatIsNoHeaderAndShortRecords) {
    const uint8_t refused[][4] = {
        {0xFE, 0xFD, 0x80, 0},  // no sync
        {0xFF, 0xCD, 0x80, 0},  // ten sync bits
        {0xFF, 0xED, 0x80, 0},  // the reserved version
        {0xFF, 0xF9, 0x80, 0},  // the reserved layer
        {0xFF, 0xFD, 0x8C, 0},  // the reserved sampling frequency
        {0xFF, 0xFD, 0xF0, 0},  // bitrate_index 15
    };
    for (const auto& header : refused) {
        quarvel_frame f{};
        f.struct_size = sizeof f;
        f.bit_rate = 12345;
        EXPECT_EQ(quarvel_frame_geometry(header, &f), QUARVEL_ERROR_NO_STREAM);
        EXPECT_EQ(f.bit_rate, 12345u);  // untouched
    }
    const uint8_t good[4] = {0xFF, 0xFD, 0x80, 0};
    quarvel_frame f{};
    f.struct_size = sizeof f - 1;
    EXPECT_EQ(quarvel_frame_geometry(good, &f), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(quarvel_frame_geometry(nullptr, &f), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(quarvel_frame_geometry(good, nullptr), QUARVEL_ERROR_ARGUMENT);
    // A later, larger record keeps what lies past the fields known here, and
    // its struct_size says how far they go.
    struct {
        quarvel_frame frame;
        uint32_t after;
    } larger{};
    larger.frame.struct_size = sizeof larger;
    larger.after = 0xA5A5A5A5;
    EXPECT_EQ(quarvel_frame_geometry(good, &larger.frame), QUARVEL_OK);
    EXPECT_EQ(larger.frame.struct_size, sizeof(quarvel_frame));
    EXPECT_EQ(larger.frame.frame_bytes, 417u);
    EXPECT_EQ(larger.after, 0xA5A5A5A5u);
}

// The command cuts a stream at the lengths of the public call and the
// decoder walks it at its own parse's: the two must agree on every header
// they both measure.
TEST(FrameGeometry, AgreesWithTheDecodersParseOnEveryHeader) {
    for (int id = 0; id < 2; ++id)
        for (int layerCode = 2; layerCode <= 3; ++layerCode)
            for (int index = 1; index < 15; ++index)
                for (int sf = 0; sf < 3; ++sf)
                    for (int padding = 0; padding < 2; ++padding) {
                        const uint8_t header[4] = {0xFF, static_cast<uint8_t>(0xF1 | id << 3 | layerCode << 1),
                                                   static_cast<uint8_t>(index << 4 | sf << 2 | padding << 1), 0};
                        SCOPED_TRACE(testing::Message() << id << " " << layerCode << " " << index << " " << sf);
                        quarvel::FrameFields h{};
                        const int16_t length = ParseFrameHeader(header, 4, h);
                        int status = 0;
                        const quarvel_frame f = Geometry(header, &status);
                        ASSERT_EQ(status, QUARVEL_OK);
                        EXPECT_EQ(f.frame_bytes, static_cast<uint32_t>(length) + f.padding_bytes);
                        EXPECT_EQ(f.bit_rate, BitRateBitsPerSecond(h));
                        EXPECT_EQ(f.sample_rate, OutputSampleRate(h.ID, h.sampling_frequency, 0));
                    }
}

}  // namespace
}  // namespace quarvel
