// SPDX-License-Identifier: BSD-2-Clause
// Layer I through the engine and the handle: the requantisation against the
// standard's rule in every mode and sample width, the settings' precisions
// refused, and damaged or changing streams from the frame builder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "support/frame_builder.h"
#include "support/handle_decode.h"

namespace quarvel {
namespace {

using test::Bytes;
using test::Layer1Frame;

// Every sample width (2 to 15 bits) somewhere, some subbands without
// allocation, scale-factor index 0 (a factor of 2) among them, and codes
// from 0 to the largest, 2^b - 2.
Layer1Frame Varied(int mode, int modeExtension) {
    Layer1Frame f;
    f.header.mode = mode;
    f.header.modeExtension = modeExtension;
    f.header.bitrateIndex = 14;
    for (int sb = 0; sb < 32; ++sb) {
        for (int ch = 0; ch < 2; ++ch) {
            const int allocation = sb % 7 == 6 ? 0 : 1 + (sb + 3 * ch) % 14;
            f.allocation[sb][ch] = static_cast<uint8_t>(allocation);
            f.scalefactor[sb][ch] = static_cast<uint8_t>((sb * 5 + ch * 17) % 63);
            const uint32_t largest = (1u << (allocation + 1)) - 2;
            for (int b = 0; b < 12; ++b)
                f.sample[b][sb][ch] = static_cast<uint16_t>(
                    b == 0    ? 0
                    : b == 11 ? largest
                              : (2654435761u * static_cast<uint32_t>(b * 64 + 2 * sb + ch)) % (largest + 1));
        }
    }
    return f;
}

std::unique_ptr<EngineState> Configured(const test::HeaderValues& header, int rate) {
    auto engine = std::make_unique<EngineState>();
    BuildSynthesisTables();
    const uint16_t ok =
        EngineConfigure(*engine, test::ToFrameFields(header), static_cast<int16_t>(test::Layer1FrameLength(header)),
                        static_cast<uint8_t>(rate), kReferencePrecision, 0);
    EXPECT_EQ(ok, 1);
    return engine;
}

TEST(Layer1Requantisation, FollowsTheStandardsRuleInEveryMode) {
    struct Case {
        const char* what;
        int mode, modeExtension;
        int streamMode;  // the mode of the header the engine is configured with
        int rate;
    };
    for (const Case c :
         {Case{"stereo", 0, 0, 0, 0}, Case{"joint stereo, bound 4", 1, 0, 1, 0},
          Case{"joint stereo, bound 16", 1, 3, 1, 0}, Case{"dual channel", 2, 0, 2, 0},
          Case{"single channel", 3, 0, 3, 0}, Case{"single channel frame, two-channel stream", 3, 0, 0, 0},
          Case{"stereo at half rate", 0, 0, 0, 1}}) {
        SCOPED_TRACE(c.what);
        const Layer1Frame f = Varied(c.mode, c.modeExtension);
        test::HeaderValues streamHeader = f.header;
        streamHeader.mode = c.streamMode;
        auto engine = Configured(streamHeader, c.rate);
        const std::vector<uint8_t> bytes = test::BuildLayer1Frame(f);
        ASSERT_NE(EngineUnpackFrame(*engine, FrameInput{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, false}),
                  0u);
        const auto want = test::ExpectedLayer1Subbands(f);
        const bool spread = c.mode == 3 && c.streamMode != 3;
        const int top = c.rate == 0 ? 32 : (32 >> c.rate) - 1;  // a reduced rate's top subband stays zero
        for (int b = 0; b < 12; ++b) {
            for (int i = 0; i < 64; ++i) {
                const int sb = c.mode == 3 && !spread ? i : i / 2;
                double expected = spread ? want[b][i / 2] : want[b][i];
                if (c.mode == 3 && !spread && i >= 32) expected = 0;
                if (sb >= top) expected = 0;
                const float got = engine->referenceSamples.block[b][i];
                // Two roundings to single precision: the multiplier and the product.
                ASSERT_NEAR(got, expected, 2.5e-7 * std::fabs(expected) + 1e-9) << "block " << b << " value " << i;
            }
        }
    }
}

TEST(Layer1Requantisation, TheForbiddenAllocationRefusesTheFrame) {
    Layer1Frame f = Varied(0, 0);
    f.allocation[9][1] = 15;
    auto engine = Configured(f.header, 0);
    const std::vector<uint8_t> bytes = test::BuildLayer1Frame(f);
    EXPECT_EQ(EngineUnpackFrame(*engine, FrameInput{bytes.data(), static_cast<uint32_t>(bytes.size()), 0, false}), 0u);
}

// A stream of 44.1 kHz stereo frames at 384 kbit/s (416 bytes) whose
// samples change from frame to frame.
Layer1Frame Quiet(int n, int mode = 0) {
    Layer1Frame f;
    f.header.bitrateIndex = 12;
    f.header.mode = mode;
    for (int sb = 0; sb < 8; ++sb)
        for (int ch = 0; ch < 2; ++ch) {
            f.allocation[sb][ch] = 4;
            f.scalefactor[sb][ch] = static_cast<uint8_t>(10 + sb);
            for (int b = 0; b < 12; ++b)
                f.sample[b][sb][ch] = static_cast<uint16_t>((n * 7 + b * 3 + sb + 5 * ch) % 31);
        }
    return f;
}

Bytes Stream(int frames, int protection = 1) {
    Bytes s;
    for (int n = 0; n < frames; ++n) {
        Layer1Frame f = Quiet(n);
        f.header.protection = protection;
        const auto bytes = test::BuildLayer1Frame(f);
        s.insert(s.end(), bytes.begin(), bytes.end());
    }
    return s;
}

constexpr size_t kStereoFrameBytes = 384 * 2 * 2;

TEST(Layer1Handle, DecodesAtTheReferencePrecisionOnlyAndAlikeInAnyPieces) {
    const Bytes stream = Stream(10);
    for (int precision = QUARVEL_PRECISION_INTEGER; precision <= QUARVEL_PRECISION_REFERENCE; ++precision) {
        SCOPED_TRACE(precision);
        const test::HandleRun run = test::DecodeWithHandle(stream, test::Options(0, precision, 0));
        if (precision != QUARVEL_PRECISION_REFERENCE) {
            EXPECT_EQ(run.status, QUARVEL_ERROR_UNSUPPORTED);
            EXPECT_EQ(run.errorText, "MPEG Layer I audio is decoded at the Reference precision only");
            EXPECT_TRUE(run.pcm.empty());
            continue;
        }
        ASSERT_EQ(run.status, QUARVEL_END) << run.errorText;
        EXPECT_EQ(run.info.layer, 1);
        EXPECT_EQ(run.info.frame_bytes, kStereoFrameBytes);
        EXPECT_EQ(run.info.frame_length, 416u);
        ASSERT_EQ(run.pcm.size(), 10 * kStereoFrameBytes);
        EXPECT_EQ(run.counters.frames_decoded, 10u);
        EXPECT_NE(run.pcm, Bytes(run.pcm.size(), 0));
        const test::HandleRun pieces =
            test::DecodeWithHandle(stream, test::Options(0, precision, 0), test::Pieces{5, 7, 301});
        EXPECT_EQ(pieces.pcm, run.pcm);
    }
}

// Damage and changes of layer or mode keep the timeline: every slot gives a
// Layer I frame's PCM, decoded or concealed, and the clean frames decode
// as they do in the clean stream.
TEST(Layer1Handle, DamagedAndChangingStreamsKeepTheTimeline) {
    const Bytes clean = Stream(12, 0);
    const test::HandleRun reference = test::DecodeWithHandle(clean, test::Options(0, QUARVEL_PRECISION_REFERENCE, 0));
    ASSERT_EQ(reference.pcm.size(), 12 * kStereoFrameBytes);
    const size_t frameBytes = clean.size() / 12;
    auto frameAt = [&](int n) { return clean.begin() + static_cast<std::ptrdiff_t>(n * frameBytes); };

    struct Case {
        const char* what;
        Bytes stream;
        uint64_t decoded, concealed, crcErrors;
    };
    Bytes badCrc = clean;
    badCrc[5 * frameBytes + 20] ^= 0x10;  // inside the allocation the CRC covers
    Bytes forbidden = clean;
    {
        Layer1Frame f = Quiet(5);
        f.header.protection = 0;
        f.allocation[20][0] = 15;
        const auto bytes = test::BuildLayer1Frame(f);
        std::copy(bytes.begin(), bytes.end(), forbidden.begin() + static_cast<std::ptrdiff_t>(5 * frameBytes));
    }
    // Three Layer II frames (44.1 kHz, 128 kbit/s) in place of frames 4-6:
    // another stream in the gap, three slots by the mean frame length.
    Bytes layer2(frameAt(0), frameAt(4));
    {
        test::Layer2Frame f;
        f.header.bitrateIndex = 8;
        test::SetEntry(f, 0, 0, 3, 20, 2);
        const Bytes other = test::BuildStream(f, 4);
        layer2.insert(layer2.end(), other.begin(), other.begin() + static_cast<std::ptrdiff_t>(3 * 416));
        layer2.insert(layer2.end(), frameAt(7), clean.end());
    }
    Bytes cut(clean.begin(), clean.end() - static_cast<std::ptrdiff_t>(frameBytes / 2));
    const Case cases[] = {
        {"a CRC that fails", badCrc, 11, 1, 1},
        {"the forbidden allocation code", forbidden, 11, 1, 0},
        {"Layer II frames in place of three", layer2, 9, 3, 0},
        {"the last frame cut short", cut, 11, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::HandleRun run = test::DecodeWithHandle(c.stream, test::Options(0, QUARVEL_PRECISION_REFERENCE, 0));
        ASSERT_EQ(run.status, QUARVEL_END) << run.errorText;
        EXPECT_EQ(run.counters.frames_decoded, c.decoded);
        EXPECT_EQ(run.counters.frames_concealed, c.concealed);
        EXPECT_EQ(run.counters.crc_errors, c.crcErrors);
        ASSERT_EQ(run.pcm.size(), (c.decoded + c.concealed) * kStereoFrameBytes);
        // The first four frames are undamaged everywhere.
        EXPECT_TRUE(std::equal(run.pcm.begin(), run.pcm.begin() + 4 * kStereoFrameBytes, reference.pcm.begin()));
    }
}

TEST(Layer1Handle, ASingleChannelFrameFeedsBothChannels) {
    Bytes s;
    for (int n = 0; n < 6; ++n) {
        const auto bytes = test::BuildLayer1Frame(Quiet(n, n == 3 || n == 4 ? 3 : 0));
        s.insert(s.end(), bytes.begin(), bytes.end());
    }
    const test::HandleRun run = test::DecodeWithHandle(s, test::Options(0, QUARVEL_PRECISION_REFERENCE, 0));
    ASSERT_EQ(run.status, QUARVEL_END) << run.errorText;
    ASSERT_EQ(run.pcm.size(), 6 * kStereoFrameBytes);
    EXPECT_EQ(run.counters.frames_decoded, 6u);
    // Frames 3 and 4 give both channels alike once the filterbank's window
    // (512 samples) has passed out of the stereo frames before them.
    const auto* pcm = reinterpret_cast<const int16_t*>(run.pcm.data());
    int differing = 0, loud = 0;
    for (size_t i = 3 * 384 + 512; i < 5 * 384; ++i) {
        differing += pcm[2 * i] != pcm[2 * i + 1];
        loud += std::abs(pcm[2 * i]) > 8;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(loud, 0);
}

}  // namespace
}  // namespace quarvel
