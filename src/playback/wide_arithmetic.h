// SPDX-License-Identifier: BSD-2-Clause
// A 32 x 32-bit product kept exactly in 64 bits, divided by a 32-bit divisor.
#pragma once

#include <cstdint>

namespace quarvel {

// The quotient truncated toward zero and kept to its low 32 bits. Callers
// never pass 0; should one, the answer is 0 rather than a trap.
inline uint32_t MulDiv32(uint32_t a, uint32_t b, uint32_t divisor) {
    if (divisor == 0) return 0;
    return static_cast<uint32_t>(uint64_t{a} * b / divisor);
}

// Milliseconds that `bytes` last at `bitRate` bit/s, without overflow:
// q x 1000 + r x 1000 / B with B the whole bytes per second. 0 when the
// stream has no bit rate.
inline uint32_t DurationMs(uint32_t bytes, uint32_t bitRate) {
    uint32_t perSecond = bitRate / 8;
    if (perSecond == 0) return 0;
    return bytes / perSecond * 1000 + bytes % perSecond * 1000 / perSecond;
}

}  // namespace quarvel
