// The precise synthesis at every rate: an exact n-point transform of the
// lowest n subbands (n = 32, 16, 8) and the full 16-row window taken at
// every (32 / n)-th column. At n = 32 this is the standard's synthesis; at
// n = 16 and 8 it yields every second or fourth sample of the full-rate
// output of the same (band-limited) subbands, at the same level.
#pragma once

#include <cstdint>

#include "synthesis/subband_read.h"

namespace quarvel {

// Fraction bits of the integer ring values (input samples count 1).
inline constexpr int kRingFractionBits = 7;

// X[k] = sum x[m] cos(pi (2m + 1) k / 2n) into the ring block at ringOffset
// (bytes); Mix synthesises (L + R) / 2.
template <int n>
void IntegerTransform(const int16_t* first, ReadMode mode, int32_t* ring, uint16_t ringOffset);
template <int n>
void FloatTransform(const int16_t* first, ReadMode mode, float* ring, uint16_t ringOffset);

// n PCM samples from the ring (newest block at ringOffset) at output,
// output + spacing, ... (spacing in bytes). Integer: 64-bit sums of the
// window * 65536 with the ring, rounded once. Floating: single precision.
// Mixed: the integer ring, central rows in single precision, outer rows as
// integers.
template <int n>
void IntegerWindow(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing);
template <int n>
void FloatWindow(const float* ring, uint16_t ringOffset, uint8_t* output, int spacing);
template <int n>
void MixedWindow(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing);

}  // namespace quarvel
