// SPDX-License-Identifier: BSD-2-Clause
// The full-rate integer window on processors with AVX-512: the exact row
// sums of Avx2WindowSamples<32> with each half of the sums (16 values) in
// two vectors of eight doubles, half the instructions for the same sums.
// Every sum is exact (avx2_window_rows.h), so neither the order nor the
// fusing changes a sample: the bytes are those of the AVX2 window. (The
// zero-masked forms of the instructions throughout: the plain ones start
// from an undefined vector, which the compiler's uninitialised-value
// warning takes for a fault.)
#pragma once

#include <cstdint>

#include "synthesis/instruction_set.h"
#include "synthesis/precise_window.h"
#include "synthesis/synthesis.h"

#if QUARVEL_HAS_AVX2_TARGET
#include <immintrin.h>

namespace quarvel {

// Sums of two weight tables (lo, hi) over the 16 values at offset `at` of
// rows first, first + 2, ..., last of each ring, the rings sharing the loads
// of the weights.
template <int rings>
[[gnu::target("avx2,fma,avx512f")]] inline void Avx512ExactRowSums(const double (&loWeights)[16][16],
                                                                   const double (&hiWeights)[16][16],
                                                                   const int32_t* const* ring, uint16_t ringOffset,
                                                                   int first, int last, int at, __m512d (*lo)[2],
                                                                   __m512d (*hi)[2]) {
    constexpr int n = 32;
    __m512d l[rings][2], u[rings][2];
    for (int c = 0; c < rings; ++c) l[c][0] = l[c][1] = u[c][0] = u[c][1] = _mm512_setzero_pd();
#pragma GCC unroll 8
    for (int r = first; r <= last; r += 2) {
        const __m512d loWeight[2] = {_mm512_loadu_pd(&loWeights[r][0]), _mm512_loadu_pd(&loWeights[r][8])};
        const __m512d hiWeight[2] = {_mm512_loadu_pd(&hiWeights[r][0]), _mm512_loadu_pd(&hiWeights[r][8])};
        for (int c = 0; c < rings; ++c) {
            const int32_t* x = RingBlock<n>(ring[c], ringOffset, r) + at;
            for (int g = 0; g < 2; ++g) {
                const __m512d values =
                    _mm512_maskz_cvtepi32_pd(0xFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 8 * g)));
                l[c][g] = _mm512_fmadd_pd(values, loWeight[g], l[c][g]);
                u[c][g] = _mm512_fmadd_pd(values, hiWeight[g], u[c][g]);
            }
        }
    }
    for (int c = 0; c < rings; ++c)
        for (int g = 0; g < 2; ++g) lo[c][g] = l[c][g], hi[c][g] = u[c][g];
}

// RoundShift<kIntegerSumBits> of eight exact sums: floor(sum / 2^bits + 1/2),
// the product exact (a power of two) and the floor that of the conversion.
[[gnu::target("avx2,fma,avx512f")]] inline __m256i Avx512IntegerRoundShift(__m512d sum) {
    constexpr int bits = kIntegerSumBits;
    const __m512d scale = _mm512_set1_pd(1.0 / static_cast<double>(int64_t{1} << bits));
    const __m512d x = _mm512_fmadd_pd(sum, scale, _mm512_set1_pd(0.5));
    return _mm512_maskz_cvt_roundpd_epi32(0xFF, x, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// The 32 samples of the newest block of each ring as IntegerWindow gives
// them, as 32-bit values in output order, eight a vector (samples[c][0..4)).
template <int rings>
[[gnu::target("avx2,fma,avx512f")]] inline void Avx512IntegerBlockSamples(const SynthesisState& state,
                                                                          __m256i (*samples)[4]) {
    constexpr int n = 32, h = 16;
    const WindowRows<int32_t>& w = PreciseWindows[RateOf<n>()].integer;
    const int32_t* const ring[2] = {state.ring[0], state.ring[1]};
    __m512d lo[rings][2], hi[rings][2], loOdd[rings][2], hiOdd[rings][2];
    Avx512ExactRowSums<rings>(w.exact.lo, w.exact.hi, ring, state.ringOffset, 0, 14, h, lo, hi);
    Avx512ExactRowSums<rings>(w.exact.loReversed, w.exact.hiReversed, ring, state.ringOffset, 1, 15, 1, loOdd, hiOdd);
    const __m512i reversed = _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0);
    for (int c = 0; c < rings; ++c) {
        int64_t mid = 0;
#pragma GCC unroll 8
        for (int r = 1; r <= 15; r += 2) mid += int64_t{w.mid[r]} * RingBlock<n>(ring[c], state.ringOffset, r)[0];
        // Outputs j = 0..15: lo[j] + loOdd[15 - j].
        const __m512d low0 = _mm512_add_pd(lo[c][0], _mm512_maskz_permutexvar_pd(0xFF, reversed, loOdd[c][1]));
        const __m512d low1 = _mm512_add_pd(lo[c][1], _mm512_maskz_permutexvar_pd(0xFF, reversed, loOdd[c][0]));
        // Outputs 17 + q for q = 0..14: hi[15 - q] + hiOdd[q], moved up a
        // lane behind the mid sum (output 16); q = 15 would be output 32.
        const __m512d high0 = _mm512_add_pd(_mm512_maskz_permutexvar_pd(0xFF, reversed, hi[c][1]), hiOdd[c][0]);
        const __m512d high1 = _mm512_add_pd(_mm512_maskz_permutexvar_pd(0xFF, reversed, hi[c][0]), hiOdd[c][1]);
        const __m512i midVector = _mm512_castpd_si512(_mm512_set1_pd(static_cast<double>(mid)));
        const __m512i up0 = _mm512_maskz_alignr_epi64(0xFF, _mm512_castpd_si512(high0), midVector, 7);
        const __m512i up1 = _mm512_maskz_alignr_epi64(0xFF, _mm512_castpd_si512(high1), _mm512_castpd_si512(high0), 7);
        samples[c][0] = Avx512IntegerRoundShift(low0);
        samples[c][1] = Avx512IntegerRoundShift(low1);
        samples[c][2] = Avx512IntegerRoundShift(_mm512_castsi512_pd(up0));
        samples[c][3] = Avx512IntegerRoundShift(_mm512_castsi512_pd(up1));
    }
}

[[gnu::target("avx2,fma,avx512f")]] inline __m512i Avx512Joined(__m256i low, __m256i high) {
    return _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(low), high, 1);
}

// The samples held to 16 bits as a saturating pack does. Both channels of
// the newest block, interleaved, as Avx2StereoIntegerWindow<32, false>.
[[gnu::target("avx2,fma,avx512f"), gnu::noinline]] inline void Avx512StereoIntegerWindow(const SynthesisState& state,
                                                                                         uint8_t* output) {
    __m256i samples[2][4];
    Avx512IntegerBlockSamples<2>(state, samples);
    const __m512i interleaved = _mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(output + 32 * k),
            _mm512_maskz_cvtsepi32_epi16(0xFFFF, _mm512_maskz_permutexvar_epi32(
                                                     0xFFFF, interleaved, Avx512Joined(samples[0][k], samples[1][k]))));
}

// One channel's block, as Avx2OneChannelIntegerWindow<32, false>.
[[gnu::target("avx2,fma,avx512f"), gnu::noinline]] inline void Avx512OneChannelIntegerWindow(
    const SynthesisState& state, uint8_t* output) {
    __m256i samples[1][4];
    Avx512IntegerBlockSamples<1>(state, samples);
#pragma GCC unroll 2
    for (int k = 0; k < 4; k += 2)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + 16 * k),
                            _mm512_maskz_cvtsepi32_epi16(0xFFFF, Avx512Joined(samples[0][k], samples[0][k + 1])));
}

}  // namespace quarvel
#endif
