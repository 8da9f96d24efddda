// SPDX-License-Identifier: BSD-2-Clause
// Damaged streams through the conversion: the bytes up to the next frame
// that the following frame's header confirms are skipped, each frame slot
// lost there becomes one frame of silence (from the gap and the mean frame
// length), and the counts say so. Trailing bytes end the stream quietly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/frame_builder.h"
#include "support/stream_files.h"

namespace quarvel {
namespace {

using test::Bytes;

// 40 frames of 44.1 kHz stereo at 128 kbit/s (417 or 418 bytes), each with
// its own non-silent content, so that a lost or repeated frame shows.
struct Clean {
    Bytes bytes;
    std::vector<size_t> offsets;  // of each frame, and the end
};

Clean MakeClean(int frames = 40) {
    Clean c;
    for (int i = 0; i < frames; ++i) {
        test::Layer2Frame f;
        f.header.padding = i % 3 == 1;
        test::SetEntry(f, 0, 0, 3, 8 + i % 5, static_cast<uint16_t>(i % 7));
        test::SetEntry(f, 2, 1, 2, 10, static_cast<uint16_t>((i + 3) % 5));
        const Bytes frame = test::BuildFrame(f);
        c.offsets.push_back(c.bytes.size());
        c.bytes.insert(c.bytes.end(), frame.begin(), frame.end());
    }
    c.offsets.push_back(c.bytes.size());
    return c;
}

struct Result {
    int16_t ok = 0;
    size_t pcmFrames = 0;
    DecodeCounts counts{};
};

Result Convert(const Bytes& input) {
    const test::Conversion c = test::ConvertBytes(input, 2, 3, 0);  // Quarter, Quick, Stereo: 1152 bytes a frame
    Result r;
    r.ok = c.result;
    r.pcmFrames = c.wav.size() >= 44 ? (c.wav.size() - 44) / 1152 : 0;
    DECODECOUNTS(&r.counts);
    return r;
}

TEST(StreamDamage, SkipsDamageAndKeepsTheTimeline) {
    const Clean clean = MakeClean();
    const size_t f20 = clean.offsets[20], f21 = clean.offsets[21], f22 = clean.offsets[22];
    struct Case {
        const char* what;
        std::function<Bytes(Bytes)> damage;
        uint64_t decoded, concealed, skipped;
    };
    const Case cases[] = {
        {"clean", [](Bytes b) { return b; }, 40, 0, 0},
        {"frame 20's sync byte flipped: one frame lost, one slot of silence",
         [&](Bytes b) {
             b[f20] = 0x00;
             return b;
         },
         39, 1, f21 - f20},
        {"frame 20's header names 48 kHz: not of the stream",
         [&](Bytes b) {
             b[f20 + 2] = static_cast<uint8_t>((b[f20 + 2] & 0xF3) | 0x04);
             return b;
         },
         39, 1, f21 - f20},
        {"frame 20 cut to 100 bytes: the rest of it is skipped",
         [&](Bytes b) {
             b.erase(b.begin() + static_cast<long>(f20 + 100), b.begin() + static_cast<long>(f21));
             return b;
         },
         39, 0, 100},
        {"frame 20 cut to 300 bytes: most of a frame lost, one slot",
         [&](Bytes b) {
             b.erase(b.begin() + static_cast<long>(f20 + 300), b.begin() + static_cast<long>(f21));
             return b;
         },
         39, 1, 300},
        {"150 bytes of junk before frame 21: frame 20 decodes, the junk is skipped",
         [&](Bytes b) {
             b.insert(b.begin() + static_cast<long>(f21), 150, 0x5A);
             return b;
         },
         40, 0, 150},
        {"two frames of zeros in place of frames 20 and 21",
         [&](Bytes b) {
             std::fill(b.begin() + static_cast<long>(f20), b.begin() + static_cast<long>(f22), 0);
             return b;
         },
         38, 2, f22 - f20},
        {"a capture that starts inside frame 0",
         [](Bytes b) {
             b.erase(b.begin(), b.begin() + 200);
             return b;
         },
         39, 0, clean.offsets[1] - 200},
        {"a last frame cut short ends the stream quietly",
         [&](Bytes b) {
             b.resize(clean.offsets[39] + 200);
             return b;
         },
         39, 0, 0},
        {"zeros after the last frame end it quietly",
         [](Bytes b) {
             b.insert(b.end(), 3000, 0);
             return b;
         },
         40, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = Convert(c.damage(clean.bytes));
        EXPECT_EQ(r.ok, 1);
        EXPECT_EQ(r.counts.framesDecoded, c.decoded);
        EXPECT_EQ(r.counts.framesConcealed, c.concealed);
        EXPECT_EQ(r.counts.bytesSkipped, c.skipped);
        EXPECT_EQ(r.pcmFrames, c.decoded + c.concealed) << "one frame of PCM per frame slot";
    }
}

// The frames after damage are the stream's own, in order: the PCM after a
// lost frame is that of the clean stream's later frames (the filterbank's
// memory of the lost frame aside, which fades within a frame).
TEST(StreamDamage, TheFramesAfterTheDamageAreTheCleanStreams) {
    const Clean clean = MakeClean();
    const Bytes want = test::ConvertBytes(clean.bytes, 0, 0, 0).wav;
    Bytes damaged = clean.bytes;
    damaged[clean.offsets[20]] = 0;
    const Bytes got = test::ConvertBytes(damaged, 0, 0, 0).wav;
    ASSERT_EQ(got.size(), want.size());
    const size_t frame = 4608;
    for (size_t i = 44; i < 44 + 20 * frame; ++i) ASSERT_EQ(got[i], want[i]) << "before the damage";
    for (size_t i = 44 + 20 * frame; i < 44 + 21 * frame; ++i) ASSERT_EQ(got[i], 0) << "the lost frame is silence";
    for (size_t i = 44 + 22 * frame; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "after the damage";
}

TEST(StreamDamage, AStreamWithoutAFrameStillFails) {
    for (const Bytes& input : {Bytes(5000, 0), Bytes(5000, 0xFF), Bytes{}}) {
        const test::Conversion c = test::ConvertBytes(input, 0, 0, 0);
        EXPECT_EQ(c.result, 0);
        ASSERT_EQ(c.messages.size(), 1u);
        EXPECT_EQ(c.messages[0], "Decoder initialization error.");
    }
}

}  // namespace
}  // namespace quarvel
