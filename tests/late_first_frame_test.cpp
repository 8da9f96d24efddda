// SPDX-License-Identifier: BSD-2-Clause
// Where a stream's first frame may lie: wholly within its first 32678 bytes,
// on every road alike (decoder, scanner, scans, DECODEFILETOFILE, playback),
// however many bytes that are no frame come before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "playback_test_support.h"
#include "quarvel/decoder.h"
#include "support/handle_decode.h"
#include "support/stream_files.h"
#include "support/temp_dir.h"

namespace quarvel::test {
namespace {

constexpr size_t kReach = 32678;
// 44.1 kHz at 192 kbit/s: the first frame is 626 bytes (not padded).
constexpr size_t kFirstFrameBytes = 626;

Bytes Plain() { return ReadTestStream("mpeg1_44k_stereo_192_ffmpeg.mp2"); }

Bytes Late(size_t zeros) {
    Bytes s(zeros, 0);
    const Bytes plain = Plain();
    s.insert(s.end(), plain.begin(), plain.end());
    return s;
}

struct Lead {
    const char* name;
    size_t zeros;
    bool found;
};
// Where the first frame plus the next header reached 16384 bytes, every
// road gave up: 15759 zero bytes were one too many.
const Lead kLeads[] = {
    {"at the start", 0, true},
    {"past 16 KB", 15759, true},
    {"ending at the bound", kReach - kFirstFrameBytes, true},
    {"ending one byte past the bound", kReach - kFirstFrameBytes + 1, false},
};

int ScanInPieces(const Bytes& s, quarvel_scan* scan) {
    quarvel_scanner* scanner = nullptr;
    EXPECT_EQ(quarvel_scanner_create(&scanner), QUARVEL_OK);
    int r = QUARVEL_OK;
    for (size_t at = 0; at < s.size() && r == QUARVEL_OK; at += 1000)
        r = quarvel_scanner_feed(scanner, s.data() + at, std::min<size_t>(1000, s.size() - at));
    if (r == QUARVEL_OK) r = quarvel_scanner_finish(scanner, scan, nullptr);
    quarvel_scanner_destroy(scanner);
    return r;
}

TEST(LateFirstFrame, EveryDecodingRoadFindsItWithinTheBoundAndNoneBeyond) {
    const quarvel_options o = Options(0, 0, 0);
    const HandleRun plain = DecodeWithHandle(Plain(), o);
    ASSERT_EQ(plain.status, QUARVEL_END);
    const Conversion plainWav = ConvertBytes(Plain(), 0, 0, 0);
    ASSERT_EQ(plainWav.result, 1);
    quarvel_scan plainScan{};
    plainScan.struct_size = sizeof plainScan;
    ASSERT_EQ(quarvel_scan_memory(Plain().data(), Plain().size(), &plainScan, nullptr, 0), QUARVEL_OK);
    TempDir dir;
    for (const Lead& lead : kLeads) {
        SCOPED_TRACE(lead.name);
        const Bytes s = Late(lead.zeros);
        const int refused = QUARVEL_ERROR_NO_STREAM;

        const HandleRun whole = DecodeWithHandle(s, o);
        const HandleRun pieces = DecodeWithHandle(s, o, Pieces{5, 5000, 9000});
        for (const HandleRun* run : {&whole, &pieces}) {
            EXPECT_EQ(run->status, lead.found ? QUARVEL_END : refused);
            EXPECT_TRUE(run->pcm == (lead.found ? plain.pcm : Bytes{})) << "PCM differs";
        }
        EXPECT_EQ(whole.counters.bytes_skipped, lead.found ? lead.zeros : 0);

        quarvel_scan fed{}, memory{}, file{};
        fed.struct_size = memory.struct_size = file.struct_size = sizeof(quarvel_scan);
        const std::string path = dir.File("late.mp2");
        WriteFileBytes(path, s);
        const int results[3] = {ScanInPieces(s, &fed), quarvel_scan_memory(s.data(), s.size(), &memory, nullptr, 0),
                                quarvel_scan_file(path.c_str(), &file, nullptr, 0)};
        for (int i = 0; i < 3; ++i) {
            const quarvel_scan& scan = i == 0 ? fed : i == 1 ? memory : file;
            SCOPED_TRACE(i == 0 ? "scanner" : i == 1 ? "memory scan" : "file scan");
            EXPECT_EQ(results[i], lead.found ? QUARVEL_OK : refused);
            if (!lead.found) continue;
            EXPECT_EQ(scan.stream_start, lead.zeros);
            EXPECT_EQ(scan.frames, plainScan.frames);
        }

        // The playback estimate measures at the first frame's bit rate, 192 kbit/s (none found: none).
        uint32_t ms = 0;
        EXPECT_EQ(quarvel_estimate_duration_memory(s.data(), s.size(), &ms), QUARVEL_OK);
        EXPECT_EQ(ms, lead.found ? s.size() * 1000 / 24000 : 0);

        const Conversion wav = ConvertBytes(s, 0, 0, 0);
        EXPECT_EQ(wav.result, lead.found ? 1 : 0);
        if (lead.found) {
            EXPECT_TRUE(wav.wav == plainWav.wav) << "DECODEFILETOFILE's output differs";
        } else {
            EXPECT_EQ(wav.messages, std::vector<std::string>{"Decoder initialization error."});
        }
    }
}

// A "TAG" near the bound may be an ID3v1 tag that ends the stream: bytes
// without frames around it are still refused (not waited on for ever), and
// a first frame that the tag follows is the stream's last, on the
// decoder's road as on DECODEFILETOFILE's.
TEST(LateFirstFrame, APossibleTagAtTheBoundNeitherStallsNorHidesTheEnd) {
    Bytes junk(32700, 0);
    const char tag[] = "TAG";
    junk.insert(junk.end(), tag, tag + 3);
    junk.resize(40000, 0);
    quarvel_decoder* d = nullptr;
    const quarvel_options o = Options(0, 0, 0);
    ASSERT_EQ(quarvel_decoder_create(&o, &d), QUARVEL_OK);
    uint8_t pcm[4608];
    int r = QUARVEL_OK;
    size_t at = 0;
    for (int round = 0; round < 10 && r >= 0; ++round) {
        size_t taken = 0, got = 0;
        r = quarvel_decoder_feed(d, junk.data() + at, junk.size() - at, &taken);
        at += taken;
        if (r >= 0) r = quarvel_decoder_read(d, pcm, sizeof pcm, &got);
    }
    EXPECT_EQ(r, QUARVEL_ERROR_NO_STREAM);
    quarvel_decoder_destroy(d);

    Bytes one(kReach - kFirstFrameBytes, 0);
    const Bytes plain = Plain();
    one.insert(one.end(), plain.begin(), plain.begin() + kFirstFrameBytes);
    one.insert(one.end(), tag, tag + 3);
    one.resize(one.size() + 125, 0);
    const HandleRun run = DecodeWithHandle(one, o);
    EXPECT_EQ(run.status, QUARVEL_END);
    EXPECT_EQ(run.pcm.size(), 4608u);
    EXPECT_EQ(run.info.tags, QUARVEL_TAG_ID3V1);
    const Conversion wav = ConvertBytes(one, 0, 0, 0);
    EXPECT_EQ(wav.result, 1);
    EXPECT_TRUE(Bytes(wav.wav.begin() + 44, wav.wav.end()) == run.pcm);
}

class LateFirstFramePlayback : public PlaybackTest {};

// A file and a memory block ("!N", as `quarvel play` holds a pipe) load from
// the late frame, and the duration query measures at its bit rate.
TEST_F(LateFirstFramePlayback, LoadsAndDurationQueriesFindItWithinTheBound) {
    Settings(0, 0, 0);
    const Bytes plain = Plain();
    const Bytes firstPcm = ReferencePcm(plain, 0, 3, 0, 0, 0);
    ASSERT_EQ(firstPcm.size(), 3u * 4608);
    for (const Lead& lead : kLeads) {
        SCOPED_TRACE(lead.name);
        const Bytes s = Late(lead.zeros);
        const std::string path = Write("late.mp2", s);
        uint32_t handle = MEMBLOCKALLOC(static_cast<uint32_t>(4 + s.size()));
        ASSERT_NE(handle, 0u);
        auto* data = static_cast<uint8_t*>(MEMBLOCKLOCK(handle));
        const auto length = static_cast<uint32_t>(s.size());
        std::memcpy(data, &length, 4);
        std::memcpy(data + 4, s.data(), s.size());
        MEMBLOCKUNLOCK(handle);
        for (const std::string& source : {path, "!" + std::to_string(handle)}) {
            SCOPED_TRACE(source);
            uint32_t* zero = nullptr;
            uint32_t* duration = nullptr;
            ASSERT_EQ(LOADSYNCSOUND(source.c_str(), 0, 0, &zero, &duration, 0, 0), 0);
            ASSERT_EQ(Load(source), lead.found ? 0 : 8);
            if (lead.found) {
                EXPECT_EQ(*duration, length * 1000ull / 24000);
                EXPECT_EQ(library.playback.startOffset, lead.zeros);
                EXPECT_EQ(std::memcmp(library.playback.waveRing[0].buffer, firstPcm.data(), firstPcm.size()), 0);
            }
            STOPPLAY();
        }
        MEMBLOCKFREE(handle);
    }
}

}  // namespace
}  // namespace quarvel::test
