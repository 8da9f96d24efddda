// SPDX-License-Identifier: BSD-2-Clause
// The bit reader and the memory it may touch: linear buffers are never left,
// the bitstream block wraps.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/bit_reader.h"
#include "support/engine_harness.h"

namespace quarvel {
namespace {

using test::EngineHarness;
using test::Layer2Frame;

TEST(BitReader, ReadsAndSkipsGiveTheStreamsBitsInOrder) {
    // Random reads of 1-32 bits and skips, from every start within two words,
    // against the bits picked one by one.
    std::vector<uint8_t> bytes(4096);
    uint32_t x = 7;
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 23);
    auto bitAt = [&](uint32_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1u; };
    for (uint32_t q = 0; q < 8; ++q) {
        BitReader r;
        r.Start(bytes.data(), q);
        uint32_t at = 8 * q;
        while (at < 8 * 4000) {
            x = x * 1103515245u + 12345u;
            const uint32_t k = 1 + (x >> 16) % 32;
            if ((x >> 12) % 5 == 0) {
                const uint32_t m = (x >> 4) % 200;
                r.Skip(m);
                at += m;
                continue;
            }
            uint32_t want = 0;
            for (uint32_t i = 0; i < k; ++i) want = want << 1 | bitAt(at + i);
            ASSERT_EQ(r.Read(k), want) << "start " << q << ", bit " << at << ", " << k << " bits";
            at += k;
        }
    }
}

// Table 1, two channels, no joint stereo, CRC, every allocation at 65535
// levels: the most a frame can make the reader consume (35,996 bits).
Layer2Frame LargestFrame() {
    Layer2Frame f;
    f.header.bitrateIndex = 14;  // 384 kbit/s, 44.1 kHz: table 1
    f.header.protection = 0;
    uint16_t code = 1;
    for (int sb = 0; sb < 30; ++sb) {
        for (int ch = 0; ch < 2; ++ch) {
            test::SetEntry(f, sb, ch, test::AllocationCodeFor(1, sb, 65535), 3 + (sb + ch) % 40, 0);
            f.scfsi[sb][ch] = 0;
            for (int g = 0; g < 12; ++g)
                for (int k = 0; k < 3; ++k) f.sample[g][sb][ch][k] = code = static_cast<uint16_t>(code * 75 + 74);
        }
    }
    return f;
}

TEST(EngineReader, TheLargestFrameStaysInsideItsWindow) {
    const Layer2Frame f = LargestFrame();
    ASSERT_EQ(test::FrameBits(f), 35996u);
    const std::vector<uint8_t> bytes = test::BuildFrame(f);
    EngineHarness h;
    ASSERT_EQ(h.Configure(f), 1);
    const SubbandSampleBuffer want = test::ExpectedSubbands(f, 0);
    // Exactly the window, then one byte short of it, at every alignment of
    // the frame: heap blocks of the exact size, so a sanitizer sees any overrun.
    for (uint32_t lead = 0; lead < 4; ++lead) {
        for (uint32_t window : {kFrameReadWindow, kFrameReadWindow - 1, 4503u}) {
            SCOPED_TRACE(testing::Message() << "lead " << lead << ", window " << window);
            std::unique_ptr<uint8_t[]> memory(new uint8_t[lead + window]);
            std::fill(memory.get(), memory.get() + lead + window, 0);
            std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), window), memory.get() + lead);
            std::memset(&h.engine->samples, 0, sizeof h.engine->samples);
            EXPECT_NE(EngineUnpackFrame(*h.engine, FrameInput{memory.get(), lead + window, lead, false}), 0u);
            EXPECT_EQ(test::FirstDifference(h.Samples(), want), "");
        }
    }
}

TEST(EngineReader, AShortBufferReadsAsZerosPastItsEnd) {
    const Layer2Frame f = LargestFrame();
    const std::vector<uint8_t> bytes = test::BuildFrame(f);
    EngineHarness h, reference;
    ASSERT_EQ(h.Configure(f, 1), 1);
    ASSERT_EQ(reference.Configure(f, 1), 1);
    for (uint32_t cut : {6u, 7u, 40u, 417u, 1001u, 4499u}) {
        for (uint32_t lead : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << "cut " << cut << ", lead " << lead);
            std::unique_ptr<uint8_t[]> memory(new uint8_t[lead + cut]);
            std::fill(memory.get(), memory.get() + lead, 0xFF);
            std::copy(bytes.begin(), bytes.begin() + cut, memory.get() + lead);
            std::vector<uint8_t> padded(bytes.begin(), bytes.begin() + cut);
            padded.resize(8192, 0);
            ASSERT_NE(reference.Unpack(padded), 0u);
            EXPECT_NE(EngineUnpackFrame(*h.engine, FrameInput{memory.get(), lead + cut, lead, false}), 0u);
            EXPECT_TRUE(test::SameSamples(h.Samples(), reference.Samples()))
                << test::FirstDifference(h.Samples(), reference.Samples());
        }
    }
    // Every frame is read on its own header's terms: without its four header
    // bytes there is no frame.
    for (uint32_t cut : {0u, 1u, 2u, 3u, 4u}) {
        std::unique_ptr<uint8_t[]> memory(new uint8_t[cut + 1]);
        std::copy(bytes.begin(), bytes.begin() + cut, memory.get());
        EXPECT_EQ(EngineUnpackFrame(*h.engine, FrameInput{memory.get(), cut, 0, false}) != 0, cut == 4) << cut;
    }
    EXPECT_EQ(EngineUnpackFrame(*h.engine, FrameInput{bytes.data(), 100, 100, false}), 0u);
    EXPECT_EQ(EngineUnpackFrame(*h.engine, FrameInput{nullptr, 100, 0, false}), 0u);
}

TEST(EngineReader, AFrameAtTheEndOfTheBlockContinuesAtItsStart) {
    Layer2Frame f;
    for (int sb = 0; sb < 10; ++sb)
        for (int ch = 0; ch < 2; ++ch) test::SetEntry(f, sb, ch, 1 + (sb + ch) % 3, 5 + sb, (sb * 7 + ch) % 3);
    const std::vector<uint8_t> bytes = test::BuildFrame(f);
    ASSERT_EQ(bytes.size(), 417u);  // the bits fit the frame
    EngineHarness h;
    ASSERT_EQ(h.Configure(f), 1);
    const SubbandSampleBuffer want = test::ExpectedSubbands(f, 0);
    std::vector<uint8_t> block(65536, 0);
    for (uint32_t before : {100u, 3u, 2u, 1u}) {
        SCOPED_TRACE(before);
        const uint32_t start = 65536 - before;
        for (uint32_t i = 0; i < bytes.size(); ++i) block[(start + i) % 65536] = bytes[i];
        std::memset(&h.engine->samples, 0, sizeof h.engine->samples);
        EXPECT_EQ(EngineUnpackFrame(*h.engine, FrameInput{block.data(), 65536, start, true}) & 0xFFFF, 417u);
        EXPECT_EQ(test::FirstDifference(h.Samples(), want), "");
    }
}

// Damaged frames: random bytes behind a sync word, whatever the configured
// stream, in exact-size memory and across the end of the block. Each decodes
// to the documented result, and to the same samples whatever the engine
// decoded before (nothing stale is read).
TEST(EngineReader, DamagedFramesDecodeSafelyAndAlike) {
    uint32_t x = 99;
    auto next = [&](uint32_t below) { return ((x = x * 1103515245u + 12345u) >> 8) % below; };
    const int modes[4] = {0, 1, 2, 3};
    std::vector<uint8_t> block(65536);
    for (int round = 0; round < 120; ++round) {
        Layer2Frame config;
        config.header.id = static_cast<int>(next(2));
        config.header.mode = modes[next(4)];
        config.header.bitrateIndex = static_cast<int>(1 + next(14));
        config.header.samplingFrequency = static_cast<int>(next(3));
        const int rate = static_cast<int>(next(3));
        EngineHarness fresh, used;
        if (fresh.Configure(config, rate) == 0) continue;
        ASSERT_EQ(used.Configure(config, rate), 1);

        std::vector<uint8_t> bytes(1 + next(5000));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(next(256));
        bytes[0] = 0xFF;
        if (bytes.size() > 1) bytes[1] |= 0xF0;
        std::vector<uint8_t> other(5000);
        for (uint8_t& b : other) b = static_cast<uint8_t>(next(256) | 0x11);
        other[0] = 0xFF, other[1] = 0xF4 | (other[1] & 3);
        used.Unpack(other);

        SCOPED_TRACE(testing::Message() << "round " << round << ", " << bytes.size() << " bytes");
        const uint32_t result = fresh.Unpack(bytes);
        if (bytes.size() < 2) {
            EXPECT_EQ(result, 0u);
            continue;
        }
        // A frame joins the stream when its version, layer and sampling
        // frequency are the stream's and its own header gives a Layer II
        // table and length; it then occupies its own length.
        uint32_t want = 0;
        if (bytes.size() >= 4) {
            test::HeaderValues own = config.header;
            own.id = (bytes[1] >> 3) & 1, own.layer = (bytes[1] >> 1) & 3;
            own.bitrateIndex = bytes[2] >> 4, own.samplingFrequency = (bytes[2] >> 2) & 3;
            own.mode = bytes[3] >> 6;
            const bool joins = own.id == config.header.id && own.layer == 2 &&
                               own.samplingFrequency == config.header.samplingFrequency &&
                               test::AllocationTableFor(own) >= 0 && test::FrameLength(own) > 0;
            if (joins)
                want = uint32_t{EngineFrameOutputBytes(*fresh.engine)} << 16 |
                       static_cast<uint32_t>(test::FrameLength(own) + ((bytes[2] >> 1) & 1));
        }
        EXPECT_EQ(result, want);
        EXPECT_EQ(used.Unpack(bytes), result);
        if (result == 0) continue;  // nothing decoded: each engine keeps what it held
        EXPECT_TRUE(test::SameSamples(fresh.Samples(), used.Samples()));
        if (config.header.mode == 3 && result != 0 && bytes[3] >> 6 == 3) {
            // one channel: the second half of every block stays zero
            for (int b = 0; b < 36; ++b)
                for (int i = 32; i < 64; ++i) ASSERT_EQ(fresh.Samples().block[b][i], 0) << b << " " << i;
        }

        const uint32_t start = 65536 - static_cast<uint32_t>(next(static_cast<uint32_t>(bytes.size())));
        std::fill(block.begin(), block.end(), 0);
        for (uint32_t i = 0; i < bytes.size(); ++i) block[(start + i) % 65536] = bytes[i];
        EXPECT_EQ(EngineUnpackFrame(*used.engine, FrameInput{block.data(), 65536, start, true}), result);
        EXPECT_TRUE(test::SameSamples(fresh.Samples(), used.Samples()));
    }
}

}  // namespace
}  // namespace quarvel
