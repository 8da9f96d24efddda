// SPDX-License-Identifier: BSD-2-Clause
// Exact length and seeking: a scan's frames and counts against a decode's,
// from memory and from a file; a seek to every 37th frame gives, sample for
// sample, what a decode from the start gives from there on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarvel/decoder.h"
#include "support/handle_decode.h"
#include "support/stream_files.h"
#include "support/temp_dir.h"

namespace quarvel {
namespace {

using test::Bytes;
using test::DecodeWithHandle;
using test::Options;

struct Scanned {
    int status;
    quarvel_scan scan{};
    std::vector<uint64_t> offsets;
};

Scanned ScanMemory(const Bytes& stream) {
    Scanned s;
    s.scan.struct_size = sizeof s.scan;
    s.offsets.resize(stream.size() / 48 + 1);  // more than the frames a stream can hold
    s.status = quarvel_scan_memory(stream.data(), stream.size(), &s.scan, s.offsets.data(), s.offsets.size());
    s.offsets.resize(s.status == QUARVEL_OK ? s.scan.frames : 0);
    return s;
}

TEST(HandleScan, FramesAndCountsAreThoseOfADecodeFromMemoryAndFromAFile) {
    const char* const fixtures[] = {
        "clean_44k_stereo_128.mp2", "vbr_twolame.mp2", "splice_128_192.mp2",   "mode_mono_then_stereo.mp2",
        "damaged_flip.mp2",         "damaged_cut.mp2", "damaged_junk.mp2",     "id3v2_picture.mp2",
        "apev2_id3v1_end.mp2",      "bwf_bext.wav",    "join_44k_then_22k.mp2"};
    test::TempDir dir;
    for (const char* name : fixtures) {
        const Bytes stream = test::ReadRealWorld(name);
        const test::HandleRun run = DecodeWithHandle(stream, Options(0, 0, 0));
        const Scanned s = ScanMemory(stream);
        ASSERT_EQ(s.status, QUARVEL_OK) << name;
        EXPECT_EQ(s.scan.frames * run.info.frame_bytes, run.pcm.size()) << name;
        EXPECT_EQ(s.scan.frames_concealed, run.counters.frames_concealed) << name;
        EXPECT_EQ(s.scan.bytes_skipped, run.counters.bytes_skipped) << name;
        EXPECT_EQ(s.scan.samples, s.scan.frames * 1152) << name;
        EXPECT_EQ(s.scan.duration_us, s.scan.samples * 1000000 / s.scan.sample_rate) << name;
        EXPECT_EQ(s.scan.tags, run.info.tags) << name;
        // Frame offsets rise; each real frame starts with a sync word.
        for (size_t i = 0; i < s.offsets.size(); ++i) {
            ASSERT_LT(s.offsets[i], stream.size());
            ASSERT_GE(s.offsets[i], i > 0 ? s.offsets[i - 1] : 0) << name << " slot " << i;
            ASSERT_EQ(stream[s.offsets[i]], 0xFF) << name << " slot " << i;
        }
        const std::string path = dir.File(name);
        test::WriteFileBytes(path, stream);
        quarvel_scan fromFile{};
        fromFile.struct_size = sizeof fromFile;
        ASSERT_EQ(quarvel_scan_file(path.c_str(), &fromFile, nullptr, 0), QUARVEL_OK) << name;
        EXPECT_EQ(fromFile.frames, s.scan.frames) << name;
        EXPECT_EQ(fromFile.bytes_skipped, s.scan.bytes_skipped) << name;
        EXPECT_EQ(fromFile.stream_end, s.scan.stream_end) << name;
    }
    const Scanned free = ScanMemory(test::ReadTestStream("mpeg1_48k_free_200.mp2"));
    ASSERT_EQ(free.status, QUARVEL_OK);
    EXPECT_EQ(free.scan.frames * 4608,
              DecodeWithHandle(test::ReadTestStream("mpeg1_48k_free_200.mp2"), Options(0, 0, 0)).pcm.size());
    quarvel_scan none{};
    none.struct_size = sizeof none;
    EXPECT_EQ(quarvel_scan_file(dir.File("missing.mp2").c_str(), &none, nullptr, 0), QUARVEL_ERROR_IO);
    const Bytes layer3 = test::ReadRealWorld("layer3.mp3");
    EXPECT_EQ(quarvel_scan_memory(layer3.data(), layer3.size(), &none, nullptr, 0), QUARVEL_ERROR_UNSUPPORTED);
}

// The PCM from frame `frame` on after a seek on a decoder that has seen the
// stream's start.
Bytes DecodeFrom(const Bytes& stream, const quarvel_options& o, const std::vector<uint64_t>& offsets, uint64_t frame) {
    quarvel_decoder* d = nullptr;
    EXPECT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_OK);
    Bytes pcm, out(1 << 16);
    size_t taken = 0, got = 0;
    uint64_t from = 0;
    EXPECT_EQ(quarvel_decoder_seek(d, offsets.data(), offsets.size(), frame, &from), QUARVEL_NEED_INPUT);
    quarvel_decoder_feed(d, stream.data(), 3000, &taken);
    quarvel_decoder_read(d, out.data(), out.size(), &got);
    EXPECT_EQ(quarvel_decoder_seek(d, offsets.data(), offsets.size(), frame, &from), QUARVEL_OK);
    for (size_t at = from; at < stream.size(); at += taken) {
        EXPECT_GE(quarvel_decoder_feed(d, stream.data() + at, std::min<size_t>(1000, stream.size() - at), &taken), 0);
        while (quarvel_decoder_read(d, out.data(), out.size(), &got) == QUARVEL_OK)
            pcm.insert(pcm.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(got));
    }
    quarvel_decoder_finish(d);
    while (quarvel_decoder_read(d, out.data(), out.size(), &got) == QUARVEL_OK)
        pcm.insert(pcm.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(got));
    quarvel_decoder_destroy(d);
    return pcm;
}

TEST(HandleSeek, EveryThirtySeventhFrameEqualsTheFullDecodeFromThere) {
    struct Case {
        const char* stream;
        int rate, precision, output;
    } cases[] = {
        {"samples/chord.mp2", 0, 0, 0},         {"samples/chord.mp2", 1, 3, 0},  {"samples/chord.mp2", 2, 3, 1},
        {"samples/chord.mp2", 0, 1, 2},         {"samples/chord.mp2", 1, 2, 3},  {"vbr_twolame.mp2", 2, 1, 0},
        {"mode_mono_then_stereo.mp2", 1, 0, 0}, {"splice_128_192.mp2", 0, 3, 1},
    };
    for (const Case& c : cases) {
        const std::string name = c.stream;
        const Bytes stream = name.rfind("samples/", 0) == 0
                                 ? test::ReadFileBytes(std::string(QUARVEL_SOURCE_DIR) + "/" + name)
                                 : test::ReadRealWorld(name);
        const quarvel_options o = Options(c.rate, c.precision, c.output);
        const test::HandleRun full = DecodeWithHandle(stream, o);
        const Scanned s = ScanMemory(stream);
        ASSERT_EQ(s.status, QUARVEL_OK);
        const size_t frameBytes = full.info.frame_bytes;
        ASSERT_EQ(s.offsets.size() * frameBytes, full.pcm.size()) << name;
        for (uint64_t k = 0; k < s.offsets.size(); k += 37) {
            const Bytes from = DecodeFrom(stream, o, s.offsets, k);
            const Bytes want(full.pcm.begin() + static_cast<ptrdiff_t>(k * frameBytes), full.pcm.end());
            ASSERT_TRUE(from == want) << name << " rate " << c.rate << " precision " << c.precision << " output "
                                      << c.output << ": seek to frame " << k << ", " << from.size() << " bytes against "
                                      << want.size();
        }
    }
}

}  // namespace
}  // namespace quarvel
