// SPDX-License-Identifier: BSD-2-Clause
// A walk over a whole stream held in memory, frame by frame without
// decoding: what `quarvel info` reports about its frames and its damage.
#pragma once

#include <cstdint>

#include "stream/stream_sync.h"

namespace quarvel {

struct StreamSurvey {
    uint32_t firstFrame;  // offset of the first frame within the bytes
    StreamSync sync;      // frames, concealed slots and bytes skipped, as decoding counts them
    bool bitRateChanges;  // frames of more than one bit rate
    bool modeChanges;     // frames of more than one channel mode
};

// False when the bytes hold no Layer II frame.
bool SurveyStream(const uint8_t* bytes, uint32_t size, StreamSurvey* survey);

}  // namespace quarvel
