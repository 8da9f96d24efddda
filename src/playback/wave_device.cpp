// SPDX-License-Identifier: BSD-2-Clause
// Opening, preparing and tearing down the wave-out device for the ring.
#include "playback/playback_routines.h"
#include "playback/sound_calls.h"

namespace quarvel {

MMRESULT OpenPlaybackDevice(PlaybackState& playback) {
    // The host block plays without notifications, so it takes no stall
    // correction; the other sources have their returns noted (the work of
    // FETCHMOREAUDIO, which a host may call itself).
    bool notify = playback.sourceKind != kSourceHostBlock;
    // A device counts what it played from its opening.
    playback.playedLow = 0;
    playback.playedHigh = 0;
    return waveOutOpen(&playback.device, PlaybackDeviceId(playback.volume), &playback.format,
                       notify ? NoteDeviceReturn : nullptr, notify ? reinterpret_cast<uintptr_t>(&playback.info) : 0,
                       notify ? CALLBACK_FUNCTION : 0);
}

bool PrepareWaveRing(PlaybackState& playback, uint32_t flags) {
    for (int i = 0; i < kWaveRingEntries; ++i) {
        WaveHeader* header = playback.waveRing[i].header;
        header->dwFlags.store(flags, std::memory_order_release);
        if (header->dwBufferLength == 0) continue;
        if (waveOutPrepareHeader(playback.device, header, sizeof(WaveHeader)) != MMSYSERR_NOERROR) {
            for (int j = i - 1; j >= 0; --j)
                waveOutUnprepareHeader(playback.device, playback.waveRing[j].header, sizeof(WaveHeader));
            waveOutClose(playback.device);
            playback.device = 0;
            return false;
        }
    }
    return true;
}

void TearDownDevice(PlaybackState& playback) {
    if (playback.device == 0) return;
    waveOutBreakLoop(playback.device);
    waveOutReset(playback.device);
    for (const WaveRingEntry& entry : playback.waveRing)
        if (entry.header != nullptr && (entry.header->dwFlags.load(std::memory_order_acquire) & WHDR_PREPARED))
            waveOutUnprepareHeader(playback.device, entry.header, sizeof(WaveHeader));
    waveOutClose(playback.device);
    playback.device = 0;
}

}  // namespace quarvel
