// SPDX-License-Identifier: BSD-2-Clause
// WAV headers of a decoder's PCM (quarvel_wave_header): the header each
// sample format needs, RF64 with its ds64 chunk past the RIFF size limit
// (made small for the test), the sizes of a stream of unknown length.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quarvel/decoder.h"
#include "synthesis/pcm_store.h"
#include "wave/wave_writer.h"

namespace quarvel {
namespace {

uint32_t Le(const std::vector<unsigned char>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}
uint64_t Le64(const std::vector<unsigned char>& b, size_t at) {
    return Le(b, at, 4) | static_cast<uint64_t>(Le(b, at + 4, 4)) << 32;
}
std::string Tag(const std::vector<unsigned char>& b, size_t at) {
    return std::string(b.begin() + at, b.begin() + at + 4);
}

// The chunks after "WAVE": tag, size and offset of the body.
struct Chunk {
    std::string tag;
    uint32_t size;
    size_t body;
};
std::vector<Chunk> Chunks(const std::vector<unsigned char>& b) {
    std::vector<Chunk> chunks;
    for (size_t at = 12; at + 8 <= b.size();) {
        chunks.push_back({Tag(b, at), Le(b, at + 4, 4), at + 8});
        if (chunks.back().tag == "data") break;
        at += 8 + chunks.back().size;
    }
    return chunks;
}

quarvel_stream_info Info(uint8_t format, uint16_t channels, uint32_t rate = 44100) {
    quarvel_stream_info info{};
    info.struct_size = sizeof info;
    info.format = format;
    info.output_channels = channels;
    info.output_rate = rate;
    return info;
}

std::vector<unsigned char> Header(const quarvel_stream_info& info, uint64_t dataBytes, int flags) {
    std::vector<unsigned char> b(QUARVEL_WAVE_HEADER_MAX);
    size_t written = 0;
    EXPECT_EQ(quarvel_wave_header(&info, dataBytes, flags, b.data(), b.size(), &written), QUARVEL_OK);
    b.resize(written);
    return b;
}

// A file as a host writes it: the header for an estimate (room for RF64
// where the estimate comes near the limit), `dataBytes` of PCM (a pattern),
// then the header for the real size in its place.
std::vector<unsigned char> WriteWave(uint8_t format, uint16_t channels, uint64_t estimate, uint32_t dataBytes) {
    const quarvel_stream_info info = Info(format, channels);
    const size_t plain = Header(info, 0, 0).size();
    const std::vector<unsigned char> first = Header(info, estimate, QUARVEL_WAVE_ROOM_IF_NEAR);
    const std::vector<unsigned char> last = Header(info, dataBytes, first.size() > plain ? QUARVEL_WAVE_ROOM : 0);
    EXPECT_EQ(first.size(), last.size());
    std::vector<unsigned char> b = last;
    for (uint32_t i = 0; i < dataBytes; ++i) b.push_back(static_cast<unsigned char>(i * 7));
    return b;
}

TEST(WaveWriter, EachFormatGetsTheHeaderItNeeds) {
    struct Case {
        PcmFormat format;
        uint16_t channels;
        uint32_t fmtSize, tag, bits;
        bool fact;
        uint32_t headerBytes;
    };
    const Case cases[] = {
        {kPcmS16, 2, 16, 1, 16, false, 44},      {kPcmS16, 1, 16, 1, 16, false, 44},
        {kPcmS24, 2, 40, 0xFFFE, 24, false, 68}, {kPcmS32, 1, 40, 0xFFFE, 32, false, 68},
        {kPcmF32, 2, 18, 3, 32, true, 58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format) << ", " << c.channels << " channels");
        const uint32_t blockAlign = c.channels * c.bits / 8, dataBytes = 1152 * blockAlign;
        const auto b = WriteWave(c.format, c.channels, 5 * dataBytes, dataBytes);  // the estimate is corrected
        ASSERT_EQ(b.size(), c.headerBytes + dataBytes);
        EXPECT_EQ(Tag(b, 0), "RIFF");
        EXPECT_EQ(Le(b, 4, 4), b.size() - 8);
        EXPECT_EQ(Tag(b, 8), "WAVE");
        const auto chunks = Chunks(b);
        ASSERT_EQ(chunks.size(), c.fact ? 3u : 2u);
        const Chunk& fmt = chunks[0];
        EXPECT_EQ(fmt.tag, "fmt ");
        EXPECT_EQ(fmt.size, c.fmtSize);
        EXPECT_EQ(Le(b, fmt.body, 2), c.tag);
        EXPECT_EQ(Le(b, fmt.body + 2, 2), c.channels);
        EXPECT_EQ(Le(b, fmt.body + 4, 4), 44100u);
        EXPECT_EQ(Le(b, fmt.body + 8, 4), 44100u * blockAlign);
        EXPECT_EQ(Le(b, fmt.body + 12, 2), blockAlign);
        EXPECT_EQ(Le(b, fmt.body + 14, 2), c.bits);
        if (c.fmtSize == 18) {
            EXPECT_EQ(Le(b, fmt.body + 16, 2), 0u);  // no extension
        }
        if (c.fmtSize == 40) {
            EXPECT_EQ(Le(b, fmt.body + 16, 2), 22u);
            EXPECT_EQ(Le(b, fmt.body + 18, 2), c.bits);                     // valid bits
            EXPECT_EQ(Le(b, fmt.body + 20, 4), c.channels == 1 ? 4u : 3u);  // front centre; front left and right
            static constexpr unsigned char kPcm[16] = {1,    0, 0, 0,    0, 0,    0x10, 0,
                                                       0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
            EXPECT_EQ(std::memcmp(&b[fmt.body + 24], kPcm, 16), 0);
        }
        if (c.fact) {
            EXPECT_EQ(chunks[1].tag, "fact");
            EXPECT_EQ(Le(b, chunks[1].body, 4), 1152u);  // sample frames
        }
        EXPECT_EQ(chunks.back().tag, "data");
        EXPECT_EQ(chunks.back().size, dataBytes);
        EXPECT_EQ(b[c.headerBytes + 1], 7);  // the PCM follows the header
    }
}

// With the threshold at 100000 bytes: an estimate beyond it starts as RF64;
// one that comes near it reserves the ds64 room (JUNK) and becomes RF64 when
// the data outgrows the threshold, or stays RIFF when it does not.
TEST(WaveWriter, OutputsPastTheThresholdBecomeRf64) {
    struct Case {
        PcmFormat format;
        uint64_t estimate;
        uint32_t dataBytes;
        bool rf64;
        const char* what;
    };
    const Case cases[] = {
        {kPcmS16, 200000, 200000, true, "estimated beyond"},
        {kPcmF32, 90000, 120000, true, "grew beyond the estimate"},
        {kPcmS24, 90000, 60000, false, "reserved, stayed below"},
        {kPcmS16, 200000, 50000, false, "estimated beyond, stayed below"},
        {kPcmS16, 1000, 120000, false, "far below: the plain header, sizes as they are"},
    };
    SetWaveRf64Threshold(100000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto b = WriteWave(c.format, 2, c.estimate, c.dataBytes);
        const auto chunks = Chunks(b);
        ASSERT_GE(chunks.size(), 2u);
        const size_t header = chunks.back().body;
        ASSERT_EQ(b.size(), header + c.dataBytes);
        EXPECT_EQ(Tag(b, 0), c.rf64 ? "RF64" : "RIFF");
        if (c.rf64) {
            EXPECT_EQ(Le(b, 4, 4), 0xFFFFFFFFu);
            ASSERT_EQ(chunks[0].tag, "ds64");  // first, as readers expect it
            EXPECT_EQ(chunks[0].size, 28u);
            EXPECT_EQ(Le64(b, chunks[0].body), b.size() - 8);
            EXPECT_EQ(Le64(b, chunks[0].body + 8), c.dataBytes);
            EXPECT_EQ(Le64(b, chunks[0].body + 16), c.dataBytes / (2 * PcmSampleBytes(c.format)));
            EXPECT_EQ(Le(b, chunks[0].body + 24, 4), 0u);  // no table
            EXPECT_EQ(chunks.back().size, 0xFFFFFFFFu);
        } else {
            EXPECT_EQ(Le(b, 4, 4), b.size() - 8);
            EXPECT_EQ(chunks.back().size, c.dataBytes);
            EXPECT_EQ(chunks[0].tag, c.estimate > 100000 / 8 ? "JUNK" : "fmt ");
        }
        if (c.format == kPcmF32) {
            EXPECT_EQ(Le(b, chunks[2].body, 4), c.rf64 ? 0xFFFFFFFFu : c.dataBytes / 8);
        }
    }
    SetWaveRf64Threshold(0);
    EXPECT_EQ(WaveRf64Threshold(), 0xFFFFFFFFu);
}

// A pipe cannot be rewritten and its length is not known: the plain header
// whose sizes say "to the end", never room it cannot use, whatever the size.
TEST(WaveWriter, AStreamsSizesAreUnknown) {
    SetWaveRf64Threshold(100000);
    for (PcmFormat format : {kPcmS16, kPcmF32})
        for (uint64_t dataBytes : {uint64_t{0}, uint64_t{300000}}) {
            const auto b = Header(Info(format, 2), dataBytes, QUARVEL_WAVE_STREAMING | QUARVEL_WAVE_ROOM_IF_NEAR);
            EXPECT_EQ(b.size(), format == kPcmS16 ? 44u : 58u);
            EXPECT_EQ(Tag(b, 0), "RIFF");
            EXPECT_EQ(Le(b, 4, 4), 0xFFFFFFFFu);
            const auto chunks = Chunks(b);
            EXPECT_EQ(chunks.back().tag, "data");
            EXPECT_EQ(chunks.back().size, 0xFFFFFFFFu);
            if (format == kPcmF32) {
                EXPECT_EQ(Le(b, chunks[1].body, 4), 0xFFFFFFFFu);
            }
        }
    SetWaveRf64Threshold(0);
}

TEST(WaveWriter, RefusesWhatItCannotWrite) {
    const quarvel_stream_info info = Info(kPcmS24, 2);
    unsigned char small[40];
    size_t written = 0;
    EXPECT_EQ(quarvel_wave_header(&info, 0, 0, small, sizeof small, &written), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(written, 68u);  // what it needs
    quarvel_stream_info bad = info;
    bad.output_channels = 3;
    EXPECT_EQ(quarvel_wave_header(&bad, 0, 0, small, sizeof small, &written), QUARVEL_ERROR_ARGUMENT);
    bad = info;
    bad.struct_size = 8;
    EXPECT_EQ(quarvel_wave_header(&bad, 0, 0, small, sizeof small, &written), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(quarvel_wave_header(&info, 0, 8, small, sizeof small, &written), QUARVEL_ERROR_ARGUMENT);
    unsigned char room[QUARVEL_WAVE_HEADER_MAX];
    for (int format : {-1, QUARVEL_FORMAT_F32 + 1}) {  // no format the library writes
        bad = info;
        bad.format = format;
        EXPECT_EQ(quarvel_wave_header(&bad, 0, 0, room, sizeof room, &written), QUARVEL_ERROR_ARGUMENT) << format;
    }
}

}  // namespace
}  // namespace quarvel
