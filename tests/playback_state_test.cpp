// SPDX-License-Identifier: BSD-2-Clause
// The playback extensions of quarvel/playback.h: the loaded sound's state
// as a host follows it, and the silent driver's real-time clock.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/wave_out.h"
#include "platform/wave_out_driver.h"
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
    s.struct_size = 35;  // below the first published 36 bytes
    s.loaded = 7;
    EXPECT_EQ(quarvel_playback_get_state(&s), 0);
    EXPECT_EQ(s.loaded, 7);  // not written
    // The first published record: the live fields after it are left alone.
    s.struct_size = 36;
    s.live = 7;
    EXPECT_EQ(quarvel_playback_get_state(&s), 1);
    EXPECT_EQ(s.sample_rate, 44100u);
    EXPECT_EQ(s.live, 7);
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

// A live source ("|fd") plays what has arrived: it waits, with the played
// time standing, while nothing comes, goes on when frames come, and ends
// once its input has ended and all of it was played.
TEST_F(PlaybackStateQuery, ALiveSourceWaitsForItsInputAndEndsWithIt) {
    const std::vector<uint8_t> frames = SilentFrames(40);  // 26 ms each
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const std::string source = "|" + std::to_string(ends[0]);
    ASSERT_EQ(write(ends[1], frames.data(), 417 * 4), 417 * 4);
    Settings(0, 0, 0);
    ASSERT_EQ(Load(source), 0);
    EXPECT_EQ(*info, 0u);  // no length
    quarvel_playback_state s = StateNow();
    EXPECT_EQ(s.live, 1);
    // What arrived, and no silence after it; the last frame waits for the
    // next one's header (or the end) to confirm where it ends.
    EXPECT_EQ(s.frames_decoded, 3u);
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    EXPECT_EQ(StateNow().input, QUARVEL_LIVE_FLOWING);

    SimulatedAudioAdvance(500);
    ASSERT_EQ(DOSOUNDSTUFF(), 0);
    s = StateNow();
    EXPECT_EQ(s.input, QUARVEL_LIVE_WAITING);
    EXPECT_EQ(s.frames_decoded, 3u);
    EXPECT_EQ(s.played_ms, 78u);  // three frames of 1152 samples at 44.1 kHz
    SimulatedAudioAdvance(500);
    EXPECT_EQ(StateNow().played_ms, 78u);

    ASSERT_EQ(write(ends[1], frames.data() + 417 * 4, 417 * 36), 417 * 36);
    close(ends[1]);
    ASSERT_EQ(DOSOUNDSTUFF(), 0);
    EXPECT_EQ(StateNow().input, QUARVEL_LIVE_FLOWING);
    for (int i = 0; i < 40 && StateNow().input != QUARVEL_LIVE_ENDED; ++i) {
        SimulatedAudioAdvance(100);
        ASSERT_EQ(DOSOUNDSTUFF(), 0);
    }
    s = StateNow();
    EXPECT_EQ(s.input, QUARVEL_LIVE_ENDED);
    EXPECT_EQ(s.frames_decoded, 40u);
    EXPECT_EQ(s.played_ms, 1044u);
    STOPPLAY();
    close(ends[0]);
}

TEST_F(PlaybackStateQuery, ALiveSourceIsRefusedWithoutAStreamOrWithAStart) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t startPos;
        int32_t result;
    };
    const Case cases[] = {
        {"nothing before the end", {}, 0, 3},
        {"no frame in the first 32678 bytes", std::vector<uint8_t>(60000, 0x55), 0, 8},
        {"a start position", SilentFrames(4), 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        // A pipe holds 64 KiB: all is written before the load reads.
        ASSERT_EQ(write(ends[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        close(ends[1]);
        EXPECT_EQ(Load("|" + std::to_string(ends[0]), c.startPos, 2), c.result);
        STOPPLAY();
        close(ends[0]);
    }
    EXPECT_EQ(Load("|x"), 4);
    STOPPLAY();
}

// The silent device is the simulated one on a clock that runs by itself
// while a stream is open: a buffer written comes back without any test
// moving the clock, as from a real device. The simulated device's clock
// moves only when a test moves it.
TEST_F(PlaybackStateQuery, TheSilentDevicePlaysInRealTimeWhileOpenOnly) {
    const PCMWAVEFORMAT format{1, 2, 44100, 176400, 4, 16};
    std::vector<uint8_t> pcm(1764);  // 10 ms
    WaveHeader header{pcm.data(), static_cast<uint32_t>(pcm.size()), {0}};
    auto opened = [&](const char* driver) {
        setenv("QUARVEL_AUDIO", driver, 1);
        ResetWaveOutLayer();
        WaveOutHandle handle = 0;
        EXPECT_EQ(waveOutOpen(&handle, WAVE_MAPPER, &format, nullptr, 0, 0), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutPrepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutWrite(handle, &header, sizeof header), MMSYSERR_NOERROR);
        return handle;
    };
    auto played = [&] { return (header.dwFlags.load() & WHDR_DONE) != 0; };
    auto close = [&](WaveOutHandle handle) {
        waveOutReset(handle);
        EXPECT_EQ(waveOutUnprepareHeader(handle, &header, sizeof header), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    };

    WaveOutHandle handle = opened("simulated");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(played());
    EXPECT_EQ(SimulatedAudioClock(), 5000u);
    close(handle);

    handle = opened("silent");
    for (int i = 0; i < 500 && !played(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(played());
    EXPECT_GE(SimulatedAudioClock(), 5010u);
    EXPECT_EQ(SimulatedAudioPlayed().size(), pcm.size());
    close(handle);
    const uint32_t stopped = SimulatedAudioClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(SimulatedAudioClock(), stopped);
    setenv("QUARVEL_AUDIO", "simulated", 1);
}

}  // namespace
}  // namespace quarvel::test
