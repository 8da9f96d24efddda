// SPDX-License-Identifier: BSD-2-Clause
// New decode settings for a loaded sound: the device is closed, the engine
// re-configured, the ring decoded afresh and the device reopened.
#include "api/decoder.h"
#include "api/library_guard.h"
#include "api/library_state.h"
#include "api/pcm_format.h"
#include "config/decode_settings.h"
#include "engine/engine_state.h"
#include "playback/playback_routines.h"
#include "quarvel/playback.h"
#include "stream/frame_header.h"

using namespace quarvel;

extern "C" QUARVEL_API uint16_t MODIFYDECODE(int16_t nr, int16_t nt, int16_t nc) {
    const LibraryEntry entry;
    if (!entry.admitted()) return 0;
    const DecodeSettings& last = playback.lastModify;
    if (nr == last.nr && nt == last.nt && nc == last.nc) return 0;
    // A sound whose playback ended on a device failure holds no ring any more.
    if (!playback.decoderReady || !WaveRingHeld()) return 0;

    TearDownDevice();
    playback.paused = 0;
    // The reset returned every queued buffer at once, which the notification
    // took for a stall; none happened, and no notification can come now.
    stallPending.store(0, std::memory_order_relaxed);

    int16_t channels = DecodedChannelCount(headerInfo.mode, nc);
    playback.pcmBytesPerFrame = PcmBytesPerFrame(nr, channels);
    if (DecoderReconfigure(nr, nt, nc, PlaybackPrecision()) != kDecoderReady) return 0;
    playback.outputRate = OutputSampleRate(headerInfo.ID, headerInfo.sampling_frequency, nr);
    playback.format = MakePcmFormat(channels, playback.outputRate);

    FillWaveRing();
    if (OpenPlaybackDevice() != MMSYSERR_NOERROR) {
        CloseSource();
        ReleasePlayback();
        return 0;
    }
    if (!PrepareWaveRing(WHDR_DONE)) {
        CloseSource();
        ReleasePlayback();
        return 0;
    }
    currentSettings = {nr, nt, StreamChannelCount(headerInfo.mode) == 1 ? int16_t{1} : nc};
    playback.lastModify = {nr, nt, nc};
    return playback.device;
}

namespace quarvel {
uint8_t PlaybackPrecision() { return playback.reference != 0 ? kReferencePrecision : kSettingsPrecision; }
}  // namespace quarvel

extern "C" QUARVEL_API int16_t quarvel_playback_set_precision(int32_t precision) {
    const LibraryEntry entry;
    if (!entry.admitted() || (precision != -1 && precision != kReferencePrecision)) return 0;
    playback.reference = precision == kReferencePrecision ? 1 : 0;
    return 1;
}
