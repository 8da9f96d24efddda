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
template <int n, bool quick>
[[gnu::target("avx2,fma")]] inline void Avx2IntegerBlockSamples(const int32_t* ring, uint16_t ringOffset,
                                                                __m128i* samples) {
    if constexpr (quick)
        Avx2WindowSamples<n, 4, 11, 11, true>(QuickWindowRows[n == 16 ? 0 : 1], ring, ringOffset, samples);
    else
        Avx2WindowSamples<n, 0, 15, kIntegerSumBits, false>(PreciseWindows[RateOf<n>()].integer, ring, ringOffset,
                                                            samples);
}

template <int n, bool quick>
[[gnu::target("avx2,fma")]] void Avx2StereoIntegerWindow(const SynthesisState& state, uint8_t* output) {
    __m128i left[n / 4], right[n / 4];
    Avx2IntegerBlockSamples<n, quick>(state.ring[0], state.ringOffset, left);
    Avx2IntegerBlockSamples<n, quick>(state.ring[1], state.ringOffset, right);
#pragma GCC unroll 8
    for (int k = 0; k < n / 4; ++k) {
        const __m128i pairs =
            _mm_packs_epi32(_mm_unpacklo_epi32(left[k], right[k]), _mm_unpackhi_epi32(left[k], right[k]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 16 * k), pairs);
    }
}

// One channel's block through the same windows, its samples stored
// consecutively.
template <int n, bool quick>
[[gnu::target("avx2,fma")]] void Avx2OneChannelIntegerWindow(const SynthesisState& state, uint8_t* output) {
    __m128i samples[n / 4];
    Avx2IntegerBlockSamples<n, quick>(state.ring[0], state.ringOffset, samples);
#pragma GCC unroll 4
    for (int k = 0; k < n / 4; k += 2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 8 * k), _mm_packs_epi32(samples[k], samples[k + 1]));
}

}  // namespace quarvel
#endif
