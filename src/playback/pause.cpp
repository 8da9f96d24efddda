// SPDX-License-Identifier: BSD-2-Clause
// Pausing a playing sound: the device holds where it is heard, and the
// start moves on by the time the sound stood still.
#include "playback/playback_routines.h"
#include "playback/sound_calls.h"

namespace quarvel {

int16_t PausePlayback(PlaybackState& playback, int16_t pause) {
    if (playback.device == 0 || !WaveRingHeld(playback)) return 0;
    if (pause != 0) {
        if (playback.paused) return 0;
        // The device returns once the sound has stopped, which is where the position stands.
        waveOutPause(playback.device);
        playback.pausedAt = timeGetTime();
        playback.pausedPosition = playback.pausedAt - playback.info.startTime;
        playback.paused = 1;
        return 1;
    }
    if (!playback.paused) return 0;
    waveOutRestart(playback.device);
    uint32_t now = timeGetTime();
    playback.info.startTime = now - playback.pausedPosition;
    // A stall noted before the pause must not count the pause itself; no
    // notification comes while the device holds, so the stamp is ours.
    if (playback.stallPending.load(std::memory_order_acquire))
        playback.stallStamp.store(playback.stallStamp.load(std::memory_order_relaxed) + (now - playback.pausedAt),
                                  std::memory_order_relaxed);
    playback.paused = 0;
    return 1;
}

}  // namespace quarvel
