// SPDX-License-Identifier: BSD-2-Clause
// The decoder's calls one by one: sample formats against 16-bit PCM, stream
// facts once the first frame is confirmed, inputs it refuses and what it
// names them, the arguments it refuses, a full input, restart.
// NULL goes where the header marks an argument nonnull: the library's
// answer to it is under test.
#define QUARVEL_NO_NONNULL
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "quarvel/decoder.h"
#include "support/handle_decode.h"
#include "support/stream_files.h"

namespace quarvel {
namespace {

using test::Bytes;
using test::DecodeWithHandle;
using test::Options;

int16_t Sample16(const Bytes& pcm, size_t i) { return static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8); }

TEST(HandleFormats, WiderFormatsCarryTheSixteenBitSamplesExactly) {
    const Bytes stream = test::ReadTestStream("mpeg1_48k_joint_160_crc.mp2");
    const test::HandleRun s16 = DecodeWithHandle(stream, Options(1, 0, 0));
    ASSERT_EQ(s16.status, QUARVEL_END);
    const size_t samples = s16.pcm.size() / 2;
    for (int format : {QUARVEL_FORMAT_S24, QUARVEL_FORMAT_S32, QUARVEL_FORMAT_F32}) {
        const test::HandleRun wide = DecodeWithHandle(stream, Options(1, 0, 0, format), {5, 999, 777});
        ASSERT_EQ(wide.status, QUARVEL_END);
        const size_t width = format == QUARVEL_FORMAT_S24 ? 3 : 4;
        ASSERT_EQ(wide.pcm.size(), samples * width) << format;
        EXPECT_EQ(wide.info.frame_bytes, s16.info.frame_bytes / 2 * width);
        EXPECT_EQ(wide.info.format, format);
        for (size_t i = 0; i < samples; ++i) {
            const uint8_t* p = wide.pcm.data() + i * width;
            int32_t value = 0;
            if (format == QUARVEL_FORMAT_F32) {
                float f;
                std::memcpy(&f, p, 4);
                ASSERT_EQ(f * 32768.0f, std::trunc(f * 32768.0f));
                value = static_cast<int32_t>(f * 32768.0f);
            } else {
                ASSERT_EQ(p[0], 0);
                if (width == 4) {
                    ASSERT_EQ(p[1], 0);
                }
                value = static_cast<int16_t>(p[width - 2] | p[width - 1] << 8);
            }
            ASSERT_EQ(value, Sample16(s16.pcm, i)) << "format " << format << " sample " << i;
        }
    }
}

TEST(HandleInfo, StreamFactsOnceTheFirstFrameIsConfirmed) {
    const Bytes stream = test::ReadTestStream("mpeg1_48k_joint_160_crc.mp2");
    quarvel_decoder* d = nullptr;
    const quarvel_options o = Options(QUARVEL_RATE_HALF, QUARVEL_PRECISION_QUICK, QUARVEL_OUTPUT_MONO);
    ASSERT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_OK);
    quarvel_stream_info info{};
    info.struct_size = sizeof info;
    size_t taken = 0, got = 0;
    uint8_t pcm[4608];
    // Four bytes of a header are no confirmed frame.
    ASSERT_EQ(quarvel_decoder_feed(d, stream.data(), 4, &taken), QUARVEL_OK);
    EXPECT_EQ(quarvel_decoder_read(d, pcm, sizeof pcm, &got), QUARVEL_NEED_INPUT);
    EXPECT_EQ(quarvel_decoder_stream_info(d, &info), QUARVEL_NEED_INPUT);
    // The first frame and the next header are: its PCM comes out at once.
    ASSERT_EQ(quarvel_decoder_feed(d, stream.data() + 4, 480 + 4 - 4, &taken), QUARVEL_OK);
    EXPECT_EQ(quarvel_decoder_read(d, pcm, sizeof pcm, &got), QUARVEL_OK);
    EXPECT_EQ(got, 576u * 2);
    ASSERT_EQ(quarvel_decoder_stream_info(d, &info), QUARVEL_OK);
    EXPECT_EQ(info.version, 1);
    EXPECT_EQ(info.layer, 2);
    EXPECT_EQ(info.sample_rate, 48000u);
    EXPECT_EQ(info.mode, 1);
    EXPECT_EQ(info.bit_rate, 160000u);
    EXPECT_EQ(info.free_format, 0);
    EXPECT_EQ(info.crc, 1);
    EXPECT_EQ(info.frame_length, 480u);
    EXPECT_EQ(info.output_rate, 24000u);
    EXPECT_EQ(info.output_channels, 1);
    EXPECT_EQ(info.frame_bytes, 1152u);
    EXPECT_EQ(info.wrapper, QUARVEL_WRAPPER_NONE);
    // A struct of an older, smaller size is refused rather than overrun.
    info.struct_size = 8;
    EXPECT_EQ(quarvel_decoder_stream_info(d, &info), QUARVEL_ERROR_ARGUMENT);
    quarvel_decoder_destroy(d);

    const test::HandleRun free = DecodeWithHandle(test::ReadTestStream("mpeg1_48k_free_200.mp2"), Options(0, 0, 0));
    EXPECT_EQ(free.info.free_format, 1);
    EXPECT_EQ(free.info.bit_rate, 200000u);
    const test::HandleRun mono = DecodeWithHandle(test::ReadTestStream("mpeg2_16k_mono_32.mp2"), Options(0, 0, 0));
    EXPECT_EQ(mono.info.version, 2);
    EXPECT_EQ(mono.info.output_channels, 1);  // whatever the output choice
    const test::HandleRun tagged = DecodeWithHandle(test::ReadRealWorld("apev2_id3v1_end.mp2"), Options(0, 0, 0));
    EXPECT_EQ(tagged.info.tags, QUARVEL_TAG_APEV2 | QUARVEL_TAG_ID3V1);
    const test::HandleRun bwf = DecodeWithHandle(test::ReadRealWorld("bwf_bext.wav"), Options(0, 0, 0));
    EXPECT_EQ(bwf.info.wrapper, QUARVEL_WRAPPER_BWF);
    const test::HandleRun id3 =
        DecodeWithHandle(test::ReadRealWorld("id3v2_picture.mp2"), Options(0, 0, 0), {3, 64, 64});
    EXPECT_EQ(id3.info.tags, QUARVEL_TAG_ID3V2);
}

TEST(HandleRefusals, WhatIsNoLayerTwoStreamIsNamed) {
    struct Case {
        const char* fixture;
        int status;
        const char* text;
    } cases[] = {
        {"layer1.mp1", QUARVEL_ERROR_UNSUPPORTED, "Layer I audio"},
        {"layer3.mp3", QUARVEL_ERROR_UNSUPPORTED, "Layer III audio"},
        {"layer3_bare.mp3", QUARVEL_ERROR_UNSUPPORTED, "Layer III audio"},
        {"program_stream.mpg", QUARVEL_ERROR_CONTAINER, "program stream"},
    };
    for (const Case& c : cases) {
        for (const test::Pieces& p : {test::Pieces{}, test::Pieces{9, 100, 100}}) {
            const test::HandleRun run = DecodeWithHandle(test::ReadRealWorld(c.fixture), Options(0, 0, 0), p);
            EXPECT_EQ(run.status, c.status) << c.fixture;
            EXPECT_NE(run.errorText.find(c.text), std::string::npos) << c.fixture << ": " << run.errorText;
            EXPECT_TRUE(run.pcm.empty()) << c.fixture;
        }
    }
    const Bytes junk(20000, 0x55);
    EXPECT_EQ(DecodeWithHandle(junk, Options(0, 0, 0)).status, QUARVEL_ERROR_NO_STREAM);
    EXPECT_EQ(DecodeWithHandle({}, Options(0, 0, 0)).status, QUARVEL_ERROR_NO_STREAM);
    // Junk beyond the first block a conversion looks in is refused before finish.
    quarvel_decoder* d = nullptr;
    ASSERT_EQ(quarvel_decoder_create(nullptr, &d), QUARVEL_OK);
    const Bytes more(40000, 0x55);
    size_t taken = 0, got = 0;
    uint8_t pcm[64];
    EXPECT_EQ(quarvel_decoder_feed(d, more.data(), more.size(), &taken), QUARVEL_INPUT_FULL);
    EXPECT_EQ(quarvel_decoder_read(d, pcm, sizeof pcm, &got), QUARVEL_ERROR_NO_STREAM);
    quarvel_decoder_destroy(d);
}

TEST(HandleArguments, BadArgumentsAndCallsOutOfOrderAreRefused) {
    quarvel_decoder* d = nullptr;
    quarvel_options o = Options(0, 0, 0);
    for (auto change : {+[](quarvel_options& x) { x.rate = 3; }, +[](quarvel_options& x) { x.precision = -1; },
                        +[](quarvel_options& x) { x.output = 4; }, +[](quarvel_options& x) { x.format = 4; },
                        +[](quarvel_options& x) { x.precision = 5; },
                        // Past a byte: no narrowing may turn it into a valid choice.
                        +[](quarvel_options& x) { x.format = 256; }, +[](quarvel_options& x) { x.struct_size = 4; }}) {
        quarvel_options bad = o;
        change(bad);
        EXPECT_EQ(quarvel_decoder_create(&bad, &d), QUARVEL_ERROR_ARGUMENT);
        EXPECT_EQ(d, nullptr);
    }
    EXPECT_EQ(quarvel_decoder_create(&o, nullptr), QUARVEL_ERROR_ARGUMENT);
    ASSERT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_OK);
    const Bytes stream = test::ReadTestStream("mpeg1_48k_stereo_384.mp2");
    size_t taken = 0, got = 0;
    uint8_t pcm[4608];
    EXPECT_EQ(quarvel_decoder_feed(d, nullptr, 5, &taken), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(quarvel_decoder_feed(d, stream.data(), stream.size(), nullptr), QUARVEL_ERROR_ARGUMENT);
    ASSERT_EQ(quarvel_decoder_feed(d, stream.data(), 2000, &taken), QUARVEL_OK);
    // Less room than one sample of both channels.
    EXPECT_EQ(quarvel_decoder_read(d, pcm, 3, &got), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(quarvel_decoder_read(d, nullptr, 64, &got), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(quarvel_decoder_finish(d), QUARVEL_OK);
    EXPECT_EQ(quarvel_decoder_feed(d, stream.data(), 10, &taken), QUARVEL_ERROR_FINISHED);
    int r;
    while ((r = quarvel_decoder_read(d, pcm, sizeof pcm, &got)) == QUARVEL_OK) {
    }
    EXPECT_EQ(r, QUARVEL_END);
    EXPECT_EQ(quarvel_decoder_read(d, pcm, sizeof pcm, &got), QUARVEL_END);
    quarvel_decoder_destroy(d);
    quarvel_decoder_destroy(nullptr);
    for (int s : {QUARVEL_OK, QUARVEL_NEED_INPUT, QUARVEL_END, QUARVEL_INPUT_FULL, QUARVEL_ERROR_ARGUMENT,
                  QUARVEL_ERROR_MEMORY, QUARVEL_ERROR_UNSUPPORTED, QUARVEL_ERROR_CONTAINER, QUARVEL_ERROR_NO_STREAM,
                  QUARVEL_ERROR_FINISHED, QUARVEL_ERROR_IO})
        EXPECT_STRNE(quarvel_status_text(s), quarvel_status_text(12345)) << s;
    EXPECT_EQ(quarvel_version() >> 16, static_cast<uint32_t>(std::stoi(quarvel_version_string())));
}

// What a host compiles against names the library it was built with.
TEST(HandleArguments, VersionMacrosAreTheLibrarysVersion) {
    EXPECT_EQ(quarvel_version(), static_cast<uint32_t>(QUARVEL_VERSION_NUMBER));
    EXPECT_STREQ(quarvel_version_string(), QUARVEL_VERSION_STRING);
    EXPECT_EQ(std::to_string(QUARVEL_VERSION_MAJOR) + "." + std::to_string(QUARVEL_VERSION_MINOR) + "." +
                  std::to_string(QUARVEL_VERSION_PATCH),
              quarvel_version_string());
    static_assert(QUARVEL_VERSION_AT_LEAST(QUARVEL_VERSION_MAJOR, QUARVEL_VERSION_MINOR, QUARVEL_VERSION_PATCH));
    static_assert(!QUARVEL_VERSION_AT_LEAST(QUARVEL_VERSION_MAJOR, QUARVEL_VERSION_MINOR, QUARVEL_VERSION_PATCH + 1));
    static_assert(!QUARVEL_VERSION_AT_LEAST(QUARVEL_VERSION_MAJOR, QUARVEL_VERSION_MINOR + 1, 0));
    static_assert(!QUARVEL_VERSION_AT_LEAST(QUARVEL_VERSION_MAJOR + 1, 0, 0));
}

TEST(HandleInput, AFullDecoderTakesTheRestAfterItsPcmIsRead) {
    const Bytes stream = test::ReadTestStream("mpeg1_44k_stereo_128_padded.mp2");
    const test::HandleRun whole = DecodeWithHandle(stream, Options(0, 0, 0));
    quarvel_decoder* d = nullptr;
    ASSERT_EQ(quarvel_decoder_create(nullptr, &d), QUARVEL_OK);
    Bytes pcm, out(100000);
    size_t at = 0, fulls = 0;
    while (at < stream.size()) {
        size_t taken = 0, got = 0;
        const int f = quarvel_decoder_feed(d, stream.data() + at, stream.size() - at, &taken);
        ASSERT_TRUE(f == QUARVEL_OK || f == QUARVEL_INPUT_FULL);
        fulls += f == QUARVEL_INPUT_FULL;
        at += taken;
        // One read only: the decoder keeps what it cannot hand out yet.
        if (quarvel_decoder_read(d, out.data(), 4608 * 3, &got) == QUARVEL_OK)
            pcm.insert(pcm.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(got));
    }
    EXPECT_GT(fulls, 0u);
    ASSERT_EQ(quarvel_decoder_finish(d), QUARVEL_OK);
    size_t got = 0;
    while (quarvel_decoder_read(d, out.data(), out.size(), &got) == QUARVEL_OK)
        pcm.insert(pcm.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(got));
    EXPECT_TRUE(pcm == whole.pcm);
    quarvel_decoder_destroy(d);
}

TEST(HandleRestart, AnotherStreamAfterARestartDecodesAsItsOwn) {
    // A restart keeps the stream's configuration: the same stream fed again
    // from its start gives the same PCM, and the counters go on.
    const Bytes stream = test::ReadTestStream("mpeg2_22k_stereo_64_padded.mp2");
    const test::HandleRun whole = DecodeWithHandle(stream, Options(0, 2, 0));
    quarvel_decoder* d = nullptr;
    const quarvel_options o = Options(0, 2, 0);
    ASSERT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_OK);
    Bytes out(1 << 20);
    auto run = [&](size_t bytes) {
        Bytes pcm;
        size_t taken = 0, got = 0;
        EXPECT_EQ(quarvel_decoder_feed(d, stream.data(), bytes, &taken), QUARVEL_OK);
        quarvel_decoder_finish(d);
        while (quarvel_decoder_read(d, out.data(), out.size(), &got) == QUARVEL_OK)
            pcm.insert(pcm.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(got));
        return pcm;
    };
    const Bytes half = run(stream.size() / 2);
    EXPECT_LT(half.size(), whole.pcm.size());
    ASSERT_EQ(quarvel_decoder_restart(d, 0), QUARVEL_OK);
    EXPECT_TRUE(run(stream.size()) == whole.pcm);
    quarvel_counters c{};
    c.struct_size = sizeof c;
    ASSERT_EQ(quarvel_decoder_counters(d, &c), QUARVEL_OK);
    EXPECT_EQ(c.frames_decoded * (whole.info.frame_bytes), half.size() + whole.pcm.size());
    quarvel_decoder_destroy(d);
}

}  // namespace
}  // namespace quarvel
