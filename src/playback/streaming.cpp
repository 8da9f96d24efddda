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
void EndPlayback(PlaybackState& playback, BitstreamBlock& block, bool clearDuration) {
    TearDownDevice(playback);
    if (clearDuration) playback.info.durationMs = 0;
    CloseSource(playback);
    ReleasePlayback(playback, block);
}

// The refill of one returned entry; false when the device failed.
bool Requeue(PlaybackState& playback, LibraryDecoder& decoder, WaveRingEntry& entry, int32_t* result) {
    if (FillWaveBuffer(playback, decoder, entry) == 0) return true;
    if (playback.stallPending.load(std::memory_order_acquire)) {
        playback.info.startTime += timeGetTime() - playback.stallStamp.load(std::memory_order_relaxed);
        playback.stallPending.store(0, std::memory_order_relaxed);
    }
    if (!(entry.header->dwFlags.load(std::memory_order_acquire) & WHDR_PREPARED) &&
        waveOutPrepareHeader(playback.device, entry.header, sizeof(WaveHeader)) != MMSYSERR_NOERROR) {
        EndPlayback(playback, decoder.block, false);
        *result = 5;
        return false;
    }
    if (waveOutWrite(playback.device, entry.header, sizeof(WaveHeader)) != MMSYSERR_NOERROR) {
        EndPlayback(playback, decoder.block, true);
        ReportMessage("Wave driver can't handle sample rate");
        *result = 5;
        return false;
    }
    return true;
}

}  // namespace

int32_t StartPlayback(PlaybackState& playback, LibraryDecoder& decoder) {
    // Nothing loaded (or playback already ended): nothing to start.
    if (playback.device == 0 || !WaveRingHeld(playback)) {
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
            EndPlayback(playback, decoder.block, true);
            return 5;
        }
    }
    waveOutRestart(playback.device);
    playback.paused = 0;
    playback.info.startTime = SoundPosition(playback);
    PumpMessages();
    return 0;
}

int32_t RefillPlayback(PlaybackState& playback, LibraryDecoder& decoder) {
    int32_t result = 0;
    bool dry = playback.sourceKind == kSourceHostBlock && HostBlockExhausted(playback, decoder.block);
    if (playback.device != 0 && WaveRingHeld(playback) && !dry) {
        for (WaveRingEntry& entry : playback.waveRing) {
            if (!(entry.header->dwFlags.load(std::memory_order_acquire) & WHDR_DONE)) continue;
            if (!Requeue(playback, decoder, entry, &result)) return result;
        }
    }
    PumpMessages();
    return 0;
}

// The device's thread: reads the five flags, writes the stamp, then the flag.
void NoteStall(PlaybackState& playback) {
    int done = 0;
    for (const WaveRingEntry& entry : playback.waveRing)
        if (entry.header != nullptr && (entry.header->dwFlags.load(std::memory_order_acquire) & WHDR_DONE)) ++done;
    if (done == 4) {
        playback.stallStamp.store(timeGetTime(), std::memory_order_relaxed);
        playback.stallPending.store(1, std::memory_order_release);
    }
}

void NoteDeviceReturn(uintptr_t, uint32_t, uintptr_t instance, uintptr_t, uintptr_t) {
    // The device was opened with the address of the record's first member.
    if (instance != 0) NoteStall(*reinterpret_cast<PlaybackState*>(instance));
}

}  // namespace quarvel
