// SPDX-License-Identifier: BSD-2-Clause
// 16-bit PCM in the sample formats a decoder hands out.
#pragma once

#include <cstdint>

namespace quarvel {

// Bytes of one sample in a QUARVEL_FORMAT_*.
uint32_t FormatSampleBytes(int32_t format);

// Writes `samples` 16-bit little-endian samples from `in` to `out` in the
// format; the 16-bit values are carried exactly (top bits, or / 32768).
void ConvertPcm(const uint8_t* in, uint32_t samples, int32_t format, uint8_t* out);

}  // namespace quarvel
