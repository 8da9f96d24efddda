// SPDX-License-Identifier: BSD-2-Clause
// The playback extensions for hosts: the loaded sound's state and the
// synthesis precision of the playback road.

#include "api/library_context.h"
#include "api/library_guard.h"
#include "api/versioned_record.h"
#include "engine/engine_state.h"
#include "platform/wave_out.h"
#include "playback/playback_state.h"
#include "quarvel/playback.h"
#include "stream/frame_header.h"

using namespace quarvel;

extern "C" QUARVEL_API int16_t quarvel_playback_get_state(quarvel_playback_state* state) {
    if (state == nullptr || state->struct_size < kPlaybackStateSizes.first) return 0;
    const LibraryEntry entry;
    quarvel_playback_state s{};
    // A failure of the playback calls closes the device; only STOPPLAY clears the busy flag.
    if (entry.admitted() && library.decoder.busy != 0 && library.playback.decoderReady != 0 &&
        library.playback.device != 0) {
        s.loaded = 1;
        s.format = library.playback.format;
        s.sample_rate =
            OutputSampleRate(library.decoder.headerInfo.ID, library.decoder.headerInfo.sampling_frequency, 0);
        s.start_offset = library.playback.startOffset;
        s.frames_decoded = library.playback.framesDecoded;
        PlaybackState& playback = library.playback;
        MmTime time = {TIME_BYTES, 0};
        if (waveOutGetPosition(playback.device, &time, sizeof time) == MMSYSERR_NOERROR) {
            // The device counts in 32 bits; a count below the last one has wrapped.
            if (time.cb < playback.playedLow) ++playback.playedHigh;
            playback.playedLow = time.cb;
        }
        const uint64_t played = (uint64_t{playback.playedHigh} << 32) | playback.playedLow;
        const uint32_t perSecond = playback.format.nAvgBytesPerSec;
        s.played_ms = perSecond == 0 ? 0 : static_cast<uint32_t>(played * 1000 / perSecond);
        if (playback.sourceKind == kSourceLive) {
            s.live = 1;
            bool queued = false;
            for (const WaveRingEntry& buffer : playback.waveRing)
                if (!(buffer.header->dwFlags.load(std::memory_order_acquire) & WHDR_DONE)) queued = true;
            s.input = queued                      ? QUARVEL_LIVE_FLOWING
                      : playback.liveDrained != 0 ? QUARVEL_LIVE_ENDED
                                                  : QUARVEL_LIVE_WAITING;
        }
    }
    WriteRecord(s, kPlaybackStateSizes, state);
    return static_cast<int16_t>(s.loaded);
}

extern "C" QUARVEL_API int16_t quarvel_playback_set_precision(int32_t precision) {
    const LibraryEntry entry;
    if (!entry.admitted() || (precision != -1 && precision != kReferencePrecision)) return 0;
    library.playback.reference = precision == kReferencePrecision ? 1 : 0;
    return 1;
}
