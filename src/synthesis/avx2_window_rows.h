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

// Sums of one coefficient table: rows read at offset `at` of their ring
// block, added to even[j] or odd[j]; h a multiple of 8.
template <int n>
[[gnu::target("avx2")]] inline void Avx2RowSums(const int32_t (&weights)[16][16], const int32_t* ring,
                                                uint16_t ringOffset, int first, int last, int at, int64_t* sums) {
    constexpr int groups = n / 16;
    __m256i evenLanes[groups], oddLanes[groups];
    for (int g = 0; g < groups; ++g) evenLanes[g] = oddLanes[g] = _mm256_setzero_si256();
    for (int r = first; r <= last; r += 2) {
        const int32_t* x = RingBlock<n>(ring, ringOffset, r) + at;
        for (int g = 0; g < groups; ++g) {
            const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 8 * g));
            const __m256i w = _mm256_load_si256(reinterpret_cast<const __m256i*>(&weights[r][8 * g]));
            evenLanes[g] = _mm256_add_epi64(evenLanes[g], _mm256_mul_epi32(values, w));
            oddLanes[g] = _mm256_add_epi64(oddLanes[g],
                                           _mm256_mul_epi32(_mm256_srli_epi64(values, 32), _mm256_srli_epi64(w, 32)));
        }
    }
    for (int g = 0; g < groups; ++g) {
        alignas(32) int64_t even[4], odd[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(even), evenLanes[g]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(odd), oddLanes[g]);
        for (int k = 0; k < 4; ++k) {
            sums[8 * g + 2 * k] += even[k];
            sums[8 * g + 2 * k + 1] += odd[k];
        }
    }
}

template <int n>
[[gnu::target("avx2")]] inline void Avx2AccumulateRows(const WindowRows<int32_t>& w, const int32_t* ring,
                                                       uint16_t ringOffset, int first, int last,
                                                       WindowSums<n, int64_t>& sums) {
    constexpr int h = n / 2;
    Avx2RowSums<n>(w.lo, ring, ringOffset, first, last - 1, h, sums.lo);
    Avx2RowSums<n>(w.hi, ring, ringOffset, first, last - 1, h, sums.hi);
    Avx2RowSums<n>(w.loReversed, ring, ringOffset, first + 1, last, 1, sums.loOdd);
    Avx2RowSums<n>(w.hiReversed, ring, ringOffset, first + 1, last, 1, sums.hiOdd);
    for (int r = first + 1; r <= last; r += 2) sums.mid += int64_t{w.mid[r]} * RingBlock<n>(ring, ringOffset, r)[0];
}

}  // namespace quarvel
#endif

namespace quarvel {

// AccumulateRows, by AVX2 where the build has it and the rows suit.
template <bool avx2, int n, typename Acc, typename W, typename V>
QUARVEL_KERNEL void AccumulateRowsWith(const WindowRows<W>& w, const V* ring, uint16_t ringOffset, int first, int last,
                                       WindowSums<n, Acc>& sums) {
#if QUARVEL_HAS_AVX2_TARGET
    if constexpr (avx2 && n >= 16 && std::is_same_v<Acc, int64_t> && std::is_same_v<W, int32_t> &&
                  std::is_same_v<V, int32_t>) {
        Avx2AccumulateRows<n>(w, ring, ringOffset, first, last, sums);
        return;
    }
#endif
    AccumulateRows<n>(w, ring, ringOffset, first, last, sums);
}

}  // namespace quarvel
