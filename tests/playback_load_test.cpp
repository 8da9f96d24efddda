// SPDX-License-Identifier: BSD-2-Clause
#include <cstddef>

#include "platform/wave_out_driver.h"
#include "playback/playback_routines.h"
#include "playback_test_support.h"
#include "quarvel/decoder.h"
#include "stream/bitstream_block.h"

namespace quarvel::test {
namespace {

class PlaybackLoad : public PlaybackTest {
  protected:
    // Nothing is held: no device, no ring, no block, source closed.
    void ExpectNothingHeld() {
        EXPECT_EQ(library.playback.device, 0);
        EXPECT_FALSE(WaveRingHeld(library.playback));
        EXPECT_EQ(library.decoder.block.data, nullptr);
        EXPECT_EQ(library.playback.sourceFile, -1);
        for (uint32_t i = 0; i < kMaxWaveStreams; ++i) EXPECT_EQ(OpenStreamAt(i), nullptr);
    }
};

TEST(PlaybackInfoRecord, HasTheThirtyByteLayout) {
    EXPECT_EQ(sizeof(PlaybackInfo), 30u);
    EXPECT_EQ(offsetof(PlaybackInfo, durationMs), 0u);
    EXPECT_EQ(offsetof(PlaybackInfo, startTime), 4u);
    EXPECT_EQ(offsetof(PlaybackInfo, totalBytes), 8u);
    EXPECT_EQ(offsetof(PlaybackInfo, reserved1), 12u);
    EXPECT_EQ(offsetof(PlaybackInfo, scaledProduct), 28u);
}

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> WithFrameAt(std::vector<uint8_t> s, size_t at, std::initializer_list<uint8_t> header) {
    std::copy(header.begin(), header.end(), s.begin() + static_cast<std::ptrdiff_t>(at));
    return s;
}

TEST_F(PlaybackLoad, EachFailureHasItsResultAndHoldsNothingButTheBusyFlag) {
    // A forbidden bit-rate index gives no length: two such headers 31855 bytes
    // apart (where a length from the all-ones bit rate would wrap to) are no frame.
    std::vector<uint8_t> zeros(40000, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t result;
    } cases[] = {
        {"empty", {}, 3},
        {"text", Text("hello, this is no MPEG audio stream"), 8},
        // Index 15 gives no frame length, so no frame is found there.
        {"index 15", WithFrameAt(WithFrameAt(zeros, 0, {0xFF, 0xFD, 0xF0, 0}), 31855, {0xFF, 0xFD, 0xF0, 0}), 8},
        {"Layer I", SilentFrames(20, 276, 0xFF, 0x80, 0x00), 7},  // 256 kbit/s at 44.1 kHz: 69 slots of 4 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(Write("in.mp2", c.bytes)), c.result);
        EXPECT_EQ(library.decoder.busy, 1);
        EXPECT_EQ(library.playback.decoderReady, 0);
        ExpectNothingHeld();
        ASSERT_EQ(info, &library.playback.info.durationMs);
        EXPECT_EQ(library.playback.info.durationMs, 0u);
        STOPPLAY();
        EXPECT_EQ(library.decoder.busy, 0);
    }
    // Settings are not range-checked when given; the decoder set-up refuses these.
    for (int16_t nr : {int16_t{3}, int16_t{40}, int16_t{-1}}) {
        Settings(nr, 3, 0);
        EXPECT_EQ(Load(Write("in.mp2", SilentFrames(100))), 7);
        ExpectNothingHeld();
        STOPPLAY();
    }
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(PlaybackLoad, MissingSourcesAreReportedWithTheirName) {
    std::string missing = dir.File("missing.mp2");
    EXPECT_EQ(Load(missing), 4);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "Unable to open file " + missing + "!");
    EXPECT_EQ(library.decoder.busy, 1);
    ExpectNothingHeld();
    STOPPLAY();
    // A number the library never issued names no block.
    for (const char* source : {"!123456", "!", "!12x", "!-1", "!99999999999"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(Load(source), 4);
        ExpectNothingHeld();
        STOPPLAY();
    }
    // The host block needs INITBSBUFFER first: without it there is nothing to
    // open (no lack of memory).
    EXPECT_EQ(Load(">"), 4);
    EXPECT_EQ(info, nullptr);
    ExpectNothingHeld();
}

TEST_F(PlaybackLoad, DeviceFailuresReleaseEverything) {
    std::string path = Write("in.mp2", SilentFrames(100));
    SimulatedAudioFailOpen(true);
    EXPECT_EQ(Load(path), 5);
    ExpectNothingHeld();
    STOPPLAY();
    // The third prepare fails: the two before it are undone and the device closed.
    SimulatedAudioFailPrepareAt(2);
    EXPECT_EQ(Load(path), 5);
    ExpectNothingHeld();
    EXPECT_EQ(library.playback.info.durationMs, 0u);
    STOPPLAY();
    EXPECT_EQ(Load(path), 0);
}

TEST_F(PlaybackLoad, ALoadWhileBusyDoesNothing) {
    std::string path = Write("in.mp2", SilentFrames(100));
    ASSERT_EQ(Load(path), 0);
    WaveOutHandle device = library.playback.device;
    uint32_t* firstInfo = info;
    EXPECT_EQ(Load(path), 0);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(startTime, nullptr);
    EXPECT_EQ(library.playback.device, device);
    EXPECT_EQ(firstInfo, &library.playback.info.durationMs);
    EXPECT_EQ(SimulatedAudioOpens().size(), 1u);
}

TEST_F(PlaybackLoad, FillsFiveBuffersWithWholeFramesAndOpensTheDevice) {
    struct Case {
        int16_t nr, nc;
        uint32_t pcmBytes, bufferBytes;
        uint16_t channels;
        uint32_t rate;
    } cases[] = {
        {2, 0, 1152, 14 * 1152, 2, 11025},
        {0, 0, 4608, 3 * 4608, 2, 44100},
        {1, 1, 1152, 14 * 1152, 1, 22050},
    };
    std::string path = Write("in.mp2", SilentFrames(100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferBytes);
        Settings(c.nr, 3, c.nc);
        ASSERT_EQ(Load(path), 0);
        EXPECT_EQ(library.playback.maxFrameBytes, 418);
        for (int i = 0; i < kWaveRingEntries; ++i) {
            EXPECT_EQ(BufferLength(i), c.bufferBytes);
            EXPECT_EQ(library.playback.waveRing[i].header->dwFlags.load(), WHDR_DONE | WHDR_PREPARED);
        }
        SimulatedOpen open = SimulatedAudioOpens().back();
        EXPECT_EQ(open.device, -1);
        EXPECT_TRUE(open.callback);
        EXPECT_EQ(open.format.nChannels, c.channels);
        EXPECT_EQ(open.format.nSamplesPerSec, c.rate);
        EXPECT_EQ(open.format.nAvgBytesPerSec, c.rate * c.channels * 2);
        // 41700 bytes at 16000 bytes per second.
        EXPECT_EQ(library.playback.info.durationMs, 2606u);
        EXPECT_EQ(library.playback.info.totalBytes, 100u * c.pcmBytes);  // every frame consumed 417 bytes
        EXPECT_EQ(library.playback.info.startTime, 5000u);
        EXPECT_EQ(library.playback.info.scaledProduct, 2);
        STOPPLAY();
    }
}

TEST_F(PlaybackLoad, ASingleChannelStreamForcesOneOutputChannel) {
    Settings(2, 3, 0);
    ASSERT_EQ(Load(Write("mono.mp2", SilentFrames(100, 417, 0xFD, 0x80, 0xC0))), 0);
    EXPECT_EQ(library.settings.current.nc, 1);
    EXPECT_EQ(library.playback.format.nChannels, 1);
    EXPECT_EQ(library.playback.pcmBytesPerFrame, 576);
    EXPECT_EQ(BufferLength(0), 28u * 576);
}

TEST_F(PlaybackLoad, TheBuffersHoldTheDecodedStream) {
    std::vector<uint8_t> s = DataBytes("mpeg1_44k_stereo_128_padded.mp2");
    std::vector<uint8_t> expected = ReferencePcm(s, 0, 70, 2, 3, 0);
    ASSERT_EQ(expected.size(), 70u * 1152);
    ASSERT_EQ(Load(DataFile("mpeg1_44k_stereo_128_padded.mp2")), 0);
    std::vector<uint8_t> ring;
    for (const WaveRingEntry& e : library.playback.waveRing) ring.insert(ring.end(), e.buffer, e.buffer + 16128);
    EXPECT_TRUE(ring == expected);
}

TEST_F(PlaybackLoad, AStartPositionBeginsAtTheNextFrame) {
    // 41700 / 3 = 13900 falls inside frame 33; frame 34 starts at 14178.
    ASSERT_EQ(Load(Write("in.mp2", SilentFrames(100)), 1, 3), 0);
    EXPECT_EQ(library.playback.startOffset, 14178u);
    EXPECT_EQ(library.playback.remainingBytes, 41700u - 14178u);
    EXPECT_EQ(library.playback.info.durationMs, 27522u * 1000 / 16000);
    STOPPLAY();
    // At or past the end there is nothing to play.
    EXPECT_EQ(Load(Write("in.mp2", SilentFrames(100)), 3, 3), 8);
}

TEST_F(PlaybackLoad, TheHostBlockScanStopsAtTheBlocksEnd) {
    uint8_t** block = INITBSBUFFER();
    ASSERT_NE(*block, nullptr);
    // A frame 136 bytes before the end whose successor starts 281 bytes into
    // the block: the host block is played once, so a frame that runs past its
    // end is no frame of it, and nothing follows the one at 281.
    std::vector<uint8_t> frames = SilentFrames(2);
    std::copy(frames.begin(), frames.begin() + 136, *block + 65400);
    std::copy(frames.begin() + 136, frames.end(), *block);
    EXPECT_EQ(Load(">"), 8);
    EXPECT_EQ(*block, nullptr);  // the release frees the host's block too
}

TEST_F(PlaybackLoad, AMemoryBlockPlaysAsAFileDoes) {
    std::vector<uint8_t> s = DataBytes("mpeg2_22k_stereo_64_padded.mp2");
    uint32_t handle = MEMBLOCKALLOC(static_cast<uint32_t>(4 + s.size()));
    ASSERT_NE(handle, 0u);
    auto* data = static_cast<uint8_t*>(MEMBLOCKLOCK(handle));
    uint32_t length = static_cast<uint32_t>(s.size());
    std::memcpy(data, &length, 4);
    std::memcpy(data + 4, s.data(), s.size());
    MEMBLOCKUNLOCK(handle);
    std::string source = "!" + std::to_string(handle);

    // Its duration comes from its own first frame (64 kbit/s), before any file was asked about.
    uint32_t* zero = nullptr;
    uint32_t* duration = nullptr;
    EXPECT_EQ(LOADSYNCSOUND(source.c_str(), 0, 0, &zero, &duration, 0, 0), 0);
    EXPECT_EQ(*duration, length * 1000u / 8000u);

    std::vector<uint8_t> expected = ReferencePcm(s, 0, 39, 2, 3, 0);
    ASSERT_EQ(Load(source), 0);
    EXPECT_EQ(library.playback.info.durationMs, length * 1000u / 8000u);
    EXPECT_EQ(library.playback.sourceKind, kSourceMemoryBlock);
    // 1152 bytes a frame at 5512 Hz stereo: 14 frames a buffer, the stream's 39 in the first three.
    std::vector<uint8_t> ring;
    for (int i = 0; i < 3; ++i)
        ring.insert(ring.end(), library.playback.waveRing[i].buffer,
                    library.playback.waveRing[i].buffer + (i < 2 ? 14 : 11) * 1152);
    ASSERT_EQ(ring.size(), expected.size());
    size_t first = 0;
    while (first < ring.size() && ring[first] == expected[first]) ++first;
    EXPECT_EQ(first, ring.size());
    STOPPLAY();
    MEMBLOCKFREE(handle);
}

TEST_F(PlaybackLoad, DurationQueries) {
    std::vector<uint8_t> big = SilentFrames(2, 417);
    big.resize(1000000, 0);
    std::string path = Write("big.mp2", big);
    uint32_t* zero = nullptr;
    uint32_t* duration = nullptr;
    EXPECT_EQ(LOADSYNCSOUND(path.c_str(), 0, 0, &zero, &duration, 0, 0), 0);
    ASSERT_NE(duration, nullptr);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(*duration, 62500u);
    EXPECT_EQ(*zero, 0u);

    // Free format: the bit rate follows from the 600-byte frames at 48 kHz (200 kbit/s).
    EXPECT_EQ(LOADSYNCSOUND(DataFile("mpeg1_48k_free_200.mp2").c_str(), 0, 0, &zero, &duration, 0, 0), 0);
    EXPECT_EQ(*duration, 37800u * 1000 / 25000);

    // A file that cannot be opened has no duration; the user is told.
    EXPECT_EQ(LOADSYNCSOUND(dir.File("none").c_str(), 0, 0, &zero, &duration, 0, 0), 0);
    EXPECT_EQ(*duration, 0u);
    EXPECT_EQ(messages.texts.size(), 1u);

    // While a sound is loaded the query answers 1 and leaves the sound alone.
    ASSERT_EQ(Load(path), 0);
    uint32_t loadedDuration = library.playback.info.durationMs;
    EXPECT_EQ(LOADSYNCSOUND(DataFile("mpeg1_48k_free_200.mp2").c_str(), 0, 0, &zero, &duration, 0, 0), 1);
    EXPECT_EQ(library.playback.info.durationMs, loadedDuration);
    EXPECT_EQ(library.decoder.headerInfo.sampling_frequency, 0);
}

TEST_F(PlaybackLoad, AFreeFormatStreamLoadsWithItsFrameLength) {
    ASSERT_EQ(Load(DataFile("mpeg1_48k_free_200.mp2")), 0);
    EXPECT_EQ(library.playback.maxFrameBytes, 601);
    EXPECT_EQ(library.playback.bitRate, 200000u);
    EXPECT_EQ(library.playback.info.durationMs, 1512u);
}

// The public estimate is the duration query's answer, from memory or a file,
// whatever surrounds the stream.
TEST_F(PlaybackLoad, ThePublicEstimateIsTheQuerysAnswer) {
    const char* const names[] = {"mpeg1_48k_free_200.mp2",        "mpeg2_22k_stereo_64_padded.mp2",
                                 "realworld/apev2_id3v1_end.mp2", "realworld/id3v2_padding.mp2",
                                 "realworld/bwf_bext.wav",        "realworld/riff_ffmpeg.wav",
                                 "realworld/layer3.mp3",          "realworld/transport_stream.ts"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string path = DataFile(name);
        uint32_t* zero = nullptr;
        uint32_t* duration = nullptr;
        ASSERT_EQ(LOADSYNCSOUND(path.c_str(), 0, 0, &zero, &duration, 0, 0), 0);
        const std::vector<unsigned char> bytes = ReadFileBytes(path);
        uint32_t fromMemory = 1, fromFile = 1;
        ASSERT_EQ(quarvel_estimate_duration_memory(bytes.data(), bytes.size(), &fromMemory), QUARVEL_OK);
        ASSERT_EQ(quarvel_estimate_duration_file(path.c_str(), &fromFile), QUARVEL_OK);
        EXPECT_EQ(fromMemory, *duration);
        EXPECT_EQ(fromFile, *duration);
    }
    // The tags are left out: an ID3v1 tag adds nothing.
    const std::vector<unsigned char> plain = ReadFileBytes(DataFile("mpeg1_44k_stereo_128_padded.mp2"));
    std::vector<unsigned char> tagged = plain;
    tagged.insert(tagged.end(), {'T', 'A', 'G'});
    tagged.resize(plain.size() + 128, 0);
    uint32_t a = 0, b = 0;
    ASSERT_EQ(quarvel_estimate_duration_memory(plain.data(), plain.size(), &a), QUARVEL_OK);
    ASSERT_EQ(quarvel_estimate_duration_memory(tagged.data(), tagged.size(), &b), QUARVEL_OK);
    EXPECT_EQ(a, static_cast<uint32_t>(plain.size() * 1000 / 16000));
    EXPECT_EQ(b, a);

    uint32_t ms = 7;
    EXPECT_EQ(quarvel_estimate_duration_memory(nullptr, 0, &ms), QUARVEL_OK);
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(quarvel_estimate_duration_memory(nullptr, 1, &ms), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(quarvel_estimate_duration_memory(plain.data(), plain.size(), nullptr), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(quarvel_estimate_duration_file(nullptr, &ms), QUARVEL_ERROR_ARGUMENT);
    EXPECT_EQ(quarvel_estimate_duration_file(dir.File("none").c_str(), &ms), QUARVEL_ERROR_IO);
    EXPECT_TRUE(messages.texts.empty());  // the public calls tell no user
}

}  // namespace
}  // namespace quarvel::test
