// Finding the first frame of a playback source in the bitstream block.
#pragma once

#include <cstdint>

#include "quarvel/quarvel.h"

namespace quarvel {

struct FrameScan {
    uint16_t start;            // first candidate; candidates end at the block's last byte
    bool hostBlock;            // any sync word, header parsed per candidate
    uint8_t pattern[2];        // other sources: the source's first two bytes
    FrameHeader streamHeader;  // other sources: ID and layer come from here
};

struct FrameFound {
    uint16_t offset;
    uint32_t length;  // frame length without the padding slot
    FrameHeader header;
    uint32_t sampleRate;  // Hz, before any reduction
};

// Tries candidates one byte apart; bytes past the block's end come from its
// start. A candidate passes when its rates are valid and the next frame's
// first two bytes follow at its length.
bool ScanFirstFrame(const FrameScan& scan, FrameFound* found);

// Frame length of a free-format stream from the headers in `bytes`, 0 when
// none is found (at most 10000 bytes are looked at).
uint32_t ProbeFreeFormatLength(const uint8_t* bytes, uint32_t available, const FrameHeader& header);
// The bit rate a free-format frame length implies.
uint32_t FreeFormatBitRate(uint32_t frameLength, const FrameHeader& header);

}  // namespace quarvel
