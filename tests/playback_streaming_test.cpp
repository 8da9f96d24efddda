// SPDX-License-Identifier: BSD-2-Clause
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "config/decode_settings.h"
#include "playback/playback_routines.h"
#include "playback/sound_calls.h"
#include "playback_test_support.h"
#include "stream/bitstream_block.h"

namespace quarvel::test {
namespace {

class PlaybackStreaming : public PlaybackTest {
  protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        SETPUMPHOOK([](void* pumps) { ++*static_cast<int*>(pumps); }, &pumps);
    }
    void TearDown() override {
        SETPUMPHOOK(nullptr, nullptr);
        PlaybackTest::TearDown();
    }

    // Plays for ms milliseconds with a refill every 20.
    void PlayFor(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 20) {
            SimulatedAudioAdvance(20);
            ASSERT_EQ(DOSOUNDSTUFF(), 0);
        }
    }

    int DoneEntries() const {
        int done = 0;
        for (const WaveRingEntry& e : library.playback.waveRing) done += (e.header->dwFlags.load() & WHDR_DONE) ? 1 : 0;
        return done;
    }

    // Copies a stream into the host's block.
    void FillHostBlock(const std::vector<uint8_t>& s, size_t at = 0) {
        ASSERT_NE(library.decoder.block.data, nullptr);
        std::copy(s.begin(), s.end(), library.decoder.block.data + at);
    }

    int pumps = 0;
};

TEST_F(PlaybackStreaming, PlaysTheDecodedStreamThenSilencePastTheEndOfTheFile) {
    std::vector<uint8_t> s = DataBytes("mpeg1_44k_stereo_128_padded.mp2");
    std::vector<uint8_t> expected = ReferencePcm(s, 0, 96, 2, 3, 0);
    ASSERT_EQ(Load(DataFile("mpeg1_44k_stereo_128_padded.mp2")), 0);
    EXPECT_EQ(PLAYSYNCSOUND(), 0);
    EXPECT_EQ(SimulatedAudioWrites(), 5u);
    EXPECT_EQ(*startTime, 5000u);
    EXPECT_EQ(pumps, 1);
    // 96 frames last 96 x 1152 / 44100 s = 2.5 s; play 4 s.
    PlayFor(4000);
    EXPECT_EQ(pumps, 201);
    std::vector<uint8_t> played = SimulatedAudioPlayed();
    ASSERT_GT(played.size(), expected.size() + 44100);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<std::ptrdiff_t>(expected.size()), played.end(),
                            [](uint8_t b) { return b == 0; }));
    // Past the end every refill still queues a full buffer (of silence).
    uint32_t writes = SimulatedAudioWrites();
    PlayFor(1000);
    EXPECT_GE(SimulatedAudioWrites(), writes + 2);
    EXPECT_EQ(BufferLength(0), 16128u);
}

TEST_F(PlaybackStreaming, ARefillWithNothingReturnedOnlyPumps) {
    ASSERT_EQ(Load(Write("in.mp2", SilentFrames(100))), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    EXPECT_EQ(DOSOUNDSTUFF(), 0);
    EXPECT_EQ(SimulatedAudioWrites(), 5u);
    EXPECT_EQ(pumps, 2);
}

TEST_F(PlaybackStreaming, TheStallStampIsTakenWhenTheFourthBufferReturns) {
    ASSERT_EQ(Load(Write("in.mp2", SilentFrames(200))), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    ASSERT_EQ(*startTime, 5000u);
    // Each buffer holds 16128 bytes at 44100 bytes a second: the fourth is
    // back after 64512 / 44.1 = 1462.9 ms.
    SimulatedAudioAdvance(1462);
    EXPECT_EQ(DoneEntries(), 3);
    EXPECT_EQ(library.playback.stallPending.load(), 0);
    SimulatedAudioAdvance(1);
    EXPECT_EQ(DoneEntries(), 4);
    EXPECT_EQ(library.playback.stallPending.load(), 1);
    EXPECT_EQ(library.playback.stallStamp.load(), 6463u);
    // The fifth coming back changes nothing.
    SimulatedAudioAdvance(1000);
    EXPECT_EQ(DoneEntries(), 5);
    EXPECT_EQ(library.playback.stallStamp.load(), 6463u);
    // The next refill moves the start past the gap since the stamp.
    EXPECT_EQ(DOSOUNDSTUFF(), 0);
    EXPECT_EQ(*startTime, 5000u + (7463u - 6463u));
    EXPECT_EQ(library.playback.stallPending.load(), 0);
}

TEST_F(PlaybackStreaming, TheHostBlockPlaysOnceToItsLastWholeFrame) {
    INITBSBUFFER();
    // 157 frames fill the block up to 67 bytes before its end.
    FillHostBlock(SilentFrames(157));
    ASSERT_EQ(Load(">"), 0);
    EXPECT_FALSE(SimulatedAudioOpens().back().callback);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    PlayFor(6000);
    EXPECT_EQ(SimulatedAudioPlayed().size(), 157u * 1152);
    EXPECT_EQ(DoneEntries(), 5);
    uint32_t writes = SimulatedAudioWrites();
    PlayFor(500);
    EXPECT_EQ(SimulatedAudioWrites(), writes);
    // The host block takes no stall correction.
    EXPECT_EQ(*startTime, 5000u);
}

TEST_F(PlaybackStreaming, AnEntryEmptyAtLoadIsPreparedWhenDataArrives) {
    INITBSBUFFER();
    FillHostBlock(SilentFrames(20));
    ASSERT_EQ(Load(">"), 0);
    EXPECT_EQ(BufferLength(1), 6u * 1152);
    EXPECT_EQ(BufferLength(2), 0u);
    EXPECT_EQ(library.playback.waveRing[2].header->dwFlags.load(), WHDR_DONE);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    EXPECT_EQ(SimulatedAudioWrites(), 2u);
    // The host writes more frames behind the ones it gave first.
    FillHostBlock(SilentFrames(14), 20 * 417);
    EXPECT_EQ(DOSOUNDSTUFF(), 0);
    EXPECT_EQ(BufferLength(2), 14u * 1152);
    EXPECT_TRUE(library.playback.waveRing[2].header->dwFlags.load() & WHDR_PREPARED);
    EXPECT_EQ(SimulatedAudioWrites(), 3u);
}

TEST_F(PlaybackStreaming, DeviceFailuresEndPlayback) {
    std::string path = Write("in.mp2", SilentFrames(100));
    // A refused write at the start.
    ASSERT_EQ(Load(path), 0);
    SimulatedAudioFailWriteAt(2);
    EXPECT_EQ(PLAYSYNCSOUND(), 5);
    EXPECT_EQ(library.playback.info.durationMs, 0u);
    EXPECT_EQ(library.playback.device, 0);
    EXPECT_FALSE(WaveRingHeld(library.playback));
    EXPECT_EQ(library.playback.sourceFile, -1);
    EXPECT_EQ(library.decoder.busy, 1);
    EXPECT_TRUE(messages.texts.empty());
    // Calls after the failure find nothing to do.
    EXPECT_EQ(DOSOUNDSTUFF(), 0);
    EXPECT_EQ(MODIFYDECODE(1, 3, 0), 0);
    STOPPLAY();

    // A refused write during a refill is reported.
    ASSERT_EQ(Load(path), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    SimulatedAudioAdvance(400);
    SimulatedAudioFailWriteAt(0);
    EXPECT_EQ(DOSOUNDSTUFF(), 5);
    EXPECT_EQ(library.playback.info.durationMs, 0u);
    EXPECT_FALSE(WaveRingHeld(library.playback));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "Wave driver can't handle sample rate");
    STOPPLAY();

    // A refused prepare keeps the duration.
    INITBSBUFFER();
    FillHostBlock(SilentFrames(20));
    ASSERT_EQ(Load(">"), 0);
    uint32_t duration = library.playback.info.durationMs;
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    FillHostBlock(SilentFrames(14), 20 * 417);
    SimulatedAudioFailPrepareAt(0);
    EXPECT_EQ(DOSOUNDSTUFF(), 5);
    EXPECT_EQ(library.playback.info.durationMs, duration);
    EXPECT_FALSE(WaveRingHeld(library.playback));
    EXPECT_EQ(library.decoder.block.data, nullptr);
    EXPECT_EQ(messages.texts.size(), 1u);
}

}  // namespace
}  // namespace quarvel::test

namespace quarvel::test {
namespace {

TEST_F(PlaybackStreaming, AConversionThatTakesTheDecoderOverStopsTheRefills) {
    ASSERT_EQ(Load(Write("in.mp2", SilentFrames(100))), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    // A conversion at Full rate sets the one decoder up for 4608-byte frames.
    int in = open(DataFile("mpeg1_48k_stereo_384.mp2").c_str(), O_RDONLY);
    int out = open(dir.File("out.wav").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    EXPECT_EQ(DECODEFILETOFILE(in, out, 0, 3, 0), 1);
    close(in);
    close(out);
    uint32_t writes = SimulatedAudioWrites();
    SimulatedAudioAdvance(800);
    EXPECT_EQ(DOSOUNDSTUFF(), 0);
    EXPECT_EQ(SimulatedAudioWrites(), writes);
    EXPECT_EQ(BufferLength(0), 0u);
}

}  // namespace
}  // namespace quarvel::test

namespace quarvel::test {
namespace {

// What a ring holds, in entry order.
std::vector<uint8_t> RingPcm(const PlaybackState& playback) {
    std::vector<uint8_t> pcm;
    for (const WaveRingEntry& e : playback.waveRing)
        pcm.insert(pcm.end(), e.buffer, e.buffer + e.header->dwBufferLength);
    return pcm;
}

// A second library instance plays beside the exports' own: each load takes
// its own settings, decodes its own source through its own block, and the
// device's notification raises the stall flag of the record the device was
// opened for.
TEST_F(PlaybackStreaming, ASecondLibraryInstancePlaysBesideTheExportsOwn) {
    const std::vector<uint8_t> s = DataBytes("mpeg1_44k_stereo_128_padded.mp2");
    const std::vector<uint8_t> expected = ReferencePcm(s, 0, 96, 1, 3, 1);  // Half, Quick, Left
    ASSERT_EQ(expected.size(), 96u * 1152);
    // Longer than the block, so that its refills read pages anew.
    ASSERT_EQ(Load(Write("silent.mp2", SilentFrames(200))), 0);

    auto other = std::make_unique<LibraryContext>();
    GiveDecodeSettings(other->settings, {1, 3, 1});
    uint32_t* otherStart = nullptr;
    uint32_t* otherInfo = nullptr;
    ASSERT_EQ(LoadSound(other->playback, other->decoder, other->settings,
                        DataFile("mpeg1_44k_stereo_128_padded.mp2").c_str(), 0, 1, &otherStart, &otherInfo, 0),
              0);
    EXPECT_EQ(otherInfo, &other->playback.info.durationMs);
    EXPECT_EQ(other->playback.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(other->playback.format.nChannels, 1);
    EXPECT_EQ(library.playback.format.nSamplesPerSec, 11025u);
    EXPECT_EQ(library.playback.format.nChannels, 2);
    EXPECT_EQ(library.settings.current.nr, 2);

    // Refills taken in turn: each ring goes on with its own stream.
    std::vector<uint8_t> mine = RingPcm(library.playback);
    std::vector<uint8_t> theirs = RingPcm(other->playback);
    for (int i = 0; i < 3; ++i) {
        WaveRingEntry& e = library.playback.waveRing[i];
        mine.insert(mine.end(), e.buffer, e.buffer + FillWaveBuffer(library.playback, library.decoder, e));
        WaveRingEntry& o = other->playback.waveRing[i];
        theirs.insert(theirs.end(), o.buffer, o.buffer + FillWaveBuffer(other->playback, other->decoder, o));
    }
    ASSERT_GE(theirs.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), theirs.begin()));
    EXPECT_EQ(mine.size(), theirs.size());
    EXPECT_TRUE(std::all_of(mine.begin(), mine.end(), [](uint8_t b) { return b == 0; }));

    // Only the second instance plays: the fourth of its buffers comes back
    // after 64512 bytes at 44100 a second.
    ASSERT_EQ(StartPlayback(other->playback, other->decoder), 0);
    SimulatedAudioAdvance(1463);
    EXPECT_EQ(other->playback.stallPending.load(), 1);
    EXPECT_EQ(other->playback.stallStamp.load(), 6463u);
    EXPECT_EQ(library.playback.stallPending.load(), 0);
    EXPECT_EQ(StopPlayback(other->playback, other->decoder), 0);
    EXPECT_EQ(other->decoder.block.data, nullptr);
    EXPECT_NE(library.decoder.block.data, nullptr);
    EXPECT_EQ(library.decoder.busy, 1);
}

}  // namespace
}  // namespace quarvel::test
