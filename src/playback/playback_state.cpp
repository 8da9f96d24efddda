// SPDX-License-Identifier: BSD-2-Clause
#include "playback/playback_state.h"

#include "platform/files.h"
#include "platform/wave_out_driver.h"
#include "playback/playback_routines.h"
#include "playback/sound_calls.h"
#include "quarvel/quarvel.h"

namespace quarvel {

namespace {
PlaybackState InitialState() {
    PlaybackState s = {};
    s.sourceFile = kInvalidFile;
    s.lastPlayed = kNoPosition;
    return s;
}
}  // namespace

PlaybackState playback = InitialState();
PlaybackInfo playbackInfo = {};
uint32_t queryDuration = 0;
uint32_t queryZero = 0;
std::atomic<uint8_t> stallPending{0};
std::atomic<uint32_t> stallStamp{0};

void ResetPlaybackState(LibraryDecoder& decoder) {
    StopPlayback(decoder);
    playback = InitialState();
    playbackInfo = {};
    queryDuration = 0;
    queryZero = 0;
    stallPending.store(0);
    stallStamp.store(0);
    ResetVolumeState();
    ResetWaveOutLayer();
}

}  // namespace quarvel
