// SPDX-License-Identifier: BSD-2-Clause
// Both channels of one block through an integer window for AVX2, their
// samples interleaved into the PCM in vectors: the same samples as the
// window of each channel stored at a spacing of 4 bytes.
#pragma once

#include <cstdint>

#include "synthesis/avx2_window_rows.h"
#include "synthesis/precise_window.h"
#include "synthesis/quick_synthesis.h"
#include "synthesis/synthesis.h"

#if QUARVEL_HAS_AVX2_TARGET
#include <immintrin.h>

namespace quarvel {

// quick: the Quick window (rows 4..11, 11 fraction bits), otherwise the
// precise integer one.
template <int n, bool quick>
[[gnu::target("avx2,fma")]] void Avx2StereoIntegerWindow(const SynthesisState& state, uint8_t* output) {
    const WindowRows<int32_t>& rows = quick ? QuickWindowRows[n == 16 ? 0 : 1] : PreciseWindows[RateOf<n>()].integer;
    constexpr int first = quick ? 4 : 0, last = quick ? 11 : 15, bits = quick ? 11 : kIntegerSumBits;
    alignas(16) int32_t left[n + 4], right[n + 4];
    Avx2WindowSamples<n, bits>(rows, state.ring[0], state.ringOffset, first, last, left);
    Avx2WindowSamples<n, bits>(rows, state.ring[1], state.ringOffset, first, last, right);
#pragma GCC unroll 8
    for (int k = 0; k < n; k += 4) {
        const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(left + k));
        const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(right + k));
        // Saturated already, so the packing keeps every value.
        const __m128i pairs = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 4 * k), pairs);
    }
}

// One channel's block through the same windows, its samples stored
// consecutively.
template <int n, bool quick>
[[gnu::target("avx2,fma")]] void Avx2OneChannelIntegerWindow(const SynthesisState& state, uint8_t* output) {
    const WindowRows<int32_t>& rows = quick ? QuickWindowRows[n == 16 ? 0 : 1] : PreciseWindows[RateOf<n>()].integer;
    constexpr int first = quick ? 4 : 0, last = quick ? 11 : 15, bits = quick ? 11 : kIntegerSumBits;
    alignas(16) int32_t samples[n + 4];
    Avx2WindowSamples<n, bits>(rows, state.ring[0], state.ringOffset, first, last, samples);
#pragma GCC unroll 4
    for (int k = 0; k < n; k += 8) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(samples + k));
        const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(samples + k + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 2 * k), _mm_packs_epi32(a, b));
    }
}

}  // namespace quarvel
#endif
