// SPDX-License-Identifier: BSD-2-Clause
// New decode settings for a loaded sound: the device is closed, the engine
// re-configured, the ring decoded afresh and the device reopened.
#include "config/decode_settings.h"
#include "decoding/library_decoder.h"
#include "decoding/pcm_format.h"
#include "engine/engine_state.h"
#include "playback/playback_routines.h"
#include "playback/sound_calls.h"
#include "stream/frame_header.h"

namespace quarvel {

uint16_t ModifyDecode(PlaybackState& playback, LibraryDecoder& decoder, SettingsState& settings, int16_t nr, int16_t nt,
                      int16_t nc) {
    const DecodeSettings& last = playback.lastModify;
    if (nr == last.nr && nt == last.nt && nc == last.nc) return 0;
    // A sound whose playback ended on a device failure holds no ring any more.
    if (!playback.decoderReady || !WaveRingHeld(playback)) return 0;

    TearDownDevice(playback);
    playback.paused = 0;
    // The reset returned every queued buffer at once, which the notification
    // took for a stall; none happened, and no notification can come now.
    playback.stallPending.store(0, std::memory_order_relaxed);

    int16_t channels = DecodedChannelCount(decoder.headerInfo.mode, nc);
    playback.pcmBytesPerFrame = PcmBytesPerFrame(nr, channels);
    if (DecoderReconfigure(decoder, nr, nt, nc, PlaybackPrecision(playback)) != kDecoderReady) return 0;
    playback.outputRate = OutputSampleRate(decoder.headerInfo.ID, decoder.headerInfo.sampling_frequency, nr);
    playback.format = MakePcmFormat(channels, playback.outputRate);

    FillWaveRing(playback, decoder);
    if (OpenPlaybackDevice(playback) != MMSYSERR_NOERROR) {
        CloseSource(playback);
        ReleasePlayback(playback, decoder.block);
        return 0;
    }
    if (!PrepareWaveRing(playback, WHDR_DONE)) {
        CloseSource(playback);
        ReleasePlayback(playback, decoder.block);
        return 0;
    }
    settings.current = {nr, nt, StreamChannelCount(decoder.headerInfo.mode) == 1 ? int16_t{1} : nc};
    playback.lastModify = {nr, nt, nc};
    return playback.device;
}

uint8_t PlaybackPrecision(const PlaybackState& playback) {
    return playback.reference != 0 ? kReferencePrecision : kSettingsPrecision;
}

}  // namespace quarvel
