// SPDX-License-Identifier: BSD-2-Clause
// Playing a loaded sound: the first queueing, the refills the host drives,
// and the device's notification that notes a stall.
#include "platform/message_pump.h"
#include "platform/report_message.h"
#include "playback/playback_routines.h"
#include "playback/sound_calls.h"

namespace quarvel {
namespace {

// Ends playback after a device failure; the busy flag stays set.
void EndPlayback(bool clearDuration) {
    TearDownDevice();
    if (clearDuration) playbackInfo.durationMs = 0;
    CloseSource();
    ReleasePlayback();
}

// The refill of one returned entry; false when the device failed.
bool Requeue(LibraryDecoder& decoder, WaveRingEntry& entry, int32_t* result) {
    if (FillWaveBuffer(decoder, entry) == 0) return true;
    if (stallPending.load(std::memory_order_acquire)) {
        playbackInfo.startTime += timeGetTime() - stallStamp.load(std::memory_order_relaxed);
        stallPending.store(0, std::memory_order_relaxed);
    }
    if (!(entry.header->dwFlags.load(std::memory_order_acquire) & WHDR_PREPARED) &&
        waveOutPrepareHeader(playback.device, entry.header, sizeof(WaveHeader)) != MMSYSERR_NOERROR) {
        EndPlayback(false);
        *result = 5;
        return false;
    }
    if (waveOutWrite(playback.device, entry.header, sizeof(WaveHeader)) != MMSYSERR_NOERROR) {
        EndPlayback(true);
        ReportMessage("Wave driver can't handle sample rate");
        *result = 5;
        return false;
    }
    return true;
}

}  // namespace

int32_t StartPlayback() {
    // Nothing loaded (or playback already ended): nothing to start.
    if (playback.device == 0 || !WaveRingHeld()) {
        PumpMessages();
        return 0;
    }
    playback.timeRecord.wType = TIME_BYTES;
    waveOutGetPosition(playback.device, &playback.timeRecord, sizeof playback.timeRecord);
    playback.lastPlayed = playback.timeRecord.cb;
    playback.playedBase = 0;
    // The whole ring goes out before the device starts, so that no silence
    // stands between its buffers, and the start is taken once it is heard.
    waveOutPause(playback.device);
    for (WaveRingEntry& entry : playback.waveRing) {
        if (entry.header->dwBufferLength == 0) continue;
        if (waveOutWrite(playback.device, entry.header, sizeof(WaveHeader)) != MMSYSERR_NOERROR) {
            EndPlayback(true);
            return 5;
        }
    }
    waveOutRestart(playback.device);
    playback.paused = 0;
    playbackInfo.startTime = SoundPosition();
    PumpMessages();
    return 0;
}

int32_t RefillPlayback(LibraryDecoder& decoder) {
    int32_t result = 0;
    bool dry = playback.sourceKind == kSourceHostBlock && HostBlockExhausted();
    if (playback.device != 0 && WaveRingHeld() && !dry) {
        for (WaveRingEntry& entry : playback.waveRing) {
            if (!(entry.header->dwFlags.load(std::memory_order_acquire) & WHDR_DONE)) continue;
            if (!Requeue(decoder, entry, &result)) return result;
        }
    }
    PumpMessages();
    return 0;
}

// The device's thread: reads the five flags, writes the stamp, then the flag.
void NoteDeviceReturn(uintptr_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    int done = 0;
    for (const WaveRingEntry& entry : playback.waveRing)
        if (entry.header != nullptr && (entry.header->dwFlags.load(std::memory_order_acquire) & WHDR_DONE)) ++done;
    if (done == 4) {
        stallStamp.store(timeGetTime(), std::memory_order_relaxed);
        stallPending.store(1, std::memory_order_release);
    }
}

}  // namespace quarvel
