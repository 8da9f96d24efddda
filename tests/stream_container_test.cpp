// SPDX-License-Identifier: BSD-2-Clause
// Where a file's stream lies among tags and wrappers, and what a file that
// is not Layer II is; and that a conversion decodes the wrapped stream as it
// decodes the stream alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stream/container.h"
#include "support/frame_builder.h"
#include "support/handle_decode.h"
#include "support/stream_files.h"

namespace quarvel {
namespace {

using test::Bytes;

// Twelve identical frames with one filled entry, in subband 0 of channel 0. The tests below rely
// on the count of 12.
Bytes Stream() {
    test::Layer2Frame f;
    test::SetEntry(f, 0, 0, 3, 9, 2);
    return test::BuildStream(f, 12);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Lowest byte first, as RIFF and APE fields are stored: Le(44100, 4) gives 44 AC 00 00. n may be
// at most 4, since a shift of 32 or more on a uint32_t is undefined.
Bytes Le(uint32_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

// An ID3v2 tag whose body is `body` bytes (a picture, say); with a footer
// when `footer`.
Bytes Id3v2(uint32_t body, bool footer) {
    Bytes t = Text("ID3");
    t.push_back(4);
    t.push_back(0);
    t.push_back(footer ? 0x10 : 0);
    // The size is spread over four bytes of seven bits, so no size byte has its top bit set:
    // 100000 becomes 0, 6, 13, 32. It counts the body alone, not the 10-byte header or the footer.
    for (int shift : {21, 14, 7, 0}) t.push_back(static_cast<uint8_t>((body >> shift) & 0x7F));
    t.resize(t.size() + body, 0xFF);  // a body full of sync-like bytes must not be taken for frames
    // The footer adds ten bytes that the size leaves out, which the reader has to infer from flag
    // 0x10. With a 300-byte body the tag is 10 + 300 + 10 = 320 bytes, and 700 zeros then put the
    // stream at 1020.
    if (footer) t.insert(t.end(), {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 0});
    return t;
}

// Header and footer are 32 bytes each, but the size field counts only the items and the footer.
// Ape(50) is thus 114 bytes long and states 82. Bit 31 of the flags says that the tag has a
// header, and bit 29 marks the block that is the header, so a reader coming from the end of the
// file must add 32 bytes when bit 31 is set.
Bytes Ape(uint32_t items) {
    auto block = [&](uint32_t flags) {
        return Cat({Text("APETAGEX"), Le(2000, 4), Le(items + 32, 4), Le(1, 4), Le(flags, 4), Bytes(8, 0)});
    };
    return Cat({block(0xA0000000u), Bytes(items, 'a'), block(0x80000000u)});
}

// Without bext the data starts at 12 + 8 + 16 + 8 = 44. The bext chunk adds 8 bytes of chunk
// header, 3 of content and 1 of padding, which moves it to 56. The LIST chunk behind the data
// makes the stream's end differ from the file's end, so a reader has to honour the data chunk's
// size.
Bytes Riff(uint16_t formatTag, const Bytes& data, bool bext) {
    Bytes fmt = Cat({Le(formatTag, 2), Le(2, 2), Le(44100, 4), Le(16000, 4), Le(1, 2), Le(0, 2)});
    Bytes chunks = Cat({Text("WAVE"), Text("fmt "), Le(static_cast<uint32_t>(fmt.size()), 4), fmt});
    if (bext) chunks = Cat({chunks, Text("bext"), Le(3, 4), Bytes(4, 0)});  // odd size: padded
    chunks = Cat(
        {chunks, Text("data"), Le(static_cast<uint32_t>(data.size()), 4), data, Text("LIST"), Le(4, 4), Text("INFO")});
    return Cat({Text("RIFF"), Le(static_cast<uint32_t>(chunks.size()), 4), chunks});
}

TEST(StreamContainer, FindsTheStreamAmongTagsAndWrappers) {
    const Bytes s = Stream();
    // An ID3v1 tag has a fixed length of 128 bytes and sits at the very end of the file, so an APE
    // tag can only come before it.
    const Bytes id3v1 = Cat({Text("TAG"), Bytes(125, ' ')});
    struct Case {
        const char* what;
        Bytes file;
        uint64_t start, end;
        uint8_t kind, wrapper;
    };
    const Bytes picture = Id3v2(100000, false);
    const Case cases[] = {
        {"the stream alone", s, 0, s.size(), kKindLayer2, kWrapperNone},
        {"an ID3v2 tag with a picture", Cat({picture, s}), picture.size(), picture.size() + s.size(), kKindLayer2,
         kWrapperNone},
        {"an ID3v2 tag with a footer, then zero padding", Cat({Id3v2(300, true), Bytes(700, 0), s}), 1020,
         1020 + s.size(), kKindLayer2, kWrapperNone},
        {"an ID3v1 tag", Cat({s, id3v1}), 0, s.size(), kKindLayer2, kWrapperNone},
        {"an APEv2 tag, then an ID3v1 tag", Cat({s, Ape(50), id3v1}), 0, s.size(), kKindLayer2, kWrapperNone},
        {"RIFF/WAVE with format tag 0x0050", Riff(0x50, s, false), 44, 44 + s.size(), kKindLayer2, kWrapperRiff},
        {"BWF with format tag 0x0055", Riff(0x55, s, true), 56, 56 + s.size(), kKindLayer2, kWrapperBwf},
        {"RIFF/WAVE of PCM", Riff(1, Bytes(4000, 0), false), 44, 4044, kKindOtherWave, kWrapperRiff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StreamExtent e = FindStreamExtentIn(c.file.data(), c.file.size());
        EXPECT_EQ(e.start, c.start);
        EXPECT_EQ(e.end, c.end);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.wrapper, c.wrapper);
        // The PCM case has no Layer II frames to convert, so it ends with the extent checks.
        if (c.kind != kKindLayer2) continue;
        // The conversion decodes exactly the stream's frames.
        const test::Conversion got = test::ConvertBytes(c.file, 0, 0, 0);
        DecodeCounts counts{};
        // Read before the stream alone is converted for comparison below, because the call takes
        // no argument that names a conversion.
        DECODECOUNTS(&counts);
        EXPECT_EQ(got.result, 1);
        EXPECT_EQ(counts.framesDecoded, 12u);
        EXPECT_EQ(counts.bytesSkipped, 0u) << "tags and padding are no damage";
        EXPECT_TRUE(got.wav == test::ConvertBytes(s, 0, 0, 0).wav);
    }
}

// A chunk before the data that claims to run past the RIFF chunk lies about its
// size: stepping over it would skip the audio. It is passed over instead,
// its bytes as damage, and every frame behind it decoded, on the roads that
// know the file's length and on the one fed in pieces.
TEST(StreamContainer, AChunkThatLiesAboutItsSizeIsPassedOverNotFollowed) {
    const Bytes s = Stream();
    Bytes fmt = Cat({Le(0x50, 2), Le(2, 2), Le(44100, 4), Le(16000, 4), Le(1, 2), Le(0, 2)});
    Bytes chunks = Cat({Text("WAVE"), Text("fmt "), Le(16, 4), fmt, Text("bext"), Le(0x7FFFFFF0u, 4), Bytes(40, 'b'),
                        Text("data"), Le(static_cast<uint32_t>(s.size()), 4), s});
    const Bytes file = Cat({Text("RIFF"), Le(static_cast<uint32_t>(chunks.size()), 4), chunks});
    const StreamExtent e = FindStreamExtentIn(file.data(), file.size());
    EXPECT_EQ(e.start, 44u) << "right after the lying chunk's header";
    EXPECT_EQ(e.end, file.size());
    EXPECT_EQ(e.kind, kKindLayer2);
    EXPECT_EQ(e.wrapper, kWrapperBwf);
    const test::Conversion got = test::ConvertBytes(file, 0, 0, 0);
    DecodeCounts counts{};
    DECODECOUNTS(&counts);
    EXPECT_EQ(got.result, 1);
    EXPECT_EQ(counts.framesDecoded, 12u);
    EXPECT_EQ(counts.bytesSkipped, 48u) << "the chunk's bytes and the data chunk's header";
    quarvel_options o;
    quarvel_options_init(&o);
    o.precision = QUARVEL_PRECISION_INTEGER;
    for (const test::Pieces& pieces : {test::Pieces{}, test::Pieces{7, 13, 4000}}) {
        const test::HandleRun fed = test::DecodeWithHandle(file, o, pieces);
        EXPECT_EQ(fed.counters.frames_decoded, 12u);
        EXPECT_EQ(fed.counters.bytes_skipped, 48u);
    }
}

// A free-format frame's length is measured from the frames after it: within
// the "data" chunk, never into the chunk that follows it. Set-up once measured
// into it and refused the stream, or decoded a frame where there were three.
TEST(StreamContainer, AWrappedFreeFormatStreamIsMeasuredInsideItsChunk) {
    const Bytes free = test::ReadTestStream("mpeg1_48k_free_200.mp2");
    for (size_t frames : {2u, 3u}) {
        SCOPED_TRACE(frames);
        // 200 kbit/s at 48 kHz makes frames of 144 x 200000 / 48000 = 600 bytes. Two frames are
        // the fewest that leave a following header to measure from, and the last frame always has
        // the LIST chunk right behind it.
        const Bytes alone(free.begin(), free.begin() + static_cast<ptrdiff_t>(600 * frames));
        const test::Conversion want = test::ConvertBytes(alone, 0, 0, 0);
        // The bare stream is the reference, so it has to convert before a match with it means
        // anything.
        ASSERT_EQ(want.result, 1);
        const Bytes file = Riff(0x50, alone, false);
        const test::Conversion got = test::ConvertBytes(file, 0, 0, 0);
        EXPECT_EQ(got.result, 1);
        EXPECT_TRUE(got.wav == want.wav);
        for (const test::Pieces& p : {test::Pieces{}, test::Pieces{5, 97, 3000}}) {
            const test::HandleRun run = test::DecodeWithHandle(file, test::Options(0, 0, 0), p);
            EXPECT_EQ(run.status, QUARVEL_END) << run.errorText;
            EXPECT_EQ(run.counters.frames_decoded, frames);
            // The handle gives PCM without a WAV header, so the first 44 bytes of the reference
            // are left out. The size test comes first because it keeps the iterators in range and
            // rules out a match between two empty results.
            EXPECT_TRUE(want.wav.size() > 44 && run.pcm == Bytes(want.wav.begin() + 44, want.wav.end()));
        }
    }
}

TEST(StreamContainer, NamesWhatIsNotLayer2) {
    auto frames = [](uint8_t b1, uint8_t b2, size_t length, int n) {
        Bytes s;
        for (int i = 0; i < n; ++i) {
            Bytes f(length, 0);
            f[0] = 0xFF, f[1] = b1, f[2] = b2;
            s.insert(s.end(), f.begin(), f.end());
        }
        return s;
    };
    Bytes transport(188 * 4, 0);
    for (size_t i = 0; i < transport.size(); i += 188) transport[i] = 0x47;
    const Bytes program = Cat({Bytes{0, 0, 1, 0xBA}, Bytes(2000, 0)});
    struct Case {
        const char* what;
        Bytes file;
        const char* message;
    };
    const Case cases[] = {
        // 128 kbit/s at 44.1 kHz: Layer III frames of 417 bytes, Layer I of 4 x 34.
        {"Layer III", frames(0xFB, 0x90, 417, 6), "MPEG Layer III audio is not decoded"},
        {"Layer III behind an ID3v2 tag", Cat({Id3v2(500, false), frames(0xFB, 0x90, 417, 6)}),
         "MPEG Layer III audio is not decoded"},
        // The conversion runs the settings' precisions, which Layer I is not decoded at.
        {"Layer I", frames(0xFF, 0x40, 136, 6), "MPEG Layer I audio is decoded at the Reference precision only"},
        // MPEG-2.5 at 11.025 kHz, 64 kbit/s: 576 samples in 417 bytes.
        {"MPEG-2.5 Layer III", frames(0xE3, 0x80, 417, 6), "MPEG Layer III audio is not decoded"},
        {"a transport stream", transport, "MPEG transport stream: extract the audio first"},
        {"a program stream", program, "MPEG program stream: extract the audio first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(StreamKindProblem(FindStreamExtentIn(c.file.data(), c.file.size()).kind), c.message);
        const test::Conversion got = test::ConvertBytes(c.file, 0, 0, 0);
        EXPECT_EQ(got.result, 0);
        ASSERT_EQ(got.messages.size(), 1u);
        EXPECT_EQ(got.messages[0], std::string("Decoder initialization error. ") + c.message + ".");
    }
}

}  // namespace
}  // namespace quarvel
