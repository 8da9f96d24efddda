// SPDX-License-Identifier: BSD-2-Clause
// Both channels of one block through an integer window for AVX2, their
// samples interleaved into the PCM in vectors: the same samples as the
// window of each channel stored at a spacing of 4 bytes; and one channel's.
#pragma once

#include <cstdint>

#include "synthesis/avx2_window_rows.h"
#include "synthesis/precise_window.h"
#include "synthesis/quick_synthesis.h"
#include "synthesis/synthesis.h"

#if QUARVEL_HAS_AVX2_TARGET
#include <immintrin.h>

namespace quarvel {

// quick: the Quick window (rows 4..11, 11 fraction bits; its sums may leave
// 32 bits), otherwise the precise integer one (ring values below 2^28 times
// weights below 2^17 over 16 rows: below 2^26 once shifted).
template <int n, bool quick, int rings>
[[gnu::target("avx2,fma")]] inline void Avx2IntegerBlockSamples(const SynthesisState& state,
                                                                __m128i (*samples)[n / 4]) {
    const int32_t* const ring[2] = {state.ring[0], state.ring[1]};
    if constexpr (quick)
        Avx2WindowSamples<n, 4, 11, 11, true, rings>(QuickWindowRows[n == 16 ? 0 : 1], ring, state.ringOffset, samples);
    else
        Avx2WindowSamples<n, 0, 15, kIntegerSumBits, false, rings>(PreciseWindows[RateOf<n>()].integer, ring,
                                                                   state.ringOffset, samples);
}

template <int n, bool quick>
[[gnu::target("avx2,fma")]] void Avx2StereoIntegerWindow(const SynthesisState& state, uint8_t* output) {
    __m128i samples[2][n / 4];
    Avx2IntegerBlockSamples<n, quick, 2>(state, samples);
#pragma GCC unroll 8
    for (int k = 0; k < n / 4; ++k) {
        const __m128i l = samples[0][k], r = samples[1][k];
        const __m128i pairs = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 16 * k), pairs);
    }
}

// One channel's block through the same windows, its samples stored
// consecutively.
template <int n, bool quick>
[[gnu::target("avx2,fma")]] void Avx2OneChannelIntegerWindow(const SynthesisState& state, uint8_t* output) {
    __m128i samples[1][n / 4];
    Avx2IntegerBlockSamples<n, quick, 1>(state, samples);
#pragma GCC unroll 4
    for (int k = 0; k < n / 4; k += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 8 * k), _mm_packs_epi32(samples[0][k], samples[0][k + 1]));
}

}  // namespace quarvel
#endif
