// SPDX-License-Identifier: BSD-2-Clause
// The group loops are unrolled so that the sums stay in registers.
// The 64-bit integer row sums of the window for AVX2: four 32 x 32-bit
// products per instruction (the even and the odd lanes of eight values in
// turn). Same sums as AccumulateRows, so the same samples. Called, not
// inlined: a routine built for AVX2 cannot be inlined into the generic
// kernels that lead to it.
#pragma once

#include <type_traits>

#include "synthesis/instruction_set.h"
#include "synthesis/window_sums.h"

#if QUARVEL_HAS_AVX2_TARGET
#include <immintrin.h>

namespace quarvel {

// Sums of two coefficient tables (lo and hi) over the same values: rows
// first, first + 2, ..., last read at offset `at` of their ring block; h a
// multiple of 8.
template <int n>
[[gnu::target("avx2")]] inline void Avx2RowSums(const int32_t (&loWeights)[16][16], const int32_t (&hiWeights)[16][16],
                                                const int32_t* ring, uint16_t ringOffset, int first, int last, int at,
                                                int64_t* lo, int64_t* hi) {
    constexpr int groups = n / 16;
    // Products of the even lanes (values 0, 2, 4, 6 of a group) and of the odd ones.
    __m256i loEven[groups], loOdd[groups], hiEven[groups], hiOdd[groups];
#pragma GCC unroll 2
    for (int g = 0; g < groups; ++g) loEven[g] = loOdd[g] = hiEven[g] = hiOdd[g] = _mm256_setzero_si256();
    for (int r = first; r <= last; r += 2) {
        const int32_t* x = RingBlock<n>(ring, ringOffset, r) + at;
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 8 * g));
            const __m256i shifted = _mm256_srli_epi64(values, 32);
            const __m256i wl = _mm256_load_si256(reinterpret_cast<const __m256i*>(&loWeights[r][8 * g]));
            const __m256i wh = _mm256_load_si256(reinterpret_cast<const __m256i*>(&hiWeights[r][8 * g]));
            loEven[g] = _mm256_add_epi64(loEven[g], _mm256_mul_epi32(values, wl));
            loOdd[g] = _mm256_add_epi64(loOdd[g], _mm256_mul_epi32(shifted, _mm256_srli_epi64(wl, 32)));
            hiEven[g] = _mm256_add_epi64(hiEven[g], _mm256_mul_epi32(values, wh));
            hiOdd[g] = _mm256_add_epi64(hiOdd[g], _mm256_mul_epi32(shifted, _mm256_srli_epi64(wh, 32)));
        }
    }
#pragma GCC unroll 2
    for (int g = 0; g < groups; ++g) {
        alignas(32) int64_t part[4][4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(part[0]), loEven[g]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(part[1]), loOdd[g]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(part[2]), hiEven[g]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(part[3]), hiOdd[g]);
        for (int k = 0; k < 4; ++k) {
            lo[8 * g + 2 * k] += part[0][k];
            lo[8 * g + 2 * k + 1] += part[1][k];
            hi[8 * g + 2 * k] += part[2][k];
            hi[8 * g + 2 * k + 1] += part[3][k];
        }
    }
}

template <int n>
[[gnu::target("avx2")]] inline void Avx2AccumulateRows(const WindowRows<int32_t>& w, const int32_t* ring,
                                                       uint16_t ringOffset, int first, int last,
                                                       WindowSums<n, int64_t>& sums) {
    constexpr int h = n / 2;
    Avx2RowSums<n>(w.lo, w.hi, ring, ringOffset, first, last - 1, h, sums.lo, sums.hi);
    Avx2RowSums<n>(w.loReversed, w.hiReversed, ring, ringOffset, first + 1, last, 1, sums.loOdd, sums.hiOdd);
    for (int r = first + 1; r <= last; r += 2) sums.mid += int64_t{w.mid[r]} * RingBlock<n>(ring, ringOffset, r)[0];
}

// The single-precision row sums: eight products per instruction, each sum
// formed in the baseline's order (rows ascending, product rounded, then
// added), so the results are bit for bit those of AccumulateRows. Integer
// ring values (the mixed window) are converted exactly as a cast does.
template <typename V>
[[gnu::target("avx2")]] inline __m256 Avx2LoadFloats(const V* x) {
    if constexpr (std::is_same_v<V, float>) {
        return _mm256_loadu_ps(x);
    } else {
        return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)));
    }
}

template <int n, typename V>
[[gnu::target("avx2")]] inline void Avx2FloatRowSums(const float (&loWeights)[16][16], const float (&hiWeights)[16][16],
                                                     const V* ring, uint16_t ringOffset, int first, int last, int at,
                                                     float* lo, float* hi) {
    constexpr int groups = n / 16;
    __m256 loSums[groups], hiSums[groups];
#pragma GCC unroll 2
    for (int g = 0; g < groups; ++g) {
        loSums[g] = _mm256_loadu_ps(lo + 8 * g);
        hiSums[g] = _mm256_loadu_ps(hi + 8 * g);
    }
    for (int r = first; r <= last; r += 2) {
        const V* x = RingBlock<n>(ring, ringOffset, r) + at;
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            const __m256 values = Avx2LoadFloats(x + 8 * g);
            loSums[g] = _mm256_add_ps(loSums[g], _mm256_mul_ps(_mm256_load_ps(&loWeights[r][8 * g]), values));
            hiSums[g] = _mm256_add_ps(hiSums[g], _mm256_mul_ps(_mm256_load_ps(&hiWeights[r][8 * g]), values));
        }
    }
#pragma GCC unroll 2
    for (int g = 0; g < groups; ++g) {
        _mm256_storeu_ps(lo + 8 * g, loSums[g]);
        _mm256_storeu_ps(hi + 8 * g, hiSums[g]);
    }
}

template <int n, typename V>
[[gnu::target("avx2")]] inline void Avx2AccumulateRows(const WindowRows<float>& w, const V* ring, uint16_t ringOffset,
                                                       int first, int last, WindowSums<n, float>& sums) {
    constexpr int h = n / 2;
    Avx2FloatRowSums<n>(w.lo, w.hi, ring, ringOffset, first, last - 1, h, sums.lo, sums.hi);
    Avx2FloatRowSums<n>(w.loReversed, w.hiReversed, ring, ringOffset, first + 1, last, 1, sums.loOdd, sums.hiOdd);
    for (int r = first + 1; r <= last; r += 2)
        sums.mid += w.mid[r] * static_cast<float>(RingBlock<n>(ring, ringOffset, r)[0]);
}

}  // namespace quarvel
#endif

namespace quarvel {

// AccumulateRows, by AVX2 where the build has it and the rows suit.
template <bool avx2, int n, typename Acc, typename W, typename V>
QUARVEL_KERNEL void AccumulateRowsWith(const WindowRows<W>& w, const V* ring, uint16_t ringOffset, int first, int last,
                                       WindowSums<n, Acc>& sums) {
#if QUARVEL_HAS_AVX2_TARGET
    constexpr bool integer = std::is_same_v<Acc, int64_t> && std::is_same_v<W, int32_t> && std::is_same_v<V, int32_t>;
    constexpr bool floating = std::is_same_v<Acc, float> && std::is_same_v<W, float>;
    if constexpr (avx2 && n >= 16 && (integer || floating)) {
        Avx2AccumulateRows<n>(w, ring, ringOffset, first, last, sums);
        return;
    }
#endif
    AccumulateRows<n>(w, ring, ringOffset, first, last, sums);
}

}  // namespace quarvel
