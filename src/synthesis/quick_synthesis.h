// The Quick synthesis at half and quarter rate: a 16- or 8-point integer
// transform of the lowest subbands and a 7-tap window with small weights.
#pragma once

#include <cstdint>

#include "synthesis/subband_read.h"

namespace quarvel {

// Transform of the lowest 16 (8) subbands of the block at first into the ring
// block at ringOffset (bytes), X[k] = 8 sum x[m] cos(pi (2m + 1) k / 2n).
void Transform16(const int16_t* first, ReadMode mode, int32_t* ring, uint16_t ringOffset);
void Transform8(const int16_t* first, ReadMode mode, int32_t* ring, uint16_t ringOffset);

// 16 (8) PCM samples from the ring, newest block at ringOffset, stored at
// output, output + spacing, ... (spacing in bytes: 2 or 4).
void QuickWindow16(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing);
void QuickWindow8(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing);

}  // namespace quarvel
