// SPDX-License-Identifier: BSD-2-Clause
#include "playback/playback_state.h"

#include <memory>

#include "platform/wave_out_driver.h"
#include "playback/sound_calls.h"

namespace quarvel {

void ResetPlaybackState(PlaybackState& playback, LibraryDecoder& decoder) {
    StopPlayback(playback, decoder);
    // Built afresh in place: the stall flags are atomics, which cannot be
    // assigned, and the host may still hold pointers into the record.
    std::destroy_at(&playback);
    std::construct_at(&playback);
    ResetWaveOutLayer();
}

}  // namespace quarvel
