// SPDX-License-Identifier: BSD-2-Clause
// Exact length and seeking: a scan's frames and counts against a decode's,
// from memory and from a file; a seek to every 37th frame gives, sample for
// sample, what a decode from the start gives from there on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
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

// A file that ends in a hole (a stream extended with truncate) scans as the
// same bytes in memory, zeros and all, though the hole is never read;
// trailing frames of another stream count the hole as skipped.
TEST(HandleScan, AFileEndingInAHoleScansAsItsZerosWould) {
    constexpr uint64_t kHole = uint64_t{16} << 20;
    test::TempDir dir;
    for (const char* name : {"clean_44k_stereo_128.mp2", "damaged_junk.mp2", "join_44k_then_22k.mp2"}) {
        Bytes stream = test::ReadRealWorld(name);
        const std::string path = dir.File(name);
        test::WriteFileBytes(path, stream);
        stream.resize(stream.size() + kHole);
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(stream.size())), 0);
        quarvel_scan memory{}, file{};
        memory.struct_size = file.struct_size = sizeof memory;
        ASSERT_EQ(quarvel_scan_memory(stream.data(), stream.size(), &memory, nullptr, 0), QUARVEL_OK) << name;
        ASSERT_EQ(quarvel_scan_file(path.c_str(), &file, nullptr, 0), QUARVEL_OK) << name;
        EXPECT_EQ(file.frames, memory.frames) << name;
        EXPECT_EQ(file.frames_concealed, memory.frames_concealed) << name;
        EXPECT_EQ(file.bytes_skipped, memory.bytes_skipped) << name;
        EXPECT_EQ(file.stream_end, memory.stream_end) << name;
        EXPECT_EQ(file.tags, memory.tags) << name;
        if (std::string(name) == "join_44k_then_22k.mp2") {
            EXPECT_GT(memory.bytes_skipped, kHole);
        }
    }
}

// A scanner fed in pieces finds what the scan of the whole input in memory
// finds, field for field, the first frame's header and the refusals
// included; the refusals come within the bytes a decoder looks at, so
// endless input without frames ends.
TEST(HandleScan, AScannerFedInPiecesFindsWhatTheMemoryScanFinds) {
    std::vector<std::string> names;
    for (const char* name : {"apev2_end.mp2",
                             "apev2_id3v1_end.mp2",
                             "bwf_bext.wav",
                             "clean_44k_stereo_128.mp2",
                             "damaged_cut.mp2",
                             "damaged_flip.mp2",
                             "damaged_junk.mp2",
                             "damaged_midframe.mp2",
                             "damaged_zeros.mp2",
                             "id3v1_end.mp2",
                             "id3v24_footer.mp2",
                             "id3v2_padding.mp2",
                             "id3v2_picture.mp2",
                             "join_44k_then_22k.mp2",
                             "mode_mono_then_stereo.mp2",
                             "riff_ffmpeg.wav",
                             "splice_128_192.mp2",
                             "vbr_twolame.mp2",
                             "layer1.mp1",
                             "layer3.mp3",
                             "program_stream.mpg",
                             "transport_stream.ts"})
        names.push_back(name);
    const Bytes zeros(200000, 0);
    for (const std::string& name : names) {
        const Bytes stream = test::ReadRealWorld(name);
        const Scanned want = ScanMemory(stream);
        for (size_t piece : {size_t{1}, size_t{777}, size_t{65536}, stream.size()}) {
            SCOPED_TRACE(name + " in pieces of " + std::to_string(piece));
            quarvel_scanner* s = nullptr;
            ASSERT_EQ(quarvel_scanner_create(&s), QUARVEL_OK);
            int r = QUARVEL_OK;
            for (size_t at = 0; at < stream.size() && r == QUARVEL_OK; at += piece)
                r = quarvel_scanner_feed(s, stream.data() + at, std::min(piece, stream.size() - at));
            quarvel_scan got{};
            got.struct_size = sizeof got;
            uint8_t header[4] = {};
            if (r == QUARVEL_OK) r = quarvel_scanner_finish(s, &got, header);
            EXPECT_EQ(r, want.status);
            if (r != QUARVEL_OK) {
                EXPECT_STRNE(quarvel_scanner_error_text(s), "");
                quarvel_scanner_destroy(s);
                continue;
            }
            EXPECT_EQ(got.frames, want.scan.frames);
            EXPECT_EQ(got.samples, want.scan.samples);
            EXPECT_EQ(got.sample_rate, want.scan.sample_rate);
            EXPECT_EQ(got.duration_us, want.scan.duration_us);
            EXPECT_EQ(got.frames_concealed, want.scan.frames_concealed);
            EXPECT_EQ(got.bytes_skipped, want.scan.bytes_skipped);
            EXPECT_EQ(got.stream_start, want.scan.stream_start);
            EXPECT_EQ(got.stream_end, want.scan.stream_end);
            EXPECT_EQ(got.wrapper, want.scan.wrapper);
            EXPECT_EQ(got.tags, want.scan.tags);
            EXPECT_EQ(got.changes, want.scan.changes);
            EXPECT_EQ(std::memcmp(header, stream.data() + want.scan.stream_start, 4), 0);
            quarvel_stream_info info{};
            info.struct_size = sizeof info;
            EXPECT_EQ(quarvel_scanner_stream_info(s, &info), QUARVEL_OK);
            EXPECT_EQ(info.sample_rate, want.scan.sample_rate);
            quarvel_scanner_destroy(s);
        }
    }
    quarvel_scanner* s = nullptr;
    ASSERT_EQ(quarvel_scanner_create(&s), QUARVEL_OK);
    size_t fed = 0;
    int r = QUARVEL_OK;
    while (r == QUARVEL_OK && fed < zeros.size()) {
        r = quarvel_scanner_feed(s, zeros.data(), 4096);
        fed += 4096;
    }
    EXPECT_EQ(r, QUARVEL_ERROR_NO_STREAM);
    EXPECT_LE(fed, 36864u);  // the first 32678 bytes decide
    quarvel_scanner_destroy(s);
}

// A path that cannot seek is read once to its end, as a scanner reads it,
// and the result says so; a path that is no file says why in errno.
TEST(HandleScan, AScanOfAFifoOrADeviceReadsItAsAStream) {
    signal(SIGPIPE, SIG_IGN);  // a scan that stops reading must not end the test
    test::TempDir dir;
    const Bytes stream = test::ReadRealWorld("damaged_junk.mp2");
    const Scanned want = ScanMemory(stream);
    ASSERT_EQ(want.status, QUARVEL_OK);
    const std::string fifo = dir.File("fifo.mp2");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bool written = false;
    std::thread writer([&] {
        // Waits (a while) for the scan to open the FIFO for reading.
        int fd = -1;
        for (int i = 0; i < 500 && fd < 0; ++i) {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd < 0) return;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        written = write(fd, stream.data(), stream.size()) == static_cast<ssize_t>(stream.size());
        close(fd);
    });
    quarvel_scan got{};
    got.struct_size = sizeof got;
    std::vector<uint64_t> offsets(want.offsets.size() + 8);
    const int r = quarvel_scan_file(fifo.c_str(), &got, offsets.data(), offsets.size());
    writer.join();
    EXPECT_TRUE(written);
    ASSERT_EQ(r, QUARVEL_OK);
    EXPECT_EQ(got.streamed, 1);
    EXPECT_EQ(got.frames, want.scan.frames);
    EXPECT_EQ(got.bytes_skipped, want.scan.bytes_skipped);
    EXPECT_EQ(got.stream_end, want.scan.stream_end);
    offsets.resize(got.frames);
    EXPECT_TRUE(offsets == want.offsets);

    const std::string file = dir.File("file.mp2");
    test::WriteFileBytes(file, stream);
    EXPECT_EQ(quarvel_scan_file(file.c_str(), &got, nullptr, 0), QUARVEL_OK);
    EXPECT_EQ(got.streamed, 0);
    // Devices: one that ends at once, one that never ends (refused within the bytes a first frame is looked for in).
    EXPECT_EQ(quarvel_scan_file("/dev/null", &got, nullptr, 0), QUARVEL_ERROR_NO_STREAM);
    EXPECT_EQ(quarvel_scan_file("/dev/zero", &got, nullptr, 0), QUARVEL_ERROR_NO_STREAM);
    errno = 0;
    EXPECT_EQ(quarvel_scan_file(dir.path().c_str(), &got, nullptr, 0), QUARVEL_ERROR_IO);
    EXPECT_EQ(errno, EISDIR);
    errno = 0;
    EXPECT_EQ(quarvel_scan_file(dir.File("missing").c_str(), &got, nullptr, 0), QUARVEL_ERROR_IO);
    EXPECT_EQ(errno, ENOENT);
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
    EXPECT_GE(quarvel_decoder_read(d, out.data(), out.size(), &got), 0);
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

// A gap's concealed slots share the offset of the frame after them: a seek
// to that frame, or into the gap, gives the full decode's PCM from there.
TEST(HandleSeek, AroundAConcealedGapEqualsTheFullDecodeFromThere) {
    size_t gaps = 0;
    for (const char* name : {"damaged_flip.mp2", "damaged_junk.mp2", "damaged_cut.mp2", "damaged_midframe.mp2"}) {
        const Bytes stream = test::ReadRealWorld(name);
        const quarvel_options o = Options(0, 0, 0);
        const test::HandleRun full = DecodeWithHandle(stream, o);
        const Scanned s = ScanMemory(stream);
        ASSERT_EQ(s.status, QUARVEL_OK);
        const size_t frameBytes = full.info.frame_bytes;
        for (uint64_t k = 1; k < s.offsets.size(); ++k) {
            if (s.offsets[k - 1] != s.offsets[k]) continue;
            ++gaps;
            for (const uint64_t target : {k - 1, k}) {
                const Bytes from = DecodeFrom(stream, o, s.offsets, target);
                const Bytes want(full.pcm.begin() + static_cast<ptrdiff_t>(target * frameBytes), full.pcm.end());
                EXPECT_TRUE(from == want)
                    << name << ": seek to frame " << target << ", " << from.size() << " bytes against " << want.size();
            }
        }
    }
    EXPECT_GT(gaps, 0u) << "the fixtures hold a concealed slot";
}

}  // namespace
}  // namespace quarvel
