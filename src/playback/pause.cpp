// SPDX-License-Identifier: BSD-2-Clause
// Pausing a playing sound: the device holds where it is heard, and the
// start moves on by the time the sound stood still.
#include "api/library_guard.h"
#include "api/library_state.h"
#include "playback/playback_routines.h"

using namespace quarvel;

extern "C" QUARVEL_API int16_t PAUSEPLAY(int16_t pause) {
    const LibraryEntry entry;
    if (!entry.admitted()) return 0;
    if (playback.device == 0 || !WaveRingHeld()) return 0;
    if (pause != 0) {
        if (playback.paused) return 0;
        // The device returns once the sound has stopped, which is where the position stands.
        waveOutPause(playback.device);
        playback.pausedAt = timeGetTime();
        playback.pausedPosition = playback.pausedAt - playbackInfo.startTime;
        playback.paused = 1;
        return 1;
    }
    if (!playback.paused) return 0;
    waveOutRestart(playback.device);
    uint32_t now = timeGetTime();
    playbackInfo.startTime = now - playback.pausedPosition;
    // A stall noted before the pause must not count the pause itself; no
    // notification comes while the device holds, so the stamp is ours.
    if (stallPending.load(std::memory_order_acquire))
        stallStamp.store(stallStamp.load(std::memory_order_relaxed) + (now - playback.pausedAt),
                         std::memory_order_relaxed);
    playback.paused = 0;
    return 1;
}
