// SPDX-License-Identifier: BSD-2-Clause
// Stopping playback, and the clock the host measures the position against,
// with the duration re-estimated from the device's measured speed.
#include "decoding/library_decoder.h"
#include "playback/playback_routines.h"
#include "playback/sound_calls.h"
#include "playback/wide_arithmetic.h"

namespace quarvel {
namespace {

void Recalibrate(PlaybackState& playback) {
    if (!playback.recalibrate || playback.lastPlayed == kNoPosition || playback.device == 0) return;
    MmTime time = {TIME_BYTES, 0};
    if (waveOutGetPosition(playback.device, &time, sizeof time) != MMSYSERR_NOERROR) return;
    uint32_t played = time.cb - playback.playedBase;
    if (played == playback.lastPlayed) return;
    playback.lastPlayed = played;
    uint32_t elapsed = timeGetTime() - (playback.info.startTime + playback.timeBase);
    if (elapsed == 0) return;
    uint32_t speed = MulDiv32(played, 4000, elapsed);
    uint32_t nominal = playback.format.nAvgBytesPerSec;
    uint32_t ratio = nominal == 0 ? 0 : speed / nominal;
    if (ratio < 3 || ratio > 7) {
        // Implausible: measure afresh from here.
        playback.playedBase = time.cb;
        playback.timeBase = timeGetTime() - playback.info.startTime;
        return;
    }
    playback.info.durationMs = MulDiv32(elapsed, playback.info.totalBytes, played);
}

}  // namespace

int32_t StopPlayback(PlaybackState& playback, LibraryDecoder& decoder) {
    if (decoder.busy) {
        if (playback.device != 0) {
            TearDownDevice(playback);
            // No notification can come any more.
            playback.stallPending.store(0, std::memory_order_relaxed);
        }
        // Whatever ended the sound, its source is closed here too (a sound
        // left without a device by a failed re-configuration holds it).
        CloseSource(playback);
        playback.decoderReady = 0;
    }
    playback.paused = 0;
    ReleasePlayback(playback, decoder.block);
    decoder.busy = 0;
    return 0;
}

uint32_t SoundPosition(PlaybackState& playback) {
    if (playback.paused) {
        // The host subtracts the start from what this returns: the position stands still.
        uint32_t now = timeGetTime();
        playback.info.startTime = now - playback.pausedPosition;
        return now;
    }
    Recalibrate(playback);
    return timeGetTime();
}

}  // namespace quarvel
