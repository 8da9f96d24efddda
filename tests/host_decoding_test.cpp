// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "api/library_context.h"
#include "decoding/host_decoding.h"
#include "quarvel/quarvel.h"
#include "support/stream_files.h"

namespace quarvel {
namespace {

// A stream of Layer II frames whose bodies are zero: every allocation is 0,
// so each frame is valid and decodes to silence.
std::vector<uint8_t> SilentStream(uint8_t b1, uint8_t b2, uint8_t b3, int frames, int frameLength,
                                  bool (*padded)(int) = nullptr) {
    std::vector<uint8_t> s;
    for (int i = 0; i < frames; ++i) {
        int pad = padded != nullptr && padded(i) ? 1 : 0;
        size_t at = s.size();
        s.resize(at + static_cast<size_t>(frameLength + pad), 0);
        s[at] = 0xFF;
        s[at + 1] = b1;
        s[at + 2] = static_cast<uint8_t>(b2 | pad << 1);
        s[at + 3] = b3;
    }
    return s;
}

PCMWAVEFORMAT Untouched() {
    PCMWAVEFORMAT f;
    std::memset(&f, 0xAB, sizeof f);
    return f;
}

bool SameRecord(const PCMWAVEFORMAT& a, const PCMWAVEFORMAT& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class HostDecoding : public testing::Test {
  protected:
    void SetUp() override { STOPPLAY(); }
    void TearDown() override { STOPPLAY(); }
};

struct PrepCase {
    uint8_t b3;  // mode bits
    int16_t nc, nt, nr;
    uint16_t pcmBytes;
    uint16_t channels;
    uint32_t rate;
};

TEST_F(HostDecoding, PrepareFillsTheFormatForTheStreamAndSettings) {
    const PrepCase cases[] = {
        {0x00, 0, 3, 0, 4608, 2, 44100},  // stereo, full rate
        {0x00, 1, 3, 1, 1152, 1, 22050},  // mono mix at half rate
        {0x00, 3, 3, 2, 576, 1, 11025},   // right at quarter rate
        {0xC0, 0, 3, 0, 2304, 1, 44100},  // a single-channel stream has one channel whatever nc says
        {0x40, 0, 0, 2, 1152, 2, 11025},  // joint stereo, Integer
    };
    for (const auto& c : cases) {
        STOPPLAY();
        auto s = SilentStream(0xFD, 0x80, c.b3, 3, 417);
        PCMWAVEFORMAT f = Untouched();
        EXPECT_EQ(PREPSYNCSOUND(s.data(), static_cast<uint32_t>(s.size()), &f, c.nc, c.nt, c.nr), c.pcmBytes);
        EXPECT_EQ(f.wFormatTag, 1);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.nSamplesPerSec, c.rate);
        EXPECT_EQ(f.nAvgBytesPerSec, c.rate * c.channels * 2);
        EXPECT_EQ(f.nBlockAlign, c.channels * 2);
        EXPECT_EQ(f.wBitsPerSample, 16);
    }
}

TEST_F(HostDecoding, BusyLibraryRefusesASecondPrepareUntilStop) {
    auto s = SilentStream(0xFD, 0x80, 0x00, 3, 417);
    PCMWAVEFORMAT f = Untouched();
    ASSERT_EQ(PREPSYNCSOUND(s.data(), static_cast<uint32_t>(s.size()), &f, 0, 3, 2), 1152);
    auto other = SilentStream(0xFD, 0x94, 0x00, 3, 1152);  // 48 kHz, 384 kbit/s
    PCMWAVEFORMAT g = Untouched();
    EXPECT_EQ(PREPSYNCSOUND(other.data(), static_cast<uint32_t>(other.size()), &g, 0, 3, 0), 0);
    EXPECT_TRUE(SameRecord(g, Untouched()));
    EXPECT_EQ(library.decoder.frameLength, 417) << "the decoder still holds the first stream";
    STOPPLAY();
    // Without a record to fill, nothing is set up and the library stays free.
    EXPECT_EQ(PREPSYNCSOUND(other.data(), static_cast<uint32_t>(other.size()), nullptr, 0, 3, 0), 0);
    EXPECT_EQ(PREPSYNCSOUND(other.data(), static_cast<uint32_t>(other.size()), &g, 0, 3, 0), 4608);
    EXPECT_EQ(g.nSamplesPerSec, 48000u);
}

struct FailCase {
    const char* what;
    uint8_t b1, b2;
    int16_t nc, nt, nr;
    uint16_t status;
};

TEST_F(HostDecoding, FailedSetUpReturnsTheSizeAndLeavesTheRecord) {
    const FailCase cases[] = {
        {"Layer I", 0xFF, 0x80, 0, 3, 2, kDecoderNotLayer2},
        {"Layer III", 0xFB, 0x80, 0, 3, 2, kDecoderNoFrameLength},
        {"forbidden bit rate", 0xFD, 0xF0, 0, 3, 2, kDecoderNoFrameLength},
        {"reserved sampling frequency", 0xFD, 0x8C, 0, 3, 2, kDecoderEngineRefused},
        {"rate above 2", 0xFD, 0x80, 0, 3, 3, kDecoderEngineRefused},
        {"precision above 3", 0xFD, 0x80, 0, 4, 2, kDecoderEngineRefused},
        {"output above 3", 0xFD, 0x80, 4, 3, 2, kDecoderEngineRefused},
        {"negative output", 0xFD, 0x80, -1, 3, 2, kDecoderEngineRefused},
    };
    for (const auto& c : cases) {
        STOPPLAY();
        auto s = SilentStream(c.b1, c.b2, 0x00, 3, 417);
        PCMWAVEFORMAT f = Untouched();
        uint16_t expected = static_cast<uint16_t>((1152 >> (c.nr <= 2 ? c.nr : 2)) * (c.nc == 0 ? 2 : 1) * 2);
        EXPECT_EQ(PREPSYNCSOUND(s.data(), static_cast<uint32_t>(s.size()), &f, c.nc, c.nt, c.nr), expected) << c.what;
        EXPECT_TRUE(SameRecord(f, Untouched())) << c.what;
        EXPECT_EQ(library.decoder.status, c.status) << c.what;
        EXPECT_EQ(DecoderReconfigure(library.decoder, 0, 3, 0), c.status) << c.what;
        uint8_t pcm[4608];
        std::memset(pcm, 0x5A, sizeof pcm);
        EXPECT_EQ(DECODEANAUDIOFRAME(s.data(), pcm), 0) << c.what;
        EXPECT_EQ(pcm[0], 0x5A) << c.what;
    }
}

TEST_F(HostDecoding, EachFrameOccupiesTheConfiguredLengthPlusItsPadding) {
    auto s = SilentStream(0xFD, 0x80, 0x00, 6, 417, [](int i) { return i % 3 == 1; });
    PCMWAVEFORMAT f = Untouched();
    ASSERT_EQ(PREPSYNCSOUND(s.data(), static_cast<uint32_t>(s.size()), &f, 0, 3, 1), 2304);
    std::vector<uint8_t> pcm(2304, 0x5A);
    const uint16_t expected[] = {417, 418, 417, 417, 418, 417};
    size_t at = 0;
    for (uint16_t length : expected) {
        ASSERT_EQ(DECODEANAUDIOFRAME(s.data() + at, pcm.data()), length) << at;
        for (uint8_t b : pcm) ASSERT_EQ(b, 0) << "a silent frame decodes to zeros";
        at += length;
    }
    EXPECT_EQ(at, s.size());
}

TEST_F(HostDecoding, ADamagedPositionGivesSilenceAndTheNextFrameDecodes) {
    auto s = SilentStream(0xFD, 0x80, 0x00, 3, 417);
    PCMWAVEFORMAT f = Untouched();
    ASSERT_EQ(PREPSYNCSOUND(s.data(), static_cast<uint32_t>(s.size()), &f, 0, 3, 2), 1152);
    std::vector<uint8_t> pcm(1152, 0x5A);
    EXPECT_EQ(DECODEANAUDIOFRAME(nullptr, pcm.data()), 0);
    for (uint8_t b : pcm) ASSERT_EQ(b, 0x5A) << "no frame pointer: nothing written";
    EXPECT_EQ(DECODEANAUDIOFRAME(s.data() + 1, pcm.data()), 0);
    for (uint8_t b : pcm) ASSERT_EQ(b, 0) << "a damaged position: one frame of silence";
    // Another sampling frequency cannot join the stream either.
    auto other = s;
    other[417 + 2] = 0x84;  // 48 kHz
    EXPECT_EQ(DECODEANAUDIOFRAME(other.data() + 417, pcm.data()), 0);
    EXPECT_EQ(DECODEANAUDIOFRAME(s.data() + 417, pcm.data()), 417);
    DecodeCounts counts{};
    EXPECT_EQ(DECODECOUNTS(&counts), 1);
    EXPECT_EQ(counts.framesDecoded, 1u);
    EXPECT_EQ(counts.framesConcealed, 2u);
}

TEST_F(HostDecoding, DecodingBeforeAnySetUpWritesNothing) {
    // STOPPLAY does not reset the decoder, so set it up to fail first.
    auto bad = SilentStream(0xFB, 0x80, 0x00, 1, 417);
    PCMWAVEFORMAT f = Untouched();
    PREPSYNCSOUND(bad.data(), static_cast<uint32_t>(bad.size()), &f, 0, 3, 2);
    STOPPLAY();
    auto s = SilentStream(0xFD, 0x80, 0x00, 1, 417);
    std::vector<uint8_t> pcm(1152, 0x5A);
    EXPECT_EQ(DECODEANAUDIOFRAME(s.data(), pcm.data()), 0);
    for (uint8_t b : pcm) ASSERT_EQ(b, 0x5A);
}

TEST_F(HostDecoding, DamagedFramesNeverReadPastTheRegion) {
    // Random bodies claim far more bits than the bytes hold. The region ends
    // exactly at the last byte of a heap block, so a read past it is a
    // sanitizer report; the decode itself must still report the frame.
    std::mt19937 random(7);
    for (int trial = 0; trial < 60; ++trial) {
        STOPPLAY();
        size_t length = 4 + random() % 3000;
        std::vector<uint8_t> heap(length);
        for (auto& b : heap) b = static_cast<uint8_t>(random());
        heap[0] = 0xFF;
        heap[1] = static_cast<uint8_t>(0xFC | (random() & 1));  // Layer II, with or without CRC
        heap[2] = static_cast<uint8_t>(0x10 * (1 + random() % 14) | (random() % 3) << 2);
        heap[3] &= 0x3F;  // two channels: the longest side information
        heap.shrink_to_fit();
        PCMWAVEFORMAT f = Untouched();
        auto nt = static_cast<int16_t>(random() % 4), nr = static_cast<int16_t>(random() % 3);
        uint16_t pcmBytes = PREPSYNCSOUND(heap.data(), static_cast<uint32_t>(length), &f, 0, nt, nr);
        if (library.decoder.status != kDecoderReady) continue;  // a refused bit-rate and mode pair
        std::vector<uint8_t> pcm(pcmBytes);
        // A frame that runs past the region is no frame of it.
        const size_t bytes = static_cast<size_t>(library.decoder.frameLength) + ((heap[2] >> 1) & 1);
        EXPECT_EQ(DECODEANAUDIOFRAME(heap.data(), pcm.data()), bytes <= length ? bytes : 0);
    }
}

// A host may hold each frame in a heap block of exactly the frame's length,
// away from the region given at set-up: the decode reads nothing after the
// block (a sanitizer report otherwise) and yields what decoding inside the
// region yields.
TEST_F(HostDecoding, FramesInBlocksOfTheirOwnLengthDecodeAsInsideTheRegion) {
    const char* const streams[] = {
        "mpeg1_44k_stereo_128_padded.mp2",  // padded and unpadded frames
        "mpeg1_48k_free_200.mp2",           // free format: the length found at set-up
        "mpeg1_48k_stereo_384.mp2",         // the longest frames
        "mpeg2_22k_stereo_64_padded.mp2",   // lower sampling frequency, CRC
        "mpeg1_32k_mono_32.mp2",            // single channel, low-rate table
    };
    for (const char* name : streams) {
        const test::Bytes stream = test::ReadTestStream(name);
        auto prepare = [&] {
            STOPPLAY();
            PCMWAVEFORMAT f = Untouched();
            uint16_t pcmBytes = PREPSYNCSOUND(stream.data(), static_cast<uint32_t>(stream.size()), &f, 0, 0, 0);
            EXPECT_EQ(f.wFormatTag, 1) << name;
            return pcmBytes;
        };
        const uint16_t pcmBytes = prepare();
        std::vector<uint16_t> lengths;
        test::Bytes inside, alone, pcm(pcmBytes);
        for (size_t at = 0; at < stream.size();) {
            uint16_t used = DECODEANAUDIOFRAME(stream.data() + at, pcm.data());
            ASSERT_GT(used, 0) << name << " at " << at;
            lengths.push_back(used);
            inside.insert(inside.end(), pcm.begin(), pcm.end());
            at += used;
        }
        prepare();  // the same synthesis history from the start
        size_t at = 0;
        for (uint16_t length : lengths) {
            std::unique_ptr<uint8_t[]> block(new uint8_t[length]);
            std::memcpy(block.get(), stream.data() + at, length);
            ASSERT_EQ(DECODEANAUDIOFRAME(block.get(), pcm.data()), length) << name << " at " << at;
            alone.insert(alone.end(), pcm.begin(), pcm.end());
            at += length;
        }
        EXPECT_TRUE(inside == alone) << name;
    }
}

TEST_F(HostDecoding, DamagedFramesInBlocksOfTheirOwnLengthStayInside) {
    // Random bodies claim more bits than the frame holds; the decoder reads
    // zeros past the block and still reports the frame.
    auto region = SilentStream(0xFD, 0x80, 0x00, 2, 417);  // 44.1 kHz, 128 kbit/s stereo
    PCMWAVEFORMAT f = Untouched();
    std::vector<uint8_t> pcm(PREPSYNCSOUND(region.data(), static_cast<uint32_t>(region.size()), &f, 0, 0, 0));
    std::mt19937 random(11);
    for (int trial = 0; trial < 40; ++trial) {
        const uint8_t pad = static_cast<uint8_t>(random() & 1);
        const size_t length = 417 + pad;
        std::unique_ptr<uint8_t[]> block(new uint8_t[length]);
        for (size_t i = 4; i < length; ++i) block[i] = static_cast<uint8_t>(random());
        block[0] = 0xFF;
        block[1] = 0xFD;
        block[2] = static_cast<uint8_t>(0x80 | pad << 1);
        block[3] = 0x00;
        EXPECT_EQ(DECODEANAUDIOFRAME(block.get(), pcm.data()), length);
    }
    // Headers that give no Layer II length have only their four bytes read.
    const uint8_t headers[][4] = {{0xFF, 0xFF, 0x80, 0x00}, {0xFF, 0xFD, 0xF0, 0x00}, {0xFF, 0xFD, 0x8C, 0x00}};
    for (const auto& h : headers) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[4]);
        std::memcpy(block.get(), h, 4);
        DECODEANAUDIOFRAME(block.get(), pcm.data());
    }
    std::unique_ptr<uint8_t[]> one(new uint8_t[1]{0x00});
    EXPECT_EQ(DECODEANAUDIOFRAME(one.get(), pcm.data()), 0);
}

// The library-wide road keeps all its state in the decoder it is handed: two
// of them, each set up on its own stream and stepped in turn, decode as the
// exports' one does each stream alone.
TEST_F(HostDecoding, TwoLibraryDecodersSteppedInTurnDecodeAsEachAlone) {
    const char* names[2] = {"mpeg1_48k_joint_160_crc.mp2", "mpeg2_22k_stereo_64_padded.mp2"};
    struct Road {
        test::Bytes stream, pcm;
        std::unique_ptr<LibraryDecoder> decoder = std::make_unique<LibraryDecoder>();
        size_t at = 0;
        uint16_t frameBytes = 0;
        bool done = false;
    } roads[2];
    for (int i = 0; i < 2; ++i) {
        Road& r = roads[i];
        r.stream = test::ReadTestStream(names[i]);
        PCMWAVEFORMAT f{};
        r.frameBytes =
            PrepareHostDecoding(*r.decoder, r.stream.data(), static_cast<uint32_t>(r.stream.size()), &f, 0, 3, 0);
        ASSERT_EQ(f.wFormatTag, 1) << names[i];
    }
    while (!roads[0].done || !roads[1].done) {
        for (Road& r : roads) {
            if (r.done) continue;
            std::vector<uint8_t> frame(r.frameBytes);
            const uint16_t used =
                r.at + 4 <= r.stream.size() ? DecodeHostFrame(*r.decoder, r.stream.data() + r.at, frame.data()) : 0;
            r.done = used == 0 || r.at + used > r.stream.size();
            if (r.done) continue;
            r.pcm.insert(r.pcm.end(), frame.begin(), frame.end());
            r.at += used;
        }
    }
    for (int i = 0; i < 2; ++i) {
        const test::HostDecode alone = test::DecodeFrameByFrame(roads[i].stream, 0, 3, 0);
        ASSERT_GT(alone.frames, 10u) << names[i];
        EXPECT_TRUE(roads[i].pcm == alone.pcm) << names[i];
    }
    EXPECT_EQ(library.decoder.busy, 0) << "the exports' decoder is not the tests' two";
}

}  // namespace
}  // namespace quarvel
