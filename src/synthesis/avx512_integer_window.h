// SPDX-License-Identifier: BSD-2-Clause
// The integer windows of full and half rate on processors with AVX-512: the
// exact row sums of Avx2WindowSamples with each half of the sums (n / 2
// values) in vectors of eight doubles, half the instructions for the same
// sums. Every sum is exact (avx2_window_rows.h), so neither the order nor
// the fusing changes a sample: the bytes are those of the AVX2 window. (The
// zero-masked forms of the instructions throughout: the plain ones start
// from an undefined vector, which the compiler's uninitialised-value
// warning takes for a fault.)
#pragma once

#include <cstdint>

#include "synthesis/instruction_set.h"
#include "synthesis/precise_window.h"
#include "synthesis/quick_synthesis.h"
#include "synthesis/synthesis.h"

#if QUARVEL_HAS_AVX2_TARGET
#include <immintrin.h>

namespace quarvel {

// Sums of two weight tables (lo, hi) over the n / 2 values at offset `at`
// of rows first, first + 2, ..., last of each ring, the rings sharing the
// loads of the weights.
template <int n, int rings>
[[gnu::target("avx2,fma,avx512f")]] inline void Avx512ExactRowSums(const double (&loWeights)[16][16],
                                                                   const double (&hiWeights)[16][16],
                                                                   const int32_t* const* ring, uint16_t ringOffset,
                                                                   int first, int last, int at, __m512d (*lo)[n / 16],
                                                                   __m512d (*hi)[n / 16]) {
    constexpr int groups = n / 16;
    __m512d l[rings][groups], u[rings][groups];
    for (int c = 0; c < rings; ++c)
        for (int g = 0; g < groups; ++g) l[c][g] = u[c][g] = _mm512_setzero_pd();
#pragma GCC unroll 8
    for (int r = first; r <= last; r += 2) {
        __m512d loWeight[groups], hiWeight[groups];
        for (int g = 0; g < groups; ++g) {
            loWeight[g] = _mm512_loadu_pd(&loWeights[r][8 * g]);
            hiWeight[g] = _mm512_loadu_pd(&hiWeights[r][8 * g]);
        }
        for (int c = 0; c < rings; ++c) {
            const int32_t* x = RingBlock<n>(ring[c], ringOffset, r) + at;
            for (int g = 0; g < groups; ++g) {
                const __m512d values =
                    _mm512_maskz_cvtepi32_pd(0xFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 8 * g)));
                l[c][g] = _mm512_fmadd_pd(values, loWeight[g], l[c][g]);
                u[c][g] = _mm512_fmadd_pd(values, hiWeight[g], u[c][g]);
            }
        }
    }
    for (int c = 0; c < rings; ++c)
        for (int g = 0; g < groups; ++g) lo[c][g] = l[c][g], hi[c][g] = u[c][g];
}

// RoundShift<bits> of eight exact sums: floor(sum / 2^bits + 1/2), the
// product exact (a power of two) and the floor that of the conversion;
// saturate: clamped to 16 bits first, which for integer bounds is the same
// as after the floor.
template <int bits, bool saturate>
[[gnu::target("avx2,fma,avx512f")]] inline __m256i Avx512RoundShift(__m512d sum) {
    const __m512d scale = _mm512_set1_pd(1.0 / static_cast<double>(int64_t{1} << bits));
    __m512d x = _mm512_fmadd_pd(sum, scale, _mm512_set1_pd(0.5));
    if constexpr (saturate)
        x = _mm512_maskz_min_pd(0xFF, _mm512_maskz_max_pd(0xFF, x, _mm512_set1_pd(-32768.0)), _mm512_set1_pd(32767.0));
    return _mm512_maskz_cvt_roundpd_epi32(0xFF, x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// The n samples of the newest block of each ring as IntegerWindow (quick:
// QuickWindow, rows 4..11, its sums clamped as Avx2IntegerBlockSamples
// does) gives them, as 32-bit values in output order, eight a vector
// (samples[c][0..n / 8)).
template <int n, bool quick, int rings>
[[gnu::target("avx2,fma,avx512f")]] inline void Avx512IntegerBlockSamples(const SynthesisState& state,
                                                                          __m256i (*samples)[n / 8]) {
    constexpr int h = n / 2, groups = n / 16;
    constexpr int first = quick ? 4 : 0, last = quick ? 11 : 15, bits = quick ? 11 : kIntegerSumBits;
    const WindowRows<int32_t>& w = quick ? QuickWindowRows[n == 16 ? 0 : 1] : PreciseWindows[RateOf<n>()].integer;
    const int32_t* const ring[2] = {state.ring[0], state.ring[1]};
    __m512d lo[rings][groups], hi[rings][groups], loOdd[rings][groups], hiOdd[rings][groups];
    Avx512ExactRowSums<n, rings>(w.exact.lo, w.exact.hi, ring, state.ringOffset, first, last - 1, h, lo, hi);
    Avx512ExactRowSums<n, rings>(w.exact.loReversed, w.exact.hiReversed, ring, state.ringOffset, first + 1, last, 1,
                                 loOdd, hiOdd);
    const __m512i reversed = _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    for (int c = 0; c < rings; ++c) {
        int64_t mid = 0;
#pragma GCC unroll 8
        for (int r = first + 1; r <= last; r += 2)
            mid += int64_t{w.mid[r]} * RingBlock<n>(ring[c], state.ringOffset, r)[0];
        // Output h, in the lane below the outputs from h + 1.
        __m512i previous = _mm512_castpd_si512(_mm512_set1_pd(static_cast<double>(mid)));
        for (int g = 0; g < groups; ++g) {
            // Outputs 8g..8g+7: lo[j] + loOdd[h - 1 - j].
            const __m512d low =
                _mm512_add_pd(lo[c][g], _mm512_maskz_permutexvar_pd(0xFF, reversed, loOdd[c][groups - 1 - g]));
            samples[c][g] = Avx512RoundShift<bits, quick>(low);
            // Outputs h + 1 + q for q = 8g..8g+7: hi[h - 1 - q] + hiOdd[q],
            // moved up a lane behind the output before them (the last, q =
            // h - 1, would be output n).
            const __m512i high = _mm512_castpd_si512(
                _mm512_add_pd(_mm512_maskz_permutexvar_pd(0xFF, reversed, hi[c][groups - 1 - g]), hiOdd[c][g]));
            const __m512i up = _mm512_maskz_alignr_epi64(0xFF, high, previous, 7);
            samples[c][groups + g] = Avx512RoundShift<bits, quick>(_mm512_castsi512_pd(up));
            previous = high;
        }
    }
}

[[gnu::target("avx2,fma,avx512f")]] inline __m512i Avx512Joined(__m256i low, __m256i high) {
    return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(low), high, 1);
}

// The samples held to 16 bits as a saturating pack does. Both channels of
// the newest block, interleaved, as Avx2StereoIntegerWindow<n, quick>.
template <int n, bool quick>
[[gnu::target("avx2,fma,avx512f"), gnu::noinline]] void Avx512StereoIntegerWindow(const SynthesisState& state,
                                                                                  uint8_t* output) {
    __m256i samples[2][n / 8];
    Avx512IntegerBlockSamples<n, quick, 2>(state, samples);
    const __m512i interleaved = _mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
#pragma GCC unroll 4
    for (int k = 0; k < n / 8; ++k)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(output + 32 * k),
            _mm512_maskz_cvtsepi32_epi16(0xFFFF, _mm512_maskz_permutexvar_epi32(
                                                     0xFFFF, interleaved, Avx512Joined(samples[0][k], samples[1][k]))));
}

// One channel's block, as Avx2OneChannelIntegerWindow<n, quick>.
template <int n, bool quick>
[[gnu::target("avx2,fma,avx512f"), gnu::noinline]] void Avx512OneChannelIntegerWindow(const SynthesisState& state,
                                                                                      uint8_t* output) {
    __m256i samples[1][n / 8];
    Avx512IntegerBlockSamples<n, quick, 1>(state, samples);
#pragma GCC unroll 2
    for (int k = 0; k < n / 8; k += 2)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + 16 * k),
                            _mm512_maskz_cvtsepi32_epi16(0xFFFF, Avx512Joined(samples[0][k], samples[0][k + 1])));
}

}  // namespace quarvel
#endif
