// SPDX-License-Identifier: BSD-2-Clause
// De-emphasis: the filter's design against the analogue curves, and the
// decoded response of the flagged tone streams (tests/data/emphasis) at
// every output rate, measured tone by tone as the ratio of the output with
// and without it.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/handle_decode.h"
#include "support/temp_dir.h"
#include "synthesis/deemphasis_filter.h"

namespace quarvel {
namespace {

using test::Bytes;

constexpr double kPi = 3.14159265358979323846;
constexpr double kToleranceDb = 0.1;

Bytes Emphasised(const char* name) {
    const auto bytes = test::ReadFileBytes(std::string(QUARVEL_SOURCE_DIR) + "/tests/data/emphasis/" + name);
    return Bytes(bytes.begin(), bytes.end());
}

// The analogue curves against the values the recommendations tabulate:
// CCITT J.17's insertion loss (18.75 dB at DC) read as de-emphasis, and the
// 50/15 us shelf's at its corner frequencies.
TEST(DeemphasisCurve, AgreesWithPublishedValues) {
    struct Point {
        int emphasis;
        double hz, db;
    };
    const Point points[] = {
        {kEmphasisJ17, 50, 18.70 - 18.75},
        {kEmphasisJ17, 800, 13.10 - 18.75},
        {kEmphasisJ17, 2000, 6.98 - 18.75},
        {kEmphasisJ17, 10000, 0.68 - 18.75},
        {kEmphasis5015, 3183.1, -3.0103 + 10 * std::log10(1 + 0.3 * 0.3)},
        {kEmphasis5015, 1e7, -10.4576},
        {0, 10000, 0.0},
        {2, 10000, 0.0},
    };
    for (const Point& p : points)
        EXPECT_NEAR(AnalogueDeemphasisDb(p.emphasis, p.hz), p.db, 0.01) << p.emphasis << " at " << p.hz << " Hz";
}

// Every sampling rate of either version, at full, half and quarter rate.
TEST(DeemphasisDesign, FollowsTheCurveUpTo045OfEveryOutputRate) {
    const double rates[] = {48000, 44100, 32000, 24000, 22050, 16000};
    for (int emphasis : {kEmphasis5015, kEmphasisJ17}) {
        for (double stream : rates) {
            for (int shift = 0; shift < 3; ++shift) {
                const double fs = stream / (1 << shift);
                DeemphasisCoefficients c{};
                ASSERT_TRUE(DesignDeemphasis(emphasis, fs, c)) << emphasis << " at " << fs;
                double worst = 0;
                for (int i = 0; i <= 900; ++i) {
                    const double hz = 0.45 * fs * i / 900;
                    worst = std::max(worst,
                                     std::fabs(DeemphasisResponseDb(c, fs, hz) - AnalogueDeemphasisDb(emphasis, hz)));
                }
                EXPECT_LT(worst, kToleranceDb) << emphasis << " at " << fs << " Hz";
                // Stable: both poles inside the unit circle.
                EXPECT_LT(std::fabs(c.a2), 1.0);
                EXPECT_LT(std::fabs(c.a1), 1.0 + c.a2);
            }
        }
    }
    DeemphasisCoefficients c{};
    EXPECT_FALSE(DesignDeemphasis(0, 48000, c));
    EXPECT_FALSE(DesignDeemphasis(2, 48000, c));
}

// One channel's samples of interleaved stereo output, as doubles.
std::vector<double> Channel(const Bytes& pcm, int format, int channel) {
    std::vector<double> out;
    const size_t width = format == QUARVEL_FORMAT_S16 ? 2 : 4;
    for (size_t at = width * channel; at + width <= pcm.size(); at += 2 * width) {
        if (format == QUARVEL_FORMAT_S16) {
            int16_t v;
            std::memcpy(&v, &pcm[at], 2);
            out.push_back(v);
        } else {
            float v;
            std::memcpy(&v, &pcm[at], 4);
            out.push_back(v);
        }
    }
    return out;
}

// The tone's component over a whole number of its periods.
double ToneMagnitude(const std::vector<double>& x, size_t start, size_t count, double hz, double fs) {
    std::complex<double> sum = 0;
    for (size_t n = start; n < start + count && n < x.size(); ++n)
        sum += x[n] * std::polar(1.0, -2 * kPi * hz * static_cast<double>(n) / fs);
    return std::abs(sum);
}

// Below this level (of full scale, before de-emphasis) a tone tells the
// rounding of 16-bit output more than the filter: the reduced rates' last
// subband is faint.
double QuietLimit(int format) { return format == QUARVEL_FORMAT_S16 ? 64.0 : 1e-6; }

TEST(DeemphasisDecoding, FlaggedTonesFollowTheCurveAtEveryRate) {
    struct Case {
        const char* stream;
        int emphasis;
        double rate;
        std::vector<double> tones;  // as tests/data/emphasis/make-streams.sh made them
    };
    const std::vector<double> tones48 = {100,  1000, 2000,  3000,  4000,  5000, 5400,
                                         7000, 9000, 10800, 14000, 18000, 19800};
    const Case cases[] = {
        {"mpeg1_48k_stereo_384_emphasis_5015.mp2", kEmphasis5015, 48000, tones48},
        {"mpeg1_48k_stereo_384_emphasis_j17.mp2", kEmphasisJ17, 48000, tones48},
        {"mpeg1_32k_stereo_384_emphasis_j17.mp2",
         kEmphasisJ17,
         32000,
         {100, 1000, 2000, 3000, 3600, 5000, 7200, 10000, 12000, 14400}},
    };
    for (const Case& k : cases) {
        const Bytes stream = Emphasised(k.stream);
        for (int rate : {QUARVEL_RATE_FULL, QUARVEL_RATE_HALF, QUARVEL_RATE_QUARTER}) {
            for (const auto& [precision, format] : {std::pair{QUARVEL_PRECISION_REFERENCE, QUARVEL_FORMAT_F32},
                                                    std::pair{QUARVEL_PRECISION_INTEGER, QUARVEL_FORMAT_S16}}) {
                quarvel_options on = test::Options(rate, precision, QUARVEL_OUTPUT_STEREO, format);
                quarvel_options off = on;
                off.deemphasis = QUARVEL_DEEMPHASIS_OFF;
                const test::HandleRun a = test::DecodeWithHandle(stream, on);
                const test::HandleRun b = test::DecodeWithHandle(stream, off);
                ASSERT_EQ(a.status, QUARVEL_END);
                ASSERT_EQ(a.pcm.size(), b.pcm.size());
                const double fs = k.rate / (1 << rate);
                // 0.4 s from 0.2 s on: past the start, a whole number of periods of every tone.
                const auto start = static_cast<size_t>(0.2 * fs), count = static_cast<size_t>(0.4 * fs);
                std::printf("%s rate %d %s\n%9s %10s %10s %8s\n", k.stream, rate,
                            format == QUARVEL_FORMAT_F32 ? "reference f32" : "integer s16", "Hz", "analogue",
                            "measured", "error");
                for (int channel = 0; channel < 2; ++channel) {
                    const std::vector<double> with = Channel(a.pcm, format, channel);
                    const std::vector<double> without = Channel(b.pcm, format, channel);
                    for (double hz : k.tones) {
                        if (hz > 0.45 * fs + 1) continue;
                        const double level = ToneMagnitude(without, start, count, hz, fs);
                        if (level * 2 / static_cast<double>(count) < QuietLimit(format)) continue;
                        const double analogue = AnalogueDeemphasisDb(k.emphasis, hz);
                        const double measured = 20 * std::log10(ToneMagnitude(with, start, count, hz, fs) / level);
                        if (channel == 0)
                            std::printf("%9.0f %10.3f %10.3f %8.3f\n", hz, analogue, measured, measured - analogue);
                        EXPECT_NEAR(measured, analogue, kToleranceDb)
                            << k.stream << " rate " << rate << " format " << format << " channel " << channel << " "
                            << hz << " Hz";
                    }
                }
            }
        }
    }
}

// A stream without the flag decodes as before: clearing the flag of every
// frame of a flagged stream (no CRC covers it) gives what OFF gives.
TEST(DeemphasisDecoding, NoFlagOrOffLeavesTheSamplesAlone) {
    const Bytes flagged = Emphasised("mpeg1_48k_stereo_384_emphasis_j17.mp2");
    Bytes plain = flagged;
    const size_t frameBytes = 1152;  // 384 kbit/s at 48 kHz, no padding
    ASSERT_EQ(plain.size() % frameBytes, 0u);
    for (size_t at = 0; at < plain.size(); at += frameBytes) {
        ASSERT_EQ(plain[at], 0xFF);
        plain[at + 3] &= 0xFC;
    }
    for (int format : {QUARVEL_FORMAT_S16, QUARVEL_FORMAT_F32}) {
        quarvel_options autoOptions =
            test::Options(QUARVEL_RATE_FULL, QUARVEL_PRECISION_INTEGER, QUARVEL_OUTPUT_STEREO, format);
        quarvel_options off = autoOptions;
        off.deemphasis = QUARVEL_DEEMPHASIS_OFF;
        const test::HandleRun flaggedOff = test::DecodeWithHandle(flagged, off);
        const test::HandleRun plainAuto = test::DecodeWithHandle(plain, autoOptions);
        const test::HandleRun flaggedAuto = test::DecodeWithHandle(flagged, autoOptions);
        EXPECT_EQ(plainAuto.info.emphasis, 0);
        EXPECT_EQ(flaggedOff.info.emphasis, 3);
        EXPECT_EQ(flaggedOff.pcm, plainAuto.pcm) << format;
        EXPECT_NE(flaggedAuto.pcm, plainAuto.pcm) << format;
    }
}

// The filter's history goes with the synthesis history: after a restart
// the stream decodes as a fresh decoder decodes it, and fed in pieces the
// same as fed whole.
TEST(DeemphasisDecoding, HistoryFollowsRestartsAndPieces) {
    const Bytes stream = Emphasised("mpeg1_48k_stereo_384_emphasis_5015.mp2");
    const quarvel_options o =
        test::Options(QUARVEL_RATE_HALF, QUARVEL_PRECISION_REFERENCE, QUARVEL_OUTPUT_STEREO, QUARVEL_FORMAT_F32);
    const test::HandleRun whole = test::DecodeWithHandle(stream, o);
    const test::HandleRun pieces = test::DecodeWithHandle(stream, o, test::Pieces{7, 300, 900});
    EXPECT_EQ(whole.pcm, pieces.pcm);

    quarvel_decoder* d = nullptr;
    ASSERT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_OK);
    size_t taken = 0;
    Bytes pcm(1 << 20);
    size_t got = 0;
    ASSERT_EQ(quarvel_decoder_feed(d, stream.data(), stream.size() / 2, &taken), QUARVEL_OK);
    ASSERT_EQ(quarvel_decoder_read(d, pcm.data(), 4096, &got), QUARVEL_OK);
    ASSERT_EQ(quarvel_decoder_restart(d, 0), QUARVEL_OK);
    Bytes again;
    int r = QUARVEL_OK;
    for (size_t at = 0; at < stream.size(); at += taken) {
        r = quarvel_decoder_feed(d, stream.data() + at, stream.size() - at, &taken);
        ASSERT_TRUE(r == QUARVEL_OK || r == QUARVEL_INPUT_FULL) << r;
        while (quarvel_decoder_read(d, pcm.data(), pcm.size(), &got) == QUARVEL_OK)
            again.insert(again.end(), pcm.begin(), pcm.begin() + static_cast<ptrdiff_t>(got));
    }
    ASSERT_EQ(quarvel_decoder_finish(d), QUARVEL_OK);
    while ((r = quarvel_decoder_read(d, pcm.data(), pcm.size(), &got)) == QUARVEL_OK)
        again.insert(again.end(), pcm.begin(), pcm.begin() + static_cast<ptrdiff_t>(got));
    EXPECT_EQ(r, QUARVEL_END);
    EXPECT_EQ(again, whole.pcm);
    quarvel_decoder_destroy(d);
}

// The wider integer formats carry the same filtered signal as 16 bits do
// (the settings' precisions widen their 16-bit samples before it), each
// rounded at its own width.
TEST(DeemphasisDecoding, IntegerFormatsAgree) {
    const Bytes stream = Emphasised("mpeg1_48k_stereo_384_emphasis_j17.mp2");
    auto decode = [&](int format) {
        return test::DecodeWithHandle(
                   stream, test::Options(QUARVEL_RATE_FULL, QUARVEL_PRECISION_INTEGER, QUARVEL_OUTPUT_STEREO, format))
            .pcm;
    };
    const Bytes s16 = decode(QUARVEL_FORMAT_S16), s24 = decode(QUARVEL_FORMAT_S24), s32 = decode(QUARVEL_FORMAT_S32);
    const size_t n = s16.size() / 2;
    ASSERT_EQ(s24.size(), n * 3);
    ASSERT_EQ(s32.size(), n * 4);
    int worst24 = 0, worst32 = 0;
    for (size_t i = 0; i < n; ++i) {
        int16_t a;
        int32_t c;
        std::memcpy(&a, &s16[2 * i], 2);
        std::memcpy(&c, &s32[4 * i], 4);
        const int32_t b =
            static_cast<int32_t>(static_cast<uint32_t>(s24[3 * i]) << 8 | static_cast<uint32_t>(s24[3 * i + 1]) << 16 |
                                 static_cast<uint32_t>(s24[3 * i + 2]) << 24) >>
            8;
        worst24 = std::max(worst24, std::abs(b - a * 256));
        worst32 = std::max(worst32, static_cast<int>(std::abs(static_cast<int64_t>(c) - a * 65536LL) >> 16));
    }
    // Within the 16-bit rounding of the filtered value, scaled.
    EXPECT_LE(worst24, 128);
    EXPECT_LE(worst32, 0);
}

TEST(DeemphasisOptions, RangeAndShortRecords) {
    quarvel_options o;
    quarvel_options_init(&o);
    EXPECT_EQ(o.deemphasis, QUARVEL_DEEMPHASIS_AUTO);
    quarvel_decoder* d = nullptr;
    o.deemphasis = 2;
    EXPECT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_ERROR_ARGUMENT);
    o.deemphasis = -1;
    EXPECT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_ERROR_ARGUMENT);
    // A host whose record ends before the field gets AUTO, whatever lies beyond.
    const Bytes stream = Emphasised("mpeg1_48k_stereo_384_emphasis_5015.mp2");
    quarvel_options shortRecord = test::Options(QUARVEL_RATE_FULL, QUARVEL_PRECISION_INTEGER, QUARVEL_OUTPUT_STEREO);
    shortRecord.struct_size = offsetof(quarvel_options, deemphasis);
    shortRecord.deemphasis = 77;
    quarvel_options full = test::Options(QUARVEL_RATE_FULL, QUARVEL_PRECISION_INTEGER, QUARVEL_OUTPUT_STEREO);
    const test::HandleRun a = test::DecodeWithHandle(stream, shortRecord);
    const test::HandleRun b = test::DecodeWithHandle(stream, full);
    ASSERT_EQ(a.created, QUARVEL_OK);
    EXPECT_EQ(a.pcm, b.pcm);
}

}  // namespace
}  // namespace quarvel
