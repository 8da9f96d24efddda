// SPDX-License-Identifier: BSD-2-Clause
// A stream decoded in pieces on several threads: the WAV file is byte for
// byte the one-piece file, its PCM that of one decoder from the start, and
// the counts add up to that decoder's, on clean, VBR and damaged streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/parallel_decode.h"
#include "cli/piece_cuts.h"
#include "support/dab_fixture.h"
#include "support/handle_decode.h"
#include "support/stream_files.h"
#include "support/temp_dir.h"
#include "support/test_needs.h"

namespace quarvel {
namespace {

using test::Bytes;

struct Output {
    bool ok = false;
    std::string error;
    size_t pieces = 0;
    bool sequential = false;
    quarvel_counters counters{};
    Bytes wav;
};

Output Decode(const std::string& path, const quarvel_options& o, unsigned threads, uint64_t minFrames,
              const std::string& outPath) {
    Output r;
    const int out = ::open(outPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    r.ok = cli::DecodeStreamInPieces(path.c_str(), out, true, o, threads, minFrames, &r.counters, &r.error, &r.pieces,
                                     &r.sequential);
    ::close(out);
    r.wav = test::ReadFileBytes(outPath);
    return r;
}

std::string Source(const std::string& name) {
    if (name.rfind("samples/", 0) == 0) return std::string(QUARVEL_SOURCE_DIR) + "/" + name;
    if (name.rfind("/", 0) == 0) return name;
    return std::string(QUARVEL_SOURCE_DIR) + "/tests/data/realworld/" + name;
}

TEST(ParallelDecode, PiecesOnOneToEightThreadsGiveTheBytesOfOneDecodeFromTheStart) {
    struct Case {
        const char* stream;
        int rate, precision, output, format;
    } cases[] = {
        {"samples/chord.mp2", 0, 4, 0, QUARVEL_FORMAT_S16},
        {"samples/chord.mp2", 0, 4, 0, QUARVEL_FORMAT_S24},
        {"samples/chord.mp2", 1, 0, 1, QUARVEL_FORMAT_S16},
        {"samples/chord.mp2", 2, 3, 0, QUARVEL_FORMAT_F32},
        {"vbr_twolame.mp2", 0, 4, 0, QUARVEL_FORMAT_S32},
        {"vbr_twolame.mp2", 1, 2, 2, QUARVEL_FORMAT_S16},
        {"splice_128_192.mp2", 0, 1, 0, QUARVEL_FORMAT_S16},
        {"mode_stereo_then_mono.mp2", 0, 4, 0, QUARVEL_FORMAT_S24},
        {"loud_square_twolame.mp2", 0, 4, 0, QUARVEL_FORMAT_S16},
        {"id3v2_picture.mp2", 0, 4, 0, QUARVEL_FORMAT_S16},
        {"bwf_bext.wav", 0, 0, 0, QUARVEL_FORMAT_S16},
        {"damaged_flip.mp2", 0, 4, 0, QUARVEL_FORMAT_S16},
        {"damaged_flip.mp2", 1, 3, 3, QUARVEL_FORMAT_S24},
        {"damaged_junk.mp2", 0, 4, 0, QUARVEL_FORMAT_S24},
        {"damaged_cut.mp2", 0, 0, 0, QUARVEL_FORMAT_S16},
        {"damaged_midframe.mp2", 0, 4, 1, QUARVEL_FORMAT_S16},
        {"damaged_zeros.mp2", 2, 4, 0, QUARVEL_FORMAT_F32},
        {"join_44k_then_22k.mp2", 0, 4, 0, QUARVEL_FORMAT_S16},
        {"apev2_id3v1_end.mp2", 0, 4, 0, QUARVEL_FORMAT_S16},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = Source(c.stream);
        const quarvel_options o = test::Options(c.rate, c.precision, c.output, c.format);
        const test::HandleRun whole = test::DecodeWithHandle(test::ReadFileBytes(path), o);
        const Output one = Decode(path, o, 1, 20, dir.File("one.wav"));
        const std::string where = std::string(c.stream) + " rate " + std::to_string(c.rate) + " precision " +
                                  std::to_string(c.precision) + " output " + std::to_string(c.output) + " format " +
                                  std::to_string(c.format);
        ASSERT_TRUE(one.ok) << where << ": " << one.error;
        ASSERT_EQ(one.pieces, 1u) << where;
        ASSERT_GE(one.wav.size(), whole.pcm.size());
        ASSERT_TRUE(Bytes(one.wav.end() - static_cast<ptrdiff_t>(whole.pcm.size()), one.wav.end()) == whole.pcm)
            << where;
        for (unsigned threads : {2u, 3u, 8u}) {
            // Pieces of 4 slots or more: the committed streams are cut many times.
            const Output many = Decode(path, o, threads, 4, dir.File("many.wav"));
            ASSERT_TRUE(many.ok) << where << ": " << many.error;
            EXPECT_GE(many.pieces, threads) << where;
            EXPECT_TRUE(!many.sequential) << where << " was decoded again in one piece";
            ASSERT_TRUE(many.wav == one.wav)
                << where << " on " << threads << " threads in " << many.pieces << " pieces differs";
            EXPECT_EQ(many.counters.frames_decoded, whole.counters.frames_decoded) << where;
            EXPECT_EQ(many.counters.frames_concealed, whole.counters.frames_concealed) << where;
            EXPECT_EQ(many.counters.bytes_skipped, whole.counters.bytes_skipped) << where;
            EXPECT_EQ(many.counters.subband_saturations, whole.counters.subband_saturations) << where;
            EXPECT_EQ(many.counters.samples_clipped, whole.counters.samples_clipped) << where;
        }
    }
}

// The DAB ScF-CRC of a frame travels in the frame before it, so a piece
// checks its first frame with the words of the frame it warmed up on: each
// failure is counted once, in the piece whose frame it mutes.
TEST(ParallelDecode, DabScfCrcFailuresAddUpAcrossPieces) {
    test::DabPlan plan;
    plan.base = "base_48k_mono_64.mp2";
    plan.frames = 48;
    plan.labels = {{"Label", 0, 0}};
    plan.badScfCrcs = {2, 3, 9, 10, 11, 17, 30, 46};
    const test::DabFixture f = test::MakeDabFixture(plan);
    test::TempDir dir;
    const std::string path = dir.File("dab.mp2");
    test::WriteFileBytes(path, f.stream);
    quarvel_options o = test::Options(0, 4, 0);
    o.dab = 1;
    const test::HandleRun whole = test::DecodeWithHandle(f.stream, o);
    ASSERT_EQ(whole.counters.scf_crc_errors, plan.badScfCrcs.size());
    const Output one = Decode(path, o, 1, 4, dir.File("one.wav"));
    ASSERT_TRUE(one.ok) << one.error;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        const Output many = Decode(path, o, threads, 4, dir.File("many.wav"));
        ASSERT_TRUE(many.ok) << many.error;
        EXPECT_TRUE(many.wav == one.wav) << threads << " threads";
        EXPECT_EQ(many.counters.scf_crc_errors, whole.counters.scf_crc_errors) << threads << " threads";
        EXPECT_EQ(many.counters.frames_decoded, whole.counters.frames_decoded) << threads << " threads";
    }
}

// A gap's lost slots come from the mean frame length so far, which a piece
// that starts late takes from fewer frames: where it counts otherwise, the
// stream is decoded again from the start, and the file is still the same.
TEST(ParallelDecode, APieceThatCountsAGapOtherwiseFallsBackToOneDecode) {
    const Bytes vbr = test::ReadRealWorld("vbr_twolame.mp2");
    std::vector<uint64_t> offsets(vbr.size() / 48);
    quarvel_scan scan{};
    scan.struct_size = sizeof scan;
    ASSERT_EQ(quarvel_scan_memory(vbr.data(), vbr.size(), &scan, offsets.data(), offsets.size()), QUARVEL_OK);
    ASSERT_GT(scan.frames, 75u);
    test::TempDir dir;
    const quarvel_options o = test::Options(0, 4, 0);
    bool fellBack = false;
    for (uint64_t cut = 200; cut < 2000 && !fellBack; cut += 37) {
        Bytes damaged(vbr.begin(), vbr.begin() + static_cast<ptrdiff_t>(offsets[70] + 10));
        damaged.insert(damaged.end(), vbr.begin() + static_cast<ptrdiff_t>(offsets[70] + 10 + cut), vbr.end());
        const std::string path = dir.File("gap.mp2");
        test::WriteFileBytes(path, damaged);
        const Output many = Decode(path, o, 8, 4, dir.File("many.wav"));
        if (!many.sequential) continue;
        fellBack = true;
        const Output one = Decode(path, o, 1, 4, dir.File("one.wav"));
        ASSERT_TRUE(many.ok && one.ok) << cut;
        EXPECT_TRUE(many.wav == one.wav) << "a gap of " << cut << " bytes";
        const test::HandleRun whole = test::DecodeWithHandle(damaged, o);
        EXPECT_EQ(many.counters.frames_concealed, whole.counters.frames_concealed);
        EXPECT_EQ(many.counters.bytes_skipped, whole.counters.bytes_skipped);
    }
    EXPECT_TRUE(fellBack) << "no gap was counted otherwise by a piece";
}

TEST(ParallelDecode, ConformanceStreamsInPiecesAtTheReferencePrecision) {
    const std::string base = test::SourcePath("tests/data/conformance");
    if (access((base + "/l2-fl16.bit").c_str(), R_OK) != 0)
        QUARVEL_MISSING_NEED() << "no compliance streams in " << base;
    test::TempDir work;
    for (const char* name : {"l1-fl1.bit", "l1-fl7.bit", "l2-fl10.bit", "l2-fl13.bit", "l2-fl16.bit"}) {
        const std::string path = base + "/" + name;
        const quarvel_options o = test::Options(0, 4, 0, QUARVEL_FORMAT_S24);
        const Output one = Decode(path, o, 1, 8, work.File("one.wav"));
        const Output many = Decode(path, o, 3, 8, work.File("many.wav"));
        ASSERT_TRUE(one.ok && many.ok) << name;
        EXPECT_GT(many.pieces, 1u) << name;
        EXPECT_TRUE(many.wav == one.wav) << name;
    }
}

// Slots as offsets: frames of 100 bytes from 0, `lost` slots sharing the
// offset of the frame after them, `junk` bytes before some frames.
TEST(PieceCuts, ACutNeedsTwoWholeFramesBeforeItAndNoLostSlotAtIt) {
    // Slots 0-5 whole; 3 bytes of junk before slot 6; 200 bytes lost after
    // slot 7, concealed as slots 8 and 9, before the frame of slot 10.
    const std::vector<uint64_t> offsets = {0, 100, 200, 300, 400, 500, 603, 703, 1003, 1003, 1003, 1103, 1203, 1303};
    const cli::FrameBytesAt hundred = [](uint64_t) -> uint32_t { return 100; };
    struct Case {
        uint64_t k;
        bool clean;
    } cases[] = {{0, false}, {1, false},  {2, true},   {5, true},  {6, false}, {7, false}, {8, false},
                 {9, false}, {10, false}, {11, false}, {12, true}, {13, true}, {14, false}};
    for (const Case& c : cases) EXPECT_EQ(cli::CleanCut(offsets, c.k, hundred), c.clean) << "slot " << c.k;
    // Cuts land on clean slots only, in order.
    const std::vector<uint64_t> cuts = cli::PlanCuts(offsets, 5, hundred);
    ASSERT_EQ(cuts.front(), 0u);
    for (size_t i = 1; i < cuts.size(); ++i) {
        EXPECT_GT(cuts[i], cuts[i - 1]);
        EXPECT_TRUE(cli::CleanCut(offsets, cuts[i], hundred)) << cuts[i];
    }
}

TEST(PieceCuts, FrameLengthsFromHeaders) {
    struct Case {
        uint8_t header[4];
        uint32_t freeLength, bytes;
    } cases[] = {
        {{0xFF, 0xFD, 0xE4, 0x00}, 0, 1152},   // MPEG-1 48 kHz 384 kbit/s
        {{0xFF, 0xFD, 0x82, 0x00}, 0, 418},    // 44.1 kHz 128 kbit/s, padded
        {{0xFF, 0xF5, 0x84, 0x00}, 0, 384},    // MPEG-2 24 kHz 64 kbit/s
        {{0xFF, 0xFD, 0x04, 0x00}, 600, 600},  // free format
        {{0xFF, 0xFD, 0xF4, 0x00}, 0, 0},      // forbidden bit rate
        {{0xFF, 0xFF, 0x12, 0x00}, 0, 36},     // Layer I 44.1 kHz 32 kbit/s, a padding slot of 4 bytes
        {{0xFF, 0xFB, 0x94, 0x00}, 0, 0},      // Layer III
        {{0xFF, 0xE5, 0x84, 0x00}, 0, 0},      // MPEG-2.5 Layer II, which the decoder does not read
    };
    for (const Case& c : cases) EXPECT_EQ(cli::DecodedFrameBytes(c.header, c.freeLength), c.bytes);
}

}  // namespace
}  // namespace quarvel
