// SPDX-License-Identifier: BSD-2-Clause
// A decoder fed in pieces of any size: its PCM against DECODEFILETOFILE's on
// every committed stream and setting, whatever the feeds and reads; the
// real-world streams (damage, tags, wrappers, changes, loud material) with
// their counters; the sample formats; the inputs it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "quarvel/decoder.h"
#include "quarvel/quarvel.h"
#include "support/frame_builder.h"
#include "support/handle_decode.h"
#include "support/stream_files.h"

namespace quarvel {
namespace {

using test::Bytes;
using test::DecodeWithHandle;
using test::Options;
using test::Pieces;

const char* const kStreams[] = {
    "mpeg1_32k_dual_128.mp2",          "mpeg1_32k_mono_32.mp2",    "mpeg1_44k_stereo_128_padded.mp2",
    "mpeg1_44k_stereo_192_ffmpeg.mp2", "mpeg1_48k_free_200.mp2",   "mpeg1_48k_joint_160_crc.mp2",
    "mpeg1_48k_mono_48_crc.mp2",       "mpeg1_48k_stereo_384.mp2", "mpeg2_16k_mono_32.mp2",
    "mpeg2_22k_stereo_64_padded.mp2",  "mpeg2_24k_joint_64.mp2",
};

const char* const kRealWorld[] = {
    "clean_44k_stereo_128.mp2",  "vbr_twolame.mp2",       "splice_128_192.mp2",   "mode_stereo_then_mono.mp2",
    "mode_mono_then_stereo.mp2", "join_44k_then_22k.mp2", "damaged_flip.mp2",     "damaged_cut.mp2",
    "damaged_junk.mp2",          "damaged_zeros.mp2",     "damaged_midframe.mp2", "id3v2_picture.mp2",
    "id3v2_padding.mp2",         "id3v24_footer.mp2",     "id3v1_end.mp2",        "apev2_end.mp2",
    "apev2_id3v1_end.mp2",       "riff_ffmpeg.wav",       "bwf_bext.wav",         "loud_square_twolame.mp2",
    "loud_square_ffmpeg.mp2",    "loud_master.mp2",
};

// DECODEFILETOFILE's PCM (the WAV data) and the counts the conversion met.
struct Reference {
    Bytes pcm;
    DecodeCounts counts{};
};

Reference Convert(const Bytes& stream, int rate, int precision, int output) {
    test::Conversion c = test::ConvertBytes(stream, static_cast<int16_t>(rate), static_cast<int16_t>(precision),
                                            static_cast<int16_t>(output));
    EXPECT_EQ(c.result, 1);
    Reference r;
    if (c.wav.size() > 44) r.pcm.assign(c.wav.begin() + 44, c.wav.end());
    DECODECOUNTS(&r.counts);
    return r;
}

// The ways of feeding and reading each stream is put through.
const Pieces kPieces[] = {
    {0, 1, 1},          // all at once
    {7, 1, 1},          // a byte at a time, the smallest reads
    {11, 5000, 20000},  // random feeds and reads
    {13, 300, 700},     // feeds shorter than a frame, reads shorter than a frame's PCM
};

TEST(HandleChunking, EveryStreamAndSettingEqualsTheConversionWhateverThePieces) {
    for (const char* name : kStreams) {
        const Bytes stream = test::ReadTestStream(name);
        for (int rate = 0; rate < 3; ++rate)
            for (int precision = 0; precision < 4; ++precision)
                for (int output = 0; output < 4; ++output) {
                    const Reference want = Convert(stream, rate, precision, output);
                    for (const Pieces& p : kPieces) {
                        const test::HandleRun got = DecodeWithHandle(stream, Options(rate, precision, output), p);
                        ASSERT_EQ(got.status, QUARVEL_END) << name;
                        ASSERT_TRUE(got.pcm == want.pcm)
                            << name << " rate " << rate << " precision " << precision << " output " << output
                            << " seed " << p.seed << ": " << got.pcm.size() << " bytes, conversion " << want.pcm.size();
                    }
                }
    }
}

TEST(HandleChunking, RealWorldStreamsEqualTheConversionWithItsCounts) {
    for (const char* name : kRealWorld) {
        const Bytes stream = test::ReadRealWorld(name);
        for (int setting = 0; setting < 3; ++setting) {
            const int rate = setting, precision = 3 - setting, output = setting;
            const Reference want = Convert(stream, rate, precision, output);
            for (const Pieces& p : kPieces) {
                const test::HandleRun got = DecodeWithHandle(stream, Options(rate, precision, output), p);
                ASSERT_EQ(got.status, QUARVEL_END) << name;
                EXPECT_TRUE(got.pcm == want.pcm) << name << " setting " << setting << " seed " << p.seed << ": "
                                                 << got.pcm.size() << " bytes, conversion " << want.pcm.size();
                EXPECT_EQ(got.counters.frames_decoded, want.counts.framesDecoded) << name << " seed " << p.seed;
                EXPECT_EQ(got.counters.frames_concealed, want.counts.framesConcealed) << name << " seed " << p.seed;
                EXPECT_EQ(got.counters.bytes_skipped, want.counts.bytesSkipped) << name << " seed " << p.seed;
                EXPECT_EQ(got.counters.subband_saturations, want.counts.saturatedSamples) << name;
            }
        }
    }
}

// A leading tag longer than the decoder's input is passed over unheld, so
// the offsets after it must still count it: with a tag at the end too, the
// last frame lay beyond where the decoder thought the stream ended.
TEST(HandleChunking, ALeadingTagLongerThanTheInputAndATrailingTag) {
    // The picture tag of one fixture before the frames of another, whose
    // last frame the lag hid.
    constexpr size_t kTagBytes = 77102;
    Bytes stream = test::ReadRealWorld("id3v2_picture.mp2");
    ASSERT_GT(stream.size(), kTagBytes);
    stream.resize(kTagBytes);
    const Bytes frames = test::ReadRealWorld("vbr_twolame.mp2");
    stream.insert(stream.end(), frames.begin(), frames.end());
    const std::string id3v1 = "TAG" + std::string(125, 'x');
    stream.insert(stream.end(), id3v1.begin(), id3v1.end());
    const Reference want = Convert(stream, 0, 0, 0);
    ASSERT_FALSE(want.pcm.empty());
    for (const Pieces& p : kPieces) {
        const test::HandleRun got = DecodeWithHandle(stream, Options(0, 0, 0), p);
        ASSERT_EQ(got.status, QUARVEL_END);
        EXPECT_TRUE(got.pcm == want.pcm) << "seed " << p.seed << ": " << got.pcm.size() << " bytes, conversion "
                                         << want.pcm.size();
        EXPECT_EQ(got.counters.bytes_skipped, 0u) << "seed " << p.seed;
        EXPECT_EQ(got.info.tags, QUARVEL_TAG_ID3V2 | QUARVEL_TAG_ID3V1) << "seed " << p.seed;
    }
    quarvel_scan scan{};
    scan.struct_size = sizeof scan;
    ASSERT_EQ(quarvel_scan_memory(stream.data(), stream.size(), &scan, nullptr, 0), QUARVEL_OK);
    EXPECT_EQ(scan.frames, want.counts.framesDecoded);
    quarvel_scanner* scanner = nullptr;
    ASSERT_EQ(quarvel_scanner_create(&scanner), QUARVEL_OK);
    for (size_t at = 0; at < stream.size(); at += 1000)
        ASSERT_EQ(quarvel_scanner_feed(scanner, stream.data() + at, std::min<size_t>(1000, stream.size() - at)),
                  QUARVEL_OK);
    quarvel_scan fed{};
    fed.struct_size = sizeof fed;
    uint8_t header[4];
    ASSERT_EQ(quarvel_scanner_finish(scanner, &fed, header), QUARVEL_OK);
    quarvel_scanner_destroy(scanner);
    EXPECT_EQ(fed.frames, want.counts.framesDecoded);
    EXPECT_EQ(fed.stream_end, scan.stream_end);
}

// Junk after the last frame holds a frame header whose next "header" lies
// in the ID3v1 tag's text. A conversion knows where the stream ends and
// takes the junk for junk; a decoder must not decode that frame (and conceal
// the gap before it) on the word of the tag's bytes, whatever the pieces.
TEST(HandleChunking, AHeaderInAnId3v1TagVouchesForNoFrame) {
    const Bytes frames = test::ReadTestStream("mpeg1_48k_joint_160_crc.mp2");
    constexpr size_t kFrame = 480;
    Bytes stream(frames.begin(), frames.begin() + 2 * kFrame);
    const Reference want = Convert(stream, 0, 0, 0);
    stream.resize(stream.size() + 1000, 0);                                     // junk
    stream.insert(stream.end(), frames.begin(), frames.begin() + kFrame - 40);  // a frame cut by the tag
    Bytes tag(128, ' ');
    std::memcpy(tag.data(), "TAG", 3);
    std::copy(frames.begin(), frames.begin() + 4, tag.begin() + 40);  // where that frame's successor would start
    stream.insert(stream.end(), tag.begin(), tag.end());
    EXPECT_TRUE(Convert(stream, 0, 0, 0).pcm == want.pcm);
    for (const Pieces& p : kPieces) {
        const test::HandleRun got = DecodeWithHandle(stream, Options(0, 0, 0), p);
        ASSERT_EQ(got.status, QUARVEL_END);
        EXPECT_TRUE(got.pcm == want.pcm) << "seed " << p.seed << ": " << got.pcm.size() << " bytes, want "
                                         << want.pcm.size();
        EXPECT_EQ(got.counters.frames_concealed, 0u) << "seed " << p.seed;
        EXPECT_EQ(got.info.tags, QUARVEL_TAG_ID3V1) << "seed " << p.seed;
    }
}

// Free-format frames longer than half the sync's 8 KB lookahead: whether a
// frame is trusted, or cut by one starting inside it, hangs on a header more
// than 8 KB on. A decoder whose window reached just 8 KB decided without it:
// it lost each long frame of a clean stream, decoded a cut frame where one
// feed passes over it to the frame inside, or passed over junk up to a long
// frame and then over that frame too, a byte at a time. A decoder's input
// holds 32 KB, so one feed of a longer stream met that window as well.
TEST(HandleChunking, LongFreeFormatFramesAreJudgedAsInOneFeed) {
    struct Case {
        const char* what;
        size_t frameBytes;
        size_t cutAt;  // the third frame is cut there and the fourth follows; 0: none is cut
        size_t junk;   // zeros before the fifth frame, which a decoder meets with its window at its shortest
    };
    const Case cases[] = {
        {"clean frames of 9000 bytes", 9000, 0, 0},
        {"a frame of 5000 cut after 3500 bytes", 5000, 3500, 0},
        {"junk of 1000 bytes before a frame of 9000", 9000, 0, 1000},
    };
    for (const Case& c : cases) {
        test::Layer2Frame f;
        f.header.bitrateIndex = 0;
        f.header.samplingFrequency = 1;
        f.frameBytes = c.frameBytes;
        test::SetEntry(f, 0, 0, 3, 10, 5);
        test::SetEntry(f, 1, 1, 3, 12, 2);
        const Bytes frame = test::BuildFrame(f);
        Bytes stream;
        for (int k = 0; k < 5; ++k) {
            if (k == 4) stream.resize(stream.size() + c.junk, 0);
            stream.insert(stream.end(), frame.begin(),
                          frame.begin() + (k == 2 && c.cutAt != 0 ? c.cutAt : frame.size()));
        }
        const Reference want = Convert(stream, 0, 0, 0);
        ASSERT_GE(want.counts.framesDecoded, 4u) << c.what;
        ASSERT_EQ(want.counts.framesConcealed, c.cutAt != 0 ? 1u : 0u) << c.what;
        ASSERT_EQ(want.counts.bytesSkipped, c.cutAt + c.junk) << c.what;
        for (const Pieces& p : kPieces) {
            const test::HandleRun got = DecodeWithHandle(stream, Options(0, 0, 0), p);
            ASSERT_EQ(got.status, QUARVEL_END) << c.what;
            EXPECT_TRUE(got.pcm == want.pcm)
                << c.what << ", seed " << p.seed << ": " << got.pcm.size() << " bytes, conversion " << want.pcm.size();
            EXPECT_EQ(got.counters.frames_decoded, want.counts.framesDecoded) << c.what << ", seed " << p.seed;
            EXPECT_EQ(got.counters.frames_concealed, want.counts.framesConcealed) << c.what << ", seed " << p.seed;
            EXPECT_EQ(got.counters.bytes_skipped, want.counts.bytesSkipped) << c.what << ", seed " << p.seed;
        }
    }
}

// Junk after the last frame, then an APEv2 tag whose text holds frames of
// another stream. Junk ends a stream quietly unless it holds such frames; a
// decoder passing over the junk before the end is known must not count it
// as damage on the word of the tag's bytes, which one feed of everything saw.
TEST(HandleChunking, FramesInsideATagAtTheEndMakeNoDamageOfTheJunkBefore) {
    const Bytes frames = test::ReadTestStream("mpeg1_48k_joint_160_crc.mp2");
    const Bytes other = test::ReadTestStream("mpeg1_44k_stereo_128_padded.mp2");
    Bytes stream(frames.begin(), frames.begin() + 3 * 480);
    stream.resize(stream.size() + 8000, 0);
    const Bytes items(other.begin(), other.begin() + 1500);
    auto block = [&](uint32_t flags) {
        Bytes b(32, 0);
        std::memcpy(b.data(), "APETAGEX", 8);
        const uint32_t fields[] = {2000, static_cast<uint32_t>(items.size()) + 32, 1, flags};
        for (size_t k = 0; k < 4; ++k)
            for (size_t i = 0; i < 4; ++i) b[8 + 4 * k + i] = static_cast<uint8_t>(fields[k] >> (8 * i));
        return b;
    };
    for (const Bytes& part : {block(0xA0000000u), items, block(0x80000000u)})
        stream.insert(stream.end(), part.begin(), part.end());
    const Reference want = Convert(stream, 0, 0, 0);
    ASSERT_EQ(want.counts.framesDecoded, 3u);
    ASSERT_EQ(want.counts.bytesSkipped, 0u);
    for (const Pieces& p : kPieces) {
        const test::HandleRun got = DecodeWithHandle(stream, Options(0, 0, 0), p);
        ASSERT_EQ(got.status, QUARVEL_END);
        EXPECT_TRUE(got.pcm == want.pcm) << "seed " << p.seed;
        EXPECT_EQ(got.counters.bytes_skipped, 0u) << "seed " << p.seed;
        EXPECT_EQ(got.info.tags, QUARVEL_TAG_APEV2) << "seed " << p.seed;
    }
}

// The reference precision and the sample formats through a decoder: the
// PCM of one feed of everything, byte for byte, whatever the pieces; loud
// streams included. The design's precisions carry their 16-bit samples in
// the wider formats unchanged.
TEST(HandleChunking, EveryFormatGivesTheSamePcmWhateverThePieces) {
    const char* const streams[] = {"mpeg1_44k_stereo_128_padded.mp2", "mpeg1_48k_free_200.mp2",
                                   "mpeg2_16k_mono_32.mp2"};
    const char* const loud[] = {"loud_square_twolame.mp2", "damaged_flip.mp2"};
    std::vector<Bytes> inputs;
    for (const char* name : streams) inputs.push_back(test::ReadTestStream(name));
    for (const char* name : loud) inputs.push_back(test::ReadRealWorld(name));
    for (size_t i = 0; i < inputs.size(); ++i) {
        const int rate = static_cast<int>(i % 3), output = static_cast<int>(i % 4);
        const Bytes s16 = DecodeWithHandle(inputs[i], Options(rate, QUARVEL_PRECISION_INTEGER, output)).pcm;
        for (int format = QUARVEL_FORMAT_S16; format <= QUARVEL_FORMAT_F32; ++format)
            for (int precision : {QUARVEL_PRECISION_REFERENCE, QUARVEL_PRECISION_INTEGER}) {
                const test::HandleRun want = DecodeWithHandle(inputs[i], Options(rate, precision, output, format));
                ASSERT_EQ(want.status, QUARVEL_END);
                ASSERT_FALSE(want.pcm.empty());
                if (precision == QUARVEL_PRECISION_INTEGER) {
                    const size_t width = format == QUARVEL_FORMAT_S16 ? 2 : (format == QUARVEL_FORMAT_S24 ? 3 : 4);
                    ASSERT_EQ(want.pcm.size(), s16.size() / 2 * width);
                    for (size_t k = 0; k < s16.size() / 2; ++k) {
                        const auto sample = static_cast<int16_t>(s16[2 * k] | s16[2 * k + 1] << 8);
                        const uint8_t* w = &want.pcm[k * width];
                        if (format == QUARVEL_FORMAT_F32) {
                            float f;
                            std::memcpy(&f, w, 4);
                            ASSERT_EQ(f, static_cast<float>(sample) / 32768.0f) << "input " << i << " sample " << k;
                        } else {
                            ASSERT_TRUE(std::memcmp(w + width - 2, &s16[2 * k], 2) == 0 &&
                                        (width == 2 || (w[0] == 0 && w[width - 3] == 0)))
                                << "input " << i << " format " << format << " sample " << k;
                        }
                    }
                }
                for (const Pieces& p : kPieces) {
                    const test::HandleRun got =
                        DecodeWithHandle(inputs[i], Options(rate, precision, output, format), p);
                    ASSERT_EQ(got.status, QUARVEL_END);
                    EXPECT_TRUE(got.pcm == want.pcm)
                        << "input " << i << " format " << format << " precision " << precision << " seed " << p.seed
                        << ": " << got.pcm.size() << " bytes, one feed " << want.pcm.size();
                }
            }
    }
}

}  // namespace
}  // namespace quarvel
