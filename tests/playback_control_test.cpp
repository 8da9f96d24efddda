// SPDX-License-Identifier: BSD-2-Clause
#include "platform/wave_out_driver.h"
#include "playback/playback_routines.h"
#include "playback_test_support.h"
#include "stream/bitstream_block.h"

namespace quarvel::test {
namespace {

using PlaybackControl = PlaybackTest;

TEST_F(PlaybackControl, StopFromEveryStateReleasesEverythingTwice) {
    std::string path = Write("in.mp2", SilentFrames(100));
    std::vector<uint8_t> s = SilentFrames(10);
    struct State {
        const char* name;
        std::function<void()> reach;
    } states[] = {
        {"idle", [] {}},
        {"host decoding",
         [&] {
             PCMWAVEFORMAT format{};
             ASSERT_NE(PREPSYNCSOUND(s.data(), static_cast<uint32_t>(s.size()), &format, 0, 3, 2), 0);
         }},
        {"host block allocated", [] { INITBSBUFFER(); }},
        {"failed load", [&] { ASSERT_EQ(Load(dir.File("missing")), 4); }},
        {"loaded", [&] { ASSERT_EQ(Load(path), 0); }},
        {"playing",
         [&] {
             ASSERT_EQ(Load(path), 0);
             ASSERT_EQ(PLAYSYNCSOUND(), 0);
             SimulatedAudioAdvance(900);
             ASSERT_EQ(DOSOUNDSTUFF(), 0);
             SimulatedAudioAdvance(100);
         }},
        {"loaded without a device",
         [&] {
             ASSERT_EQ(Load(path), 0);
             ASSERT_EQ(MODIFYDECODE(9, 3, 0), 0);  // a rate the engine refuses
             ASSERT_EQ(library.playback.device, 0);
         }},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        state.reach();
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(STOPPLAY(), 0);
            EXPECT_EQ(library.decoder.busy, 0);
            EXPECT_EQ(library.playback.decoderReady, 0);
            EXPECT_EQ(library.playback.device, 0);
            EXPECT_EQ(library.playback.sourceFile, -1);
            EXPECT_EQ(library.playback.stallPending.load(), 0);
            EXPECT_FALSE(WaveRingHeld(library.playback));
            EXPECT_EQ(library.decoder.block.data, nullptr);
            for (uint32_t k = 0; k < kMaxWaveStreams; ++k) EXPECT_EQ(OpenStreamAt(k), nullptr);
        }
        ASSERT_EQ(Load(path), 0);
        STOPPLAY();
    }
}

TEST_F(PlaybackControl, PositionRecalibratesFromTheMeasuredSpeed) {
    // Quarter stereo of 44.1 kHz: 44100 bytes a second.
    std::string path = Write("in.mp2", SilentFrames(400));
    ASSERT_EQ(Load(path, 0, 1, 4), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    uint32_t duration = library.playback.info.durationMs;
    uint32_t total = library.playback.info.totalBytes;
    // Nothing played yet: nothing changes.
    EXPECT_EQ(SOUNDPOSITION(), 5000u);
    EXPECT_EQ(library.playback.info.durationMs, duration);
    // 44100 bytes in 1000 ms: ratio 4, the duration is re-estimated.
    SimulatedAudioAdvance(1000);
    EXPECT_EQ(SOUNDPOSITION(), 6000u);
    EXPECT_EQ(library.playback.info.durationMs, static_cast<uint32_t>(1000ull * total / 44100));
    EXPECT_EQ(library.playback.timeBase, 0u);
    STOPPLAY();

    // The same bytes in 3000 ms: ratio 1, a re-base; the duration stays.
    ASSERT_EQ(Load(path, 0, 1, 4), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    uint32_t start = *startTime;
    SimulatedAudioSetSpeed(1, 3);
    SimulatedAudioAdvance(3000);
    EXPECT_EQ(SOUNDPOSITION(), start + 3000);
    EXPECT_EQ(library.playback.info.durationMs, duration);
    EXPECT_EQ(library.playback.playedBase, 44100u);
    EXPECT_EQ(library.playback.timeBase, 3000u);
    STOPPLAY();

    // Without the option only the clock is read.
    ASSERT_EQ(Load(path), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    SimulatedAudioSetSpeed(1, 1);
    SimulatedAudioAdvance(1000);
    EXPECT_EQ(SOUNDPOSITION(), SimulatedAudioClock());
    EXPECT_EQ(library.playback.info.durationMs, duration);
}

TEST_F(PlaybackControl, ModifyWithUnchangedValuesDoesNothing) {
    Settings(2, 3, 0);
    ASSERT_EQ(Load(Write("in.mp2", SilentFrames(100))), 0);
    WaveOutHandle device = library.playback.device;
    // The first call compares with (0, 0, 0), not with the current settings.
    EXPECT_EQ(MODIFYDECODE(0, 0, 0), 0);
    EXPECT_EQ(library.playback.device, device);
    EXPECT_EQ(SimulatedAudioOpens().size(), 1u);
    EXPECT_NE(MODIFYDECODE(2, 3, 1), 0);
    EXPECT_EQ(MODIFYDECODE(2, 3, 1), 0);
    EXPECT_EQ(SimulatedAudioOpens().size(), 2u);
}

TEST_F(PlaybackControl, ModifyFromQuarterToHalfResumesAfterTheLastFrameDecoded) {
    std::vector<uint8_t> s = DataBytes("mpeg1_44k_stereo_128_padded.mp2");
    std::vector<size_t> offsets = FrameOffsets(s, 417);
    ASSERT_EQ(offsets.size(), 96u);
    // The load decodes 5 x 14 frames; the change decodes on from frame 70 with a fresh history.
    std::vector<uint8_t> expected = ReferencePcm(s, offsets[70], 26, 1, 3, 0);
    ASSERT_EQ(expected.size(), 26u * 2304);
    Settings(2, 3, 0);
    ASSERT_EQ(Load(DataFile("mpeg1_44k_stereo_128_padded.mp2")), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    SimulatedAudioAdvance(200);
    size_t before = SimulatedAudioPlayed().size();

    uint16_t device = MODIFYDECODE(1, 3, 0);
    EXPECT_NE(device, 0);
    EXPECT_EQ(device, library.playback.device);
    SimulatedOpen open = SimulatedAudioOpens().back();
    EXPECT_EQ(open.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(open.format.nChannels, 2);
    EXPECT_EQ(library.settings.current.nr, 1);
    for (int i = 0; i < kWaveRingEntries; ++i) {
        EXPECT_EQ(BufferLength(i), 7u * 2304);
        EXPECT_EQ(library.playback.waveRing[i].header->dwFlags.load(), WHDR_DONE | WHDR_PREPARED);
    }
    std::vector<uint8_t> ring;
    for (const WaveRingEntry& e : library.playback.waveRing) ring.insert(ring.end(), e.buffer, e.buffer + 7 * 2304);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ring.begin()));
    EXPECT_TRUE(std::all_of(ring.begin() + static_cast<std::ptrdiff_t>(expected.size()), ring.end(),
                            [](uint8_t b) { return b == 0; }));

    // Loaded, not playing: the start is set anew.
    SimulatedAudioAdvance(500);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    EXPECT_EQ(*startTime, SimulatedAudioClock());
    SimulatedAudioAdvance(300);
    std::vector<uint8_t> played = SimulatedAudioPlayed();
    ASSERT_EQ(played.size(), before + 300 * 88200 / 1000);
    EXPECT_TRUE(std::equal(played.begin() + static_cast<std::ptrdiff_t>(before), played.end(), expected.begin()));
}

TEST_F(PlaybackControl, ModifyKeepsOneChannelForASingleChannelStream) {
    ASSERT_EQ(Load(Write("mono.mp2", SilentFrames(100, 417, 0xFD, 0x80, 0xC0))), 0);
    EXPECT_NE(MODIFYDECODE(1, 3, 0), 0);
    EXPECT_EQ(SimulatedAudioOpens().back().format.nChannels, 1);
    EXPECT_EQ(library.settings.current.nc, 1);
    EXPECT_EQ(library.playback.lastModify.nc, 0);
    EXPECT_EQ(BufferLength(0), 14u * 1152);
}

TEST_F(PlaybackControl, ModifyNearTheHostBlocksEndQueuesNoStalePcm) {
    INITBSBUFFER();
    std::vector<uint8_t> s = SilentFrames(20);
    std::copy(s.begin(), s.end(), library.decoder.block.data);
    ASSERT_EQ(Load(">"), 0);
    ASSERT_EQ(BufferLength(0), 14u * 1152);
    // Decoding has reached the block's end: nothing is left for the new settings.
    EXPECT_NE(MODIFYDECODE(1, 3, 0), 0);
    for (int i = 0; i < kWaveRingEntries; ++i) EXPECT_EQ(BufferLength(i), 0u);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    EXPECT_EQ(SimulatedAudioWrites(), 0u);
}

TEST_F(PlaybackControl, ModifyFailuresLeaveTheSoundForStop) {
    std::string path = Write("in.mp2", SilentFrames(100));
    ASSERT_EQ(Load(path), 0);
    SimulatedAudioFailOpen(true);
    EXPECT_EQ(MODIFYDECODE(1, 3, 0), 0);
    EXPECT_FALSE(WaveRingHeld(library.playback));
    EXPECT_EQ(library.playback.sourceFile, -1);
    STOPPLAY();
    ASSERT_EQ(Load(path), 0);
    SimulatedAudioFailPrepareAt(3);
    EXPECT_EQ(MODIFYDECODE(1, 3, 0), 0);
    EXPECT_FALSE(WaveRingHeld(library.playback));
    for (uint32_t k = 0; k < kMaxWaveStreams; ++k) EXPECT_EQ(OpenStreamAt(k), nullptr);
    // Nothing loaded at all.
    STOPPLAY();
    EXPECT_EQ(MODIFYDECODE(0, 3, 1), 0);
}

}  // namespace
}  // namespace quarvel::test
