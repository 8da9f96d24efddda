// SPDX-License-Identifier: BSD-2-Clause
// The row sums of the window for AVX2: the 64-bit integer ones formed in
// double precision, where every one is exact, and the single-precision ones
// in the baseline's order; the same sums as AccumulateRows, so the same
// samples. The group loops are unrolled so that the sums stay in registers.
// Called, not inlined: a routine built for AVX2 cannot be inlined into the
// generic kernels that lead to it.
#pragma once

#include <type_traits>

#include "synthesis/instruction_set.h"
#include "synthesis/window_sums.h"

#if QUARVEL_HAS_AVX2_TARGET
#include <immintrin.h>

namespace quarvel {

// Sums of two weight tables (lo and hi) over the same values: rows first,
// first + 2, ..., last read at offset `at` of their ring block, in double
// precision, four fused products and sums per instruction, n / 8 vectors of
// each. They are exact: a ring value is below 2^28 in magnitude (precise_transform.h; the
// Quick ring stays in 32 bits with weights below 2^9), a weight below 2^17
// (the window times 65536), so a product is below 2^45 and a sum of 16 below
// 2^49, within the 53 bits a double holds exactly. With several rings (the
// channels of a block) the rings share the loads of the weights, two
// groups of every ring at a time so that the sums stay in registers.
template <int n, int rings>
[[gnu::target("avx2,fma")]] inline void Avx2ExactRowSums(const double (&loWeights)[16][16],
                                                         const double (&hiWeights)[16][16], const int32_t* const* ring,
                                                         uint16_t ringOffset, int first, int last, int at,
                                                         __m256d (*lo)[n / 8], __m256d (*hi)[n / 8]) {
    constexpr int groups = n / 8;  // four of the n / 2 values each
    constexpr int chunk = rings == 1 || groups < 2 ? groups : 2;
#pragma GCC unroll 2
    for (int g0 = 0; g0 < groups; g0 += chunk) {
        __m256d l[rings][chunk], u[rings][chunk];
        for (int c = 0; c < rings; ++c) {
#pragma GCC unroll 4
            for (int g = 0; g < chunk; ++g) l[c][g] = u[c][g] = _mm256_setzero_pd();
        }
        // Unrolled, clang spills the sums (a third slower); g++ gains.
#ifndef __clang__
#pragma GCC unroll 8
#endif
        for (int r = first; r <= last; r += 2) {
#pragma GCC unroll 4
            for (int g = 0; g < chunk; ++g) {
                const __m256d loWeight = _mm256_load_pd(&loWeights[r][4 * (g0 + g)]);
                const __m256d hiWeight = _mm256_load_pd(&hiWeights[r][4 * (g0 + g)]);
                for (int c = 0; c < rings; ++c) {
                    const int32_t* x = RingBlock<n>(ring[c], ringOffset, r) + at + 4 * (g0 + g);
                    const __m256d values = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)));
                    l[c][g] = _mm256_fmadd_pd(values, loWeight, l[c][g]);
                    u[c][g] = _mm256_fmadd_pd(values, hiWeight, u[c][g]);
                }
            }
        }
        for (int c = 0; c < rings; ++c)
#pragma GCC unroll 4
            for (int g = 0; g < chunk; ++g) lo[c][g0 + g] = l[c][g], hi[c][g0 + g] = u[c][g];
    }
}

template <int n>
[[gnu::target("avx2,fma")]] inline void Avx2ExactRowSums(const double (&loWeights)[16][16],
                                                         const double (&hiWeights)[16][16], const int32_t* ring,
                                                         uint16_t ringOffset, int first, int last, int at, __m256d* lo,
                                                         __m256d* hi) {
    Avx2ExactRowSums<n, 1>(loWeights, hiWeights, &ring, ringOffset, first, last, at,
                           reinterpret_cast<__m256d(*)[n / 8]>(lo), reinterpret_cast<__m256d(*)[n / 8]>(hi));
}

// Exact integer sums added into 64-bit ones: the mantissa of sum + 1.5 * 2^52.
template <int n>
[[gnu::target("avx2,fma")]] inline void Avx2AddExactSums(const __m256d* sums, int64_t* to) {
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    const __m256i magicBits = _mm256_castpd_si256(magic);
#pragma GCC unroll 4
    for (int g = 0; g < n / 8; ++g) {
        __m256i* out = reinterpret_cast<__m256i*>(to + 4 * g);
        const __m256i value = _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(sums[g], magic)), magicBits);
        _mm256_storeu_si256(out, _mm256_add_epi64(_mm256_loadu_si256(out), value));
    }
}

template <int n>
[[gnu::target("avx2,fma")]] inline void Avx2AccumulateRows(const WindowRows<int32_t>& w, const int32_t* ring,
                                                           uint16_t ringOffset, int first, int last,
                                                           WindowSums<n, int64_t>& sums) {
    constexpr int h = n / 2;
    constexpr int groups = n / 8;
    __m256d lo[groups], hi[groups];
    Avx2ExactRowSums<n>(w.exact.lo, w.exact.hi, ring, ringOffset, first, last - 1, h, lo, hi);
    Avx2AddExactSums<n>(lo, sums.lo);
    Avx2AddExactSums<n>(hi, sums.hi);
    Avx2ExactRowSums<n>(w.exact.loReversed, w.exact.hiReversed, ring, ringOffset, first + 1, last, 1, lo, hi);
    Avx2AddExactSums<n>(lo, sums.loOdd);
    Avx2AddExactSums<n>(hi, sums.hiOdd);
    for (int r = first + 1; r <= last; r += 2) sums.mid += int64_t{w.mid[r]} * RingBlock<n>(ring, ringOffset, r)[0];
}

[[gnu::target("avx2,fma")]] inline __m256d Avx2Reversed(__m256d v) { return _mm256_permute4x64_pd(v, 0x1B); }

// RoundShift<bits> of four exact sums: floor((sum + 2^(bits - 1)) / 2^bits),
// every step exact in double precision, as 32-bit values (saturate:
// clamped to 16 bits).
template <int bits, bool saturate>
[[gnu::target("avx2,fma")]] inline __m128i Avx2RoundShift(__m256d sum) {
    const __m256d half = _mm256_set1_pd(static_cast<double>(int64_t{1} << (bits - 1)));
    const __m256d scale = _mm256_set1_pd(1.0 / static_cast<double>(int64_t{1} << bits));
    __m256d x = _mm256_floor_pd(_mm256_mul_pd(_mm256_add_pd(sum, half), scale));
    if constexpr (saturate) x = _mm256_min_pd(_mm256_max_pd(x, _mm256_set1_pd(-32768.0)), _mm256_set1_pd(32767.0));
    return _mm256_cvtpd_epi32(x);
}

// The n samples of one block of an integer window (rows first..last, first
// even) for each of `rings` rings, as IntegerWindow and QuickWindow give them
// with RoundShift<bits>, as 32-bit values in output order, four a vector
// (samples[c][0..n / 4)). saturate: sums that may leave 32 bits once shifted
// are clamped to 16 bits (the Quick ones); the others leave 16 bits only
// where a saturating pack brings them back. The halves of each output pair
// join in double precision, where the sums stay exact (below 2^50). The rows
// are known, so their loops unroll.
template <int n, int first, int last, int bits, bool saturate, int rings>
[[gnu::target("avx2,fma")]] inline void Avx2WindowSamples(const WindowRows<int32_t>& w, const int32_t* const* ring,
                                                          uint16_t ringOffset, __m128i (*samples)[n / 4]) {
    constexpr int h = n / 2, groups = n / 8;
    __m256d lo[rings][groups], hi[rings][groups], loOdd[rings][groups], hiOdd[rings][groups];
    Avx2ExactRowSums<n, rings>(w.exact.lo, w.exact.hi, ring, ringOffset, first, last - 1, h, lo, hi);
    Avx2ExactRowSums<n, rings>(w.exact.loReversed, w.exact.hiReversed, ring, ringOffset, first + 1, last, 1, loOdd,
                               hiOdd);
    for (int c = 0; c < rings; ++c) {
        int64_t mid = 0;
#pragma GCC unroll 8
        for (int r = first + 1; r <= last; r += 2) mid += int64_t{w.mid[r]} * RingBlock<n>(ring[c], ringOffset, r)[0];
        // Output h in the last lane, ahead of the outputs from h + 1.
        __m128i previous = _mm_slli_si128(_mm_cvtsi32_si128(RoundShift<bits>(mid)), 12);
#pragma GCC unroll 4
        for (int g = 0; g < groups; ++g) {
            // Outputs 4g..4g+3: lo[j] + loOdd[h - 1 - j].
            const __m256d low = _mm256_add_pd(lo[c][g], Avx2Reversed(loOdd[c][groups - 1 - g]));
            samples[c][g] = Avx2RoundShift<bits, saturate>(low);
            // Outputs n - j for j = h - 1 - 4g down to h - 4 - 4g, hi[j] + hiOdd[h - 1 - j]:
            // h + 1 + 4g on, moved a lane up behind the output before them.
            const __m256d high = Avx2Reversed(_mm256_add_pd(hi[c][groups - 1 - g], Avx2Reversed(hiOdd[c][g])));
            const __m128i next = Avx2RoundShift<bits, saturate>(high);
            samples[c][groups + g] = _mm_alignr_epi8(next, previous, 12);
            previous = next;
        }
    }
}

// The single-precision row sums: eight products per instruction (at n = 8
// the four lo sums with the four hi ones), each sum formed in the baseline's
// order (rows ascending, product rounded, then added), so the results are
// bit for bit those of AccumulateRows. Integer ring values (the mixed
// window) are converted exactly as a cast does.
template <typename V>
[[gnu::target("avx2")]] inline __m256 Avx2LoadFloats(const V* x) {
    if constexpr (std::is_same_v<V, float>) {
        return _mm256_loadu_ps(x);
    } else {
        return _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x)));
    }
}

// Four values broadcast to both halves of a vector, converted as a cast does.
template <typename V>
[[gnu::target("avx2")]] inline __m256 Avx2BroadcastFourFloats(const V* x) {
    if constexpr (std::is_same_v<V, float>) {
        return _mm256_broadcast_ps(reinterpret_cast<const __m128*>(x));
    } else {
        return _mm256_cvtepi32_ps(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x))));
    }
}

// The sums of `rings` rings (the channels of a block, on the same weights)
// side by side, so that their rows share the loads of the weights.
template <int n, int rings, typename V>
[[gnu::target("avx2")]] inline void Avx2FloatRowSums(const float (&loWeights)[16][16], const float (&hiWeights)[16][16],
                                                     const V* const* ring, uint16_t ringOffset, int first, int last,
                                                     int at, float* const* lo, float* const* hi) {
    if constexpr (n == 8) {
        // The four lo sums and the four hi ones side by side in one vector.
        __m256 sums[rings];
        for (int c = 0; c < rings; ++c) sums[c] = _mm256_set_m128(_mm_loadu_ps(hi[c]), _mm_loadu_ps(lo[c]));
        for (int r = first; r <= last; r += 2) {
            const __m256 weights = _mm256_set_m128(_mm_load_ps(hiWeights[r]), _mm_load_ps(loWeights[r]));
            for (int c = 0; c < rings; ++c) {
                const __m256 values = Avx2BroadcastFourFloats(RingBlock<n>(ring[c], ringOffset, r) + at);
                sums[c] = _mm256_add_ps(sums[c], _mm256_mul_ps(weights, values));
            }
        }
        for (int c = 0; c < rings; ++c) {
            _mm_storeu_ps(lo[c], _mm256_castps256_ps128(sums[c]));
            _mm_storeu_ps(hi[c], _mm256_extractf128_ps(sums[c], 1));
        }
        return;
    }
    constexpr int groups = n / 16;
    __m256 loSums[rings][groups], hiSums[rings][groups];
    for (int c = 0; c < rings; ++c) {
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            loSums[c][g] = _mm256_loadu_ps(lo[c] + 8 * g);
            hiSums[c][g] = _mm256_loadu_ps(hi[c] + 8 * g);
        }
    }
    for (int r = first; r <= last; r += 2) {
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            const __m256 loWeight = _mm256_load_ps(&loWeights[r][8 * g]);
            const __m256 hiWeight = _mm256_load_ps(&hiWeights[r][8 * g]);
            for (int c = 0; c < rings; ++c) {
                const __m256 values = Avx2LoadFloats(RingBlock<n>(ring[c], ringOffset, r) + at + 8 * g);
                loSums[c][g] = _mm256_add_ps(loSums[c][g], _mm256_mul_ps(loWeight, values));
                hiSums[c][g] = _mm256_add_ps(hiSums[c][g], _mm256_mul_ps(hiWeight, values));
            }
        }
    }
    for (int c = 0; c < rings; ++c) {
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            _mm256_storeu_ps(lo[c] + 8 * g, loSums[c][g]);
            _mm256_storeu_ps(hi[c] + 8 * g, hiSums[c][g]);
        }
    }
}

template <int n, int rings, typename V>
[[gnu::target("avx2")]] inline void Avx2AccumulateRows(const WindowRows<float>& w, const V* const* ring,
                                                       uint16_t ringOffset, int first, int last,
                                                       WindowSums<n, float>* const* sums) {
    constexpr int h = n / 2;
    float *lo[rings], *hi[rings], *loOdd[rings], *hiOdd[rings];
    for (int c = 0; c < rings; ++c) {
        lo[c] = sums[c]->lo, hi[c] = sums[c]->hi, loOdd[c] = sums[c]->loOdd, hiOdd[c] = sums[c]->hiOdd;
    }
    Avx2FloatRowSums<n, rings>(w.lo, w.hi, ring, ringOffset, first, last - 1, h, lo, hi);
    Avx2FloatRowSums<n, rings>(w.loReversed, w.hiReversed, ring, ringOffset, first + 1, last, 1, loOdd, hiOdd);
    for (int c = 0; c < rings; ++c)
        for (int r = first + 1; r <= last; r += 2)
            sums[c]->mid += w.mid[r] * static_cast<float>(RingBlock<n>(ring[c], ringOffset, r)[0]);
}

template <int n, typename V>
[[gnu::target("avx2")]] inline void Avx2AccumulateRows(const WindowRows<float>& w, const V* ring, uint16_t ringOffset,
                                                       int first, int last, WindowSums<n, float>& sums) {
    WindowSums<n, float>* const one[1] = {&sums};
    Avx2AccumulateRows<n, 1>(w, &ring, ringOffset, first, last, one);
}

// OutputSums of single-precision sums (n >= 16), eight outputs an
// instruction, each the same sum of the same two values; total needs n + 1
// entries (total[n] is overwritten too).
template <int n>
[[gnu::target("avx2")]] inline void Avx2FloatOutputSums(const WindowSums<n, float>& sums, float* total) {
    constexpr int h = n / 2;
    const __m256i reversed = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
#pragma GCC unroll 2
    for (int g = 0; g < h; g += 8) {
        // Outputs g..g + 7: lo[j] + loOdd[h - 1 - j].
        const __m256 loOdd = _mm256_permutevar8x32_ps(_mm256_loadu_ps(sums.loOdd + h - 8 - g), reversed);
        _mm256_storeu_ps(total + g, _mm256_add_ps(_mm256_loadu_ps(sums.lo + g), loOdd));
        // Outputs h + 1 + q for q = g..g + 7: hi[h - 1 - q] + hiOdd[q], the
        // last of them (hi[0], output n) past the end.
        const __m256 hi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(sums.hi + h - 8 - g), reversed);
        _mm256_storeu_ps(total + h + 1 + g, _mm256_add_ps(hi, _mm256_loadu_ps(sums.hiOdd + g)));
    }
    total[h] = sums.mid;
}

}  // namespace quarvel
#endif

namespace quarvel {

// OutputSums into total[0..n] (total[n] may be overwritten), by AVX2 where
// the build has it and the sums suit.
template <bool avx2, int n, typename Acc>
QUARVEL_KERNEL void OutputSumsWith(const WindowSums<n, Acc>& sums, Acc* total) {
#if QUARVEL_HAS_AVX2_TARGET
    if constexpr (avx2 && n >= 16 && std::is_same_v<Acc, float>) {
        Avx2FloatOutputSums<n>(sums, total);
        return;
    }
#endif
    OutputSums(sums, total);
}

// AccumulateRows, by AVX2 where the build has it and the rows suit.
template <bool avx2, int n, typename Acc, typename W, typename V>
QUARVEL_KERNEL void AccumulateRowsWith(const WindowRows<W>& w, const V* ring, uint16_t ringOffset, int first, int last,
                                       WindowSums<n, Acc>& sums) {
#if QUARVEL_HAS_AVX2_TARGET
    constexpr bool integer = std::is_same_v<Acc, int64_t> && std::is_same_v<W, int32_t> && std::is_same_v<V, int32_t>;
    constexpr bool floating = std::is_same_v<Acc, float> && std::is_same_v<W, float>;
    if constexpr (avx2 && ((n >= 16 && integer) || floating)) {
        Avx2AccumulateRows<n>(w, ring, ringOffset, first, last, sums);
        return;
    }
#endif
    AccumulateRows<n>(w, ring, ringOffset, first, last, sums);
}

// The same for both channels of a block on one float window.
template <bool avx2, int n, typename V>
QUARVEL_KERNEL void AccumulateTwoRingsWith(const WindowRows<float>& w, const V* const* ring, uint16_t ringOffset,
                                           WindowSums<n, float>* const* sums) {
#if QUARVEL_HAS_AVX2_TARGET
    if constexpr (avx2) {
        Avx2AccumulateRows<n, 2>(w, ring, ringOffset, 0, 15, sums);
        return;
    }
#endif
    for (int c = 0; c < 2; ++c) AccumulateRows<n>(w, ring[c], ringOffset, 0, 15, *sums[c]);
}

}  // namespace quarvel
