// SPDX-License-Identifier: BSD-2-Clause
// The full-rate window of the reference precision on processors with
// AVX-512: Avx2ReferenceBlockSums<32> with each half of the sums (16 values)
// in one vector, half the instructions for the same products and sums in
// the same order, so the same samples. The rest of the frame loop stays as
// the AVX2 build has it.
#pragma once

#include <cstdint>

#include "synthesis/precise_window.h"

#if QUARVEL_HAS_AVX2_TARGET
#include <immintrin.h>

namespace quarvel {

// The 32 unrounded samples of the newest block of `ring`, eight a vector
// (out[4]), as Avx2ReferenceBlockSums<32> gives them.
[[gnu::target("avx2,avx512f"), gnu::noinline]] inline void Avx512ReferenceBlockSums(const WindowRows<float>& w,
                                                                                    const float* ring,
                                                                                    uint16_t ringOffset, __m256* out) {
    constexpr int n = 32, h = 16;
    float mid = 0;
    __m512 lo = _mm512_setzero_ps(), hi = lo, loOdd = lo, hiOdd = lo;
#pragma GCC unroll 2
    for (int r = 0; r < 16; r += 2) {
        const __m512 even = _mm512_loadu_ps(RingBlock<n>(ring, ringOffset, r) + h);
        const float* y = RingBlock<n>(ring, ringOffset, r + 1);
        const __m512 odd = _mm512_loadu_ps(y + 1);
        lo = _mm512_add_ps(lo, _mm512_mul_ps(_mm512_loadu_ps(w.lo[r]), even));
        hi = _mm512_add_ps(hi, _mm512_mul_ps(_mm512_loadu_ps(w.hi[r]), even));
        loOdd = _mm512_add_ps(loOdd, _mm512_mul_ps(_mm512_loadu_ps(w.loReversed[r + 1]), odd));
        hiOdd = _mm512_add_ps(hiOdd, _mm512_mul_ps(_mm512_loadu_ps(w.hiReversed[r + 1]), odd));
        mid += w.mid[r + 1] * y[0];
    }
    // Outputs 0..15: lo[j] + loOdd[15 - j]. (The zero-masked form of the
    // permutation: the plain one starts from an undefined vector, which the
    // compiler's uninitialised-value warning takes for a fault.) Outputs 17..32: hi[15 - q] +
    // hiOdd[q], moved up a lane behind the mid sum (output 16).
    const __m512i reversed = _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i up = _mm512_setr_epi32(15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14);
    const __m512 low = _mm512_add_ps(lo, _mm512_maskz_permutexvar_ps(0xFFFF, reversed, loOdd));
    const __m512 high = _mm512_add_ps(_mm512_maskz_permutexvar_ps(0xFFFF, reversed, hi), hiOdd);
    const __m512 upper = _mm512_mask_blend_ps(1, _mm512_maskz_permutexvar_ps(0xFFFF, up, high), _mm512_set1_ps(mid));
    _mm512_storeu_ps(reinterpret_cast<float*>(out), low);
    _mm512_storeu_ps(reinterpret_cast<float*>(out + 2), upper);
}

}  // namespace quarvel
#endif
