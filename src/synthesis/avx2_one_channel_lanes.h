// SPDX-License-Identifier: BSD-2-Clause
// The integer transforms of eight consecutive blocks of one output channel
// at once for AVX2 (lane b is block b), in any reading: the same ring values
// bit for bit as PreciseTransform or QuickTransform of each block.
#pragma once

#include <cstdint>

#include "synthesis/avx2_lane_transforms.h"

#if QUARVEL_HAS_AVX2_TARGET
#include <immintrin.h>

namespace quarvel {

inline constexpr int kOneChannelLaneBlocks = 8;

// The lowest n subbands of `count` blocks from `first` (64 values a block,
// channel 0's first; right: channel 1 of the Channel reading), lane b
// holding block b; the lanes from count on read as zeros.
template <int n, ReadMode mode, bool right>
[[gnu::target("avx2")]] inline void LaneReadOneChannel(const int16_t* first, int count, __m256i* x) {
#pragma GCC unroll 4
    for (int i = 0; i < n; i += 8) {
        __m256i r[kOneChannelLaneBlocks];
        for (int b = 0; b < kOneChannelLaneBlocks; ++b) {
            if (b >= count) {
                r[b] = _mm256_setzero_si256();
                continue;
            }
            const int16_t* block = first + 64 * b;
            if constexpr (mode == ReadMode::Single) {
                r[b] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i)));
            } else {
                // Eight (left, right) pairs, left in the low half of each 32 bits.
                const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 2 * i));
                if constexpr (mode == ReadMode::Mix)
                    r[b] = _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
                else if constexpr (right)
                    r[b] = _mm256_srai_epi32(pairs, 16);
                else
                    r[b] = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16);
            }
        }
        LaneTranspose8(r, x + i);
    }
}

// stage[b] is what PreciseTransform (quick: QuickTransform) writes for block b.
template <int n, bool quick, ReadMode mode, bool right>
[[gnu::target("avx2")]] void LaneOneChannelTransforms(const int16_t* first, int count, int32_t (*stage)[n]) {
    __m256i x[n];
    LaneReadOneChannel<n, mode, right>(first, count, x);
    if constexpr (quick)
        LaneQuickFromSubbands<n, mode == ReadMode::Mix>(x, stage);
    else
        LanePreciseFromSubbands<n, mode == ReadMode::Mix ? kRingFractionBits - 1 : kRingFractionBits>(x, stage);
}

}  // namespace quarvel
#endif
