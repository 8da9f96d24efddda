// SPDX-License-Identifier: BSD-2-Clause
// The reference transforms of eight (block, channel) pairs at once for
// AVX2: both channels of four blocks, or the one channel an output reads of
// eight blocks. Each float lane goes through the operations of
// ReferenceTransform in its order (the sums, the differences, the products
// and the recombination, each rounded once, none fused), so the ring values
// are bit for bit the same.
#pragma once

#include <algorithm>
#include <cstdint>

#include "synthesis/avx2_lane_transforms.h"

#if QUARVEL_HAS_AVX2_TARGET
#include <immintrin.h>

namespace quarvel {

// Blocks per call: four two-channel blocks (lane 2b + c is channel c of
// block b) or eight one-channel ones (lane b is block b).
template <bool pairs>
inline constexpr int kReferenceLaneBlocks = pairs ? 4 : 8;

// Both channels of the lowest n subbands of four blocks from `first` (64
// values a block): the channel pairs of each block transposed as 64-bit
// units.
template <int n>
[[gnu::target("avx2")]] inline void LaneReadPairs(const float* first, __m256* x) {
#pragma GCC unroll 8
    for (int i = 0; i < n; i += 4) {
        __m256d r[4];
        for (int b = 0; b < 4; ++b) r[b] = _mm256_castps_pd(_mm256_loadu_ps(first + 64 * b + 2 * i));
        const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]), t1 = _mm256_unpackhi_pd(r[0], r[1]);
        const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]), t3 = _mm256_unpackhi_pd(r[2], r[3]);
        x[i] = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x20));
        x[i + 1] = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x20));
        x[i + 2] = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x31));
        x[i + 3] = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x31));
    }
}

// The lowest n subbands that `mode` reads (channel `channel` of two, their
// half sum, or a single channel) of `count` (1..8) blocks from `first`; the
// lanes past count repeat the last block, so nothing beyond it is read.
// Eight subbands of each block into one vector, then transposed.
template <int n, ReadMode mode>
[[gnu::target("avx2")]] inline void LaneReadBlocks(const float* first, int channel, int count, __m256* x) {
    // Vector element j holds subband g + order[j]: the even or odd values
    // of two vectors of pairs come out with their 128-bit halves interleaved.
    constexpr int order[8] = {0, 1, 4, 5, 2, 3, 6, 7};
#pragma GCC unroll 4
    for (int g = 0; g < n; g += 8) {
        __m256i rows[8], lanes[8];
        for (int b = 0; b < 8; ++b) {
            const float* block = first + 64 * std::min(b, count - 1);
            __m256 v;
            if constexpr (mode == ReadMode::Single) {
                v = _mm256_loadu_ps(block + g);
            } else {
                const __m256 lo = _mm256_loadu_ps(block + 2 * g), hi = _mm256_loadu_ps(block + 2 * g + 8);
                const __m256 left = _mm256_shuffle_ps(lo, hi, 0x88), right = _mm256_shuffle_ps(lo, hi, 0xDD);
                if constexpr (mode == ReadMode::Mix)
                    v = _mm256_mul_ps(_mm256_add_ps(left, right),
                                      _mm256_set1_ps(0.5f));  // exact, as in ReferenceTransform
                else
                    v = channel ? right : left;
            }
            rows[b] = _mm256_castps_si256(v);
        }
        LaneTranspose8(rows, lanes);
        for (int j = 0; j < 8; ++j) x[g + (mode == ReadMode::Single ? j : order[j])] = _mm256_castsi256_ps(lanes[j]);
    }
}

// The transforms of the blocks from `first` into stage: stage[2b + c] is
// what ReferenceTransform writes for channel c of block b (pairs), stage[b]
// what it writes for block b read by `mode` (the others; count blocks, from
// channel `channel` where mode is Channel).
template <int n, bool pairs, ReadMode mode>
[[gnu::target("avx2")]] void LaneReferenceTransforms(const float* first, int channel, int count, float (*stage)[n]) {
    __m256 x[n], out[n];
    if constexpr (pairs)
        LaneReadPairs<n>(first, x);
    else
        LaneReadBlocks<n, mode>(first, channel, count, x);
    LaneLee<FloatLanes, n>(x, out, TransformCoefficients32Float + (32 - n));
    LaneStore<n>(reinterpret_cast<const __m256i*>(out), stage);
}

}  // namespace quarvel
#endif
