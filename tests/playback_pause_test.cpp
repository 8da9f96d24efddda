// SPDX-License-Identifier: BSD-2-Clause
#include "playback_test_support.h"

namespace quarvel::test {
namespace {

class PlaybackPause : public PlaybackTest {
  protected:
    // Plays for ms milliseconds with a refill every 20.
    void PlayFor(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 20) {
            SimulatedAudioAdvance(20);
            ASSERT_EQ(DOSOUNDSTUFF(), 0);
        }
    }
    uint32_t Position() { return SOUNDPOSITION() - *startTime; }
    // What the device has played, in ms of the stream (44100 Hz stereo).
    static double PlayedMs() { return SimulatedAudioPlayed().size() / 176.4; }
};

TEST_F(PlaybackPause, APauseLosesAndRepeatsNothingAndHoldsThePosition) {
    std::vector<uint8_t> s = DataBytes("mpeg1_44k_stereo_128_padded.mp2");
    Settings(0, 0, 0);
    std::vector<uint8_t> expected = ReferencePcm(s, 0, 96, 0, 0, 0);
    ASSERT_EQ(Load(DataFile("mpeg1_44k_stereo_128_padded.mp2")), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    PlayFor(700);
    EXPECT_EQ(Position(), 700u);
    EXPECT_EQ(PAUSEPLAY(1), 1);
    EXPECT_EQ(PAUSEPLAY(1), 0);
    size_t playedAtPause = SimulatedAudioPlayed().size();
    // Refills go on while paused; nothing plays and the position stands.
    PlayFor(1500);
    EXPECT_EQ(SimulatedAudioPlayed().size(), playedAtPause);
    EXPECT_EQ(Position(), 700u);
    EXPECT_EQ(PAUSEPLAY(0), 1);
    EXPECT_EQ(PAUSEPLAY(0), 0);
    EXPECT_EQ(Position(), 700u);
    PlayFor(600);
    EXPECT_EQ(Position(), 1300u);
    EXPECT_NEAR(PlayedMs(), 1300, 1);
    // Twice more, then to the end: the stream bit for bit, then silence.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(PAUSEPLAY(1), 1);
        PlayFor(300);
        ASSERT_EQ(PAUSEPLAY(0), 1);
        PlayFor(200);
    }
    EXPECT_EQ(Position(), 1700u);
    EXPECT_NEAR(PlayedMs(), 1700, 1);
    PlayFor(1500);
    std::vector<uint8_t> played = SimulatedAudioPlayed();
    ASSERT_GT(played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<std::ptrdiff_t>(expected.size()), played.end(),
                            [](uint8_t b) { return b == 0; }));
}

TEST_F(PlaybackPause, AStallNotedBeforeAPauseDoesNotCountThePause) {
    ASSERT_EQ(Load(Write("in.mp2", SilentFrames(200))), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    // No refills: the fourth buffer is back after 1463 ms (16128-byte
    // buffers at 44100 bytes a second), and the ring runs dry at 1829.
    SimulatedAudioAdvance(1900);
    ASSERT_EQ(library.playback.stallPending.load(), 1);
    ASSERT_EQ(PAUSEPLAY(1), 1);
    SimulatedAudioAdvance(1000);
    ASSERT_EQ(PAUSEPLAY(0), 1);
    SimulatedAudioAdvance(100);
    EXPECT_EQ(DOSOUNDSTUFF(), 0);
    // The start moves by the stall from the stamp to the refill (537 ms), the
    // pause by its own 1000 ms: 1000 + 537 less nothing counted twice.
    EXPECT_EQ(*startTime, 5000u + 1000u + 537u);
}

TEST_F(PlaybackPause, OnlyAPlayingSoundPausesAndStopOrChangeEndsThePause) {
    EXPECT_EQ(PAUSEPLAY(1), 0);
    ASSERT_EQ(Load(Write("in.mp2", SilentFrames(200))), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    EXPECT_EQ(PAUSEPLAY(0), 0);
    ASSERT_EQ(PAUSEPLAY(1), 1);
    // A change of settings reopens the device, not paused; playing starts it.
    ASSERT_NE(MODIFYDECODE(1, 3, 0), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    SimulatedAudioAdvance(100);
    EXPECT_EQ(Position(), 100u);
    EXPECT_GT(SimulatedAudioPlayed().size(), 0u);
    ASSERT_EQ(PAUSEPLAY(1), 1);
    EXPECT_EQ(STOPPLAY(), 0);
    EXPECT_EQ(PAUSEPLAY(0), 0);
    ASSERT_EQ(Load(Write("in.mp2", SilentFrames(200))), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    SimulatedAudioAdvance(100);
    EXPECT_EQ(Position(), 100u);
}

}  // namespace
}  // namespace quarvel::test
