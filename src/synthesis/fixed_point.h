// SPDX-License-Identifier: BSD-2-Clause
// Small arithmetic helpers of the synthesis: rounding of derived constants,
// rounded products and the saturated 16-bit store.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

// The per-block kernels are inline templates marked so, so that the frame
// loop compiled for a wider instruction set carries them along.
#define QUARVEL_KERNEL [[gnu::always_inline]] inline

namespace quarvel {

// Rounds half away from zero, the rule for every constant derived from a real.
inline int32_t RoundHalfAway(double value) {
    return static_cast<int32_t>(value >= 0.0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5));
}

// value * coefficient / 2^bits, rounded to nearest (ties up), in 64 bits.
// Only the low 32 bits of the shifted product are kept, and those are the
// same for a logical shift, which vectorises where an arithmetic one does not.
template <int bits>
QUARVEL_KERNEL int32_t MulRound(int32_t value, int32_t coefficient) {
    const uint64_t product = static_cast<uint64_t>(int64_t{value} * coefficient + (int64_t{1} << (bits - 1)));
    return static_cast<int32_t>(static_cast<uint32_t>(product >> bits));
}

QUARVEL_KERNEL int16_t SaturateSample(int64_t value) {
    return static_cast<int16_t>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

// Rounds a sample computed in single precision to nearest, saturating to
// 16 bits. Adding 1.5 * 2^23 leaves the rounded integer in the low mantissa
// bits (exact for |value| < 2^22); branch-free so that it vectorises.
QUARVEL_KERNEL int16_t RoundSample(float value) {
    value = value < -32768.0f ? -32768.0f : (value > 32767.0f ? 32767.0f : value);
    return static_cast<int16_t>(std::bit_cast<int32_t>(value + 12582912.0f) - 0x4B400000);
}

// PCM is little-endian whatever the host.
QUARVEL_KERNEL void StoreSample(uint8_t* out, int16_t sample) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &sample, 2);
    } else {
        out[0] = static_cast<uint8_t>(sample);
        out[1] = static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8);
    }
}

}  // namespace quarvel
