// SPDX-License-Identifier: BSD-2-Clause
#include <chrono>
#include <thread>

#include "platform/wave_out.h"
#include "platform/wave_out_driver.h"
#include "playback_test_support.h"

namespace quarvel::test {
namespace {

struct Notice {
    uint32_t message;
    uintptr_t header;
};
std::vector<Notice> notices;
void Record(uintptr_t, uint32_t message, uintptr_t, uintptr_t header, uintptr_t) {
    notices.push_back({message, header});
}

class WaveOutDevice : public PlaybackTest {
  protected:
    void SetUp() override {
        PlaybackTest::SetUp();
        notices.clear();
        for (int i = 0; i < 3; ++i) {
            data[i].assign(1600, static_cast<uint8_t>(i + 1));
            headers[i].lpData = data[i].data();
            headers[i].dwBufferLength = 1600;
            headers[i].dwFlags = 0;
        }
    }
    WaveOutHandle Open() {
        WaveOutHandle handle = 0;
        // 8000 Hz mono: 16 bytes a millisecond, 100 ms a buffer.
        PCMWAVEFORMAT format = {1, 1, 8000, 16000, 2, 16};
        EXPECT_EQ(waveOutOpen(&handle, WAVE_MAPPER, &format, Record, 7, CALLBACK_FUNCTION), MMSYSERR_NOERROR);
        return handle;
    }
    uint32_t Position(WaveOutHandle handle) {
        MmTime time = {0, 0};
        EXPECT_EQ(waveOutGetPosition(handle, &time, sizeof time), MMSYSERR_NOERROR);
        EXPECT_EQ(time.wType, TIME_BYTES);
        return time.cb;
    }
    std::vector<uint8_t> data[3];
    WaveHeader headers[3];
};

TEST_F(WaveOutDevice, BuffersPlayInOrderAndReturnDoneBeforeTheirNotice) {
    WaveOutHandle handle = Open();
    ASSERT_NE(handle, 0);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].message, WOM_OPEN);
    for (auto& h : headers) {
        ASSERT_EQ(waveOutPrepareHeader(handle, &h, sizeof h), MMSYSERR_NOERROR);
        EXPECT_EQ(h.dwFlags.load(), WHDR_PREPARED);
    }
    ASSERT_EQ(waveOutWrite(handle, &headers[0], sizeof(WaveHeader)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(handle, &headers[1], sizeof(WaveHeader)), MMSYSERR_NOERROR);
    EXPECT_FALSE(headers[0].dwFlags.load() & WHDR_DONE);
    EXPECT_EQ(waveOutWrite(handle, &headers[0], sizeof(WaveHeader)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(handle, &headers[0], sizeof(WaveHeader)), WAVERR_STILLPLAYING);

    SimulatedAudioAdvance(99);
    EXPECT_EQ(Position(handle), 1584u);
    EXPECT_FALSE(headers[0].dwFlags.load() & WHDR_DONE);
    SimulatedAudioAdvance(1);
    EXPECT_EQ(headers[0].dwFlags.load(), WHDR_PREPARED | WHDR_DONE);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].message, WOM_DONE);
    EXPECT_EQ(notices[1].header, reinterpret_cast<uintptr_t>(&headers[0]));
    SimulatedAudioAdvance(150);
    EXPECT_TRUE(headers[1].dwFlags.load() & WHDR_DONE);
    // Dry: the position stops, and a later buffer plays from when it comes.
    EXPECT_EQ(Position(handle), 3200u);
    ASSERT_EQ(waveOutWrite(handle, &headers[2], sizeof(WaveHeader)), MMSYSERR_NOERROR);
    SimulatedAudioAdvance(100);
    EXPECT_TRUE(headers[2].dwFlags.load() & WHDR_DONE);
    std::vector<uint8_t> played = SimulatedAudioPlayed();
    std::vector<uint8_t> expected = data[0];
    expected.insert(expected.end(), data[1].begin(), data[1].end());
    expected.insert(expected.end(), data[2].begin(), data[2].end());
    EXPECT_TRUE(played == expected);
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(notices.back().message, WOM_CLOSE);
}

TEST_F(WaveOutDevice, ResetReturnsQueuedBuffersDone) {
    WaveOutHandle handle = Open();
    WaveHeader unprepared{data[0].data(), 1600, {0}};
    EXPECT_EQ(waveOutWrite(handle, &unprepared, sizeof unprepared), WAVERR_UNPREPARED);
    for (auto& h : headers) {
        waveOutPrepareHeader(handle, &h, sizeof h);
        ASSERT_EQ(waveOutWrite(handle, &h, sizeof h), MMSYSERR_NOERROR);
    }
    SimulatedAudioAdvance(50);
    EXPECT_EQ(waveOutClose(handle), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutBreakLoop(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutReset(handle), MMSYSERR_NOERROR);
    for (auto& h : headers) EXPECT_EQ(h.dwFlags.load(), WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(Position(handle), 0u);
    SimulatedAudioAdvance(500);
    EXPECT_EQ(SimulatedAudioPlayed().size(), 800u);
    for (auto& h : headers) EXPECT_EQ(waveOutUnprepareHeader(handle, &h, sizeof h), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutReset(handle), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveOutDevice, OpeningChecksTheDeviceAndTheFormat) {
    WaveOutHandle handle = 5;
    PCMWAVEFORMAT good = {1, 2, 44100, 176400, 4, 16};
    PCMWAVEFORMAT eightBit = {1, 2, 44100, 88200, 2, 8};
    EXPECT_EQ(waveOutOpen(&handle, 1, &good, nullptr, 0, 0), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(waveOutOpen(&handle, 0, &eightBit, nullptr, 0, 0), WAVERR_BADFORMAT);
    EXPECT_EQ(waveOutOpen(&handle, 0, nullptr, nullptr, 0, 0), WAVERR_BADFORMAT);
    ASSERT_EQ(waveOutOpen(&handle, 0, &good, nullptr, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    SimulatedAudioSetDevices({});
    EXPECT_EQ(waveOutOpen(&handle, WAVE_MAPPER, &good, nullptr, 0, 0), MMSYSERR_NODRIVER);
}

TEST_F(WaveOutDevice, TheClockWrapsAt32Bits) {
    SimulatedAudioSetClock(0xFFFFFFFE);
    SimulatedAudioAdvance(3);
    EXPECT_EQ(timeGetTime(), 1u);
    EXPECT_EQ(SOUNDPOSITION(), 1u);
}

// The device drains and notifies on a thread of its own while the host
// refills, with one stall longer than the queued audio lasts.
TEST_F(WaveOutDevice, PlaysAStreamWithTheDeviceOnItsOwnThread) {
    std::vector<uint8_t> s = DataBytes("mpeg1_44k_stereo_128_padded.mp2");
    std::vector<uint8_t> expected = ReferencePcm(s, 0, 96, 0, 3, 0);
    Settings(0, 3, 0);  // Full stereo: 3 frames, 78 ms a buffer
    ASSERT_EQ(Load(DataFile("mpeg1_44k_stereo_128_padded.mp2")), 0);
    SimulatedAudioStartThread();
    ASSERT_EQ(PLAYSYNCSOUND(), 0);
    uint32_t start = *startTime;
    bool stalled = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SimulatedAudioClock() - start < 3500 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(DOSOUNDSTUFF(), 0);
        if (!stalled && SimulatedAudioClock() - start > 1000) {
            stalled = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    SimulatedAudioStopThread();
    // The stall moved the start forward by the time the ring ran dry.
    EXPECT_GT(*startTime, start + 100);
    std::vector<uint8_t> played = SimulatedAudioPlayed();
    ASSERT_GE(played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
}

}  // namespace
}  // namespace quarvel::test
