// SPDX-License-Identifier: BSD-2-Clause
// What the playback estimate of a stream's duration measures: the stream's
// bytes between its tags (or in a RIFF/WAVE wrapper's data chunk) and the
// bit rate of its first frame.
#pragma once

#include <cstdint>

#include "stream/container.h"

namespace quarvel {

// The first frame's bit rate in bit/s, from the first Layer II frame that
// ends within the `count` bytes and kFirstFrameReach (else the header at
// their start); a free-format stream's from the frame length its headers
// show. 0 or 0xFFFFFFFF (index 15) when there is none.
uint32_t FirstFrameBitRate(const uint8_t* bytes, uint32_t count);

struct StreamMeasure {
    uint32_t bytes;    // the stream's, at most 0xFFFFFFFF
    uint32_t bitRate;  // FirstFrameBitRate of its start
};

// The measure of the stream in a source of `length` bytes.
StreamMeasure MeasureStream(SourceReader read, void* context, uint64_t length);

}  // namespace quarvel
