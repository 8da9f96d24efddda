// SPDX-License-Identifier: BSD-2-Clause
// Finding the first frame of a playback source in the bitstream block.
#pragma once

#include <cstdint>

#include "quarvel/quarvel.h"
#include "stream/bitstream_block.h"
#include "stream/frame_header.h"

namespace quarvel {

struct FrameScan {
    const BitstreamBlock* block;
    uint16_t start;      // first candidate
    uint32_t available;  // stream bytes in the block from there (at most 65536)
    bool final;          // the stream ends after them
    uint32_t reach;      // bytes from start the frame must end within: kFirstFrameReach at a stream's start
};

struct FrameFound {
    uint16_t offset;
    uint32_t length;  // frame length without the padding slot
    FrameFields header;
    uint32_t sampleRate;  // Hz, before any reduction
};

// The first Layer II frame start from scan.start on, ending within
// scan.reach bytes, whose next frame's header follows at its length (or the
// stream ends there); bytes past the block's end come from its start.
bool ScanFirstFrame(const FrameScan& scan, FrameFound* found);

}  // namespace quarvel
