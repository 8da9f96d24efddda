// SPDX-License-Identifier: BSD-2-Clause
// The playback extensions of quarvel/playback.h: the loaded sound's state
// as a host follows it, and the simulated driver's real-time clock.
#include <chrono>
#include <thread>

#include "playback_test_support.h"
#include "quarvel/playback.h"

namespace quarvel::test {
namespace {

using PlaybackStateQuery = PlaybackTest;

quarvel_playback_state StateNow(int16_t* result = nullptr) {
    quarvel_playback_state s{};
    s.struct_size = sizeof s;
    const int16_t r = quarvel_playback_get_state(&s);
    if (result != nullptr) *result = r;
    return s;
}

TEST_F(PlaybackStateQuery, FollowsALoadThroughRefillsAChangeAndTheEnd) {
    // 44.1 kHz stereo, 417-byte frames; Full stereo puts 3 frames in a buffer.
    std::string path = Write("in.mp2", SilentFrames(400));
    int16_t r = -1;
    EXPECT_EQ(StateNow(&r).loaded, 0);
    EXPECT_EQ(r, 0);

    Settings(0, 0, 0);
    ASSERT_EQ(Load(path), 0);
    quarvel_playback_state s = StateNow(&r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(s.loaded, 1);
    EXPECT_EQ(s.format.nSamplesPerSec, 44100u);
    EXPECT_EQ(s.format.nChannels, 2);
    EXPECT_EQ(s.sample_rate, 44100u);
    EXPECT_EQ(s.start_offset, 0u);
    EXPECT_EQ(s.frames_decoded, 15u);

    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    SimulatedAudioAdvance(200);  // 78 ms a buffer: two come back
    ASSERT_EQ(DOSOUNDSTUFF(), 0);
    const uint32_t refilled = StateNow().frames_decoded;
    EXPECT_GT(refilled, 15u);
    EXPECT_EQ(refilled % 3, 0u);

    // Quarter mono: 28 frames in each of the five buffers, counted on.
    ASSERT_NE(MODIFYDECODE(2, 0, 1), 0);
    s = StateNow();
    EXPECT_EQ(s.format.nSamplesPerSec, 11025u);
    EXPECT_EQ(s.format.nChannels, 1);
    EXPECT_EQ(s.sample_rate, 44100u);
    EXPECT_EQ(s.frames_decoded, refilled + 5 * 28);

    STOPPLAY();
    s = StateNow(&r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(s.loaded, 0);
    EXPECT_EQ(s.format.nSamplesPerSec, 0u);
    EXPECT_EQ(s.frames_decoded, 0u);

    // A start in the middle lands on the frame there.
    ASSERT_EQ(Load(path, 1, 2), 0);
    EXPECT_EQ(StateNow().start_offset, 200u * 417);
}

TEST_F(PlaybackStateQuery, NothingIsLoadedAfterAFailureOrForAShortRecord) {
    std::string path = Write("in.mp2", SilentFrames(400));
    ASSERT_EQ(Load(path), 0);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    SimulatedAudioFailWriteAt(0);
    SimulatedAudioAdvance(1000);
    ASSERT_EQ(DOSOUNDSTUFF(), 5);
    EXPECT_EQ(StateNow().loaded, 0);  // the busy flag stays until STOPPLAY
    STOPPLAY();

    ASSERT_EQ(Load(path), 0);
    quarvel_playback_state s{};
    s.struct_size = sizeof s - 1;
    s.loaded = 7;
    EXPECT_EQ(quarvel_playback_get_state(&s), 0);
    EXPECT_EQ(s.loaded, 7);  // not written
    EXPECT_EQ(quarvel_playback_get_state(nullptr), 0);
    // A later header's larger record: filled as far as the fields known.
    struct {
        quarvel_playback_state today;
        uint32_t appended;
    } later;
    later.today.struct_size = sizeof later;
    later.appended = 77;
    EXPECT_EQ(quarvel_playback_get_state(&later.today), 1);
    EXPECT_EQ(later.today.struct_size, sizeof(quarvel_playback_state));
    EXPECT_EQ(later.today.sample_rate, 44100u);
    EXPECT_EQ(later.appended, 77u);
}

TEST_F(PlaybackStateQuery, TheSimulatedClockRunsInRealTimeOnlyWhenAsked) {
    const uint32_t before = SimulatedAudioClock();
    ASSERT_EQ(quarvel_simulated_audio_realtime(1), 1);
    for (int i = 0; i < 500 && SimulatedAudioClock() < before + 20; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(SimulatedAudioClock(), before + 20);
    EXPECT_EQ(quarvel_simulated_audio_realtime(0), 1);
    const uint32_t stopped = SimulatedAudioClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(SimulatedAudioClock(), stopped);

    // Another driver: nothing starts.
    setenv("QUARVEL_AUDIO", "none", 1);
    EXPECT_EQ(quarvel_simulated_audio_realtime(1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(SimulatedAudioClock(), stopped);
    setenv("QUARVEL_AUDIO", "simulated", 1);
}

}  // namespace
}  // namespace quarvel::test
