// SPDX-License-Identifier: BSD-2-Clause
// The window and store of the reference precision for AVX2, one channel's
// rows at a time with every sum in a register: each sum formed as
// ReferenceWindow forms it (rows ascending, product rounded, then added,
// never fused), the halves joined as OutputSums joins them, and the samples
// rounded as StoreFloatSamples rounds them, so the bytes are the baseline's.
// The samples go from the registers to the output, interleaved there: no
// buffer between the window and the store, whose narrow writes and wide
// reads would stall the loads.
#pragma once

#include <cstdint>
#include <cstring>

#include "synthesis/pcm_store.h"
#include "synthesis/precise_window.h"

#if QUARVEL_HAS_AVX2_TARGET
#include <immintrin.h>

namespace quarvel {

// Lanes 0..3 of v reversed into 3..0 and lanes 4..7 likewise.
[[gnu::target("avx2")]] inline __m256 Avx2ReverseFloats(__m256 v) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// The n (16 or 32) unrounded samples of the newest block of `ring`, eight a
// vector (out[n / 8]). Called, not inlined, so that the compiler keeps the
// rows' order and the sums in registers rather than spilling all the rows'
// values first.
template <int n>
[[gnu::target("avx2"), gnu::noinline]] inline void Avx2ReferenceBlockSums(const WindowRows<float>& w, const float* ring,
                                                                          uint16_t ringOffset, __m256* out) {
    static_assert(n == 16 || n == 32);
    constexpr int h = n / 2;
    float mid = 0;
    constexpr int groups = n / 16;
    __m256 lo[groups], hi[groups], loOdd[groups], hiOdd[groups];
#pragma GCC unroll 2
    for (int g = 0; g < groups; ++g) lo[g] = hi[g] = loOdd[g] = hiOdd[g] = _mm256_setzero_ps();
#pragma GCC unroll 2
    for (int r = 0; r < 16; r += 2) {
        const float* x = RingBlock<n>(ring, ringOffset, r) + h;
        const float* y = RingBlock<n>(ring, ringOffset, r + 1);
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            const __m256 even = _mm256_loadu_ps(x + 8 * g), odd = _mm256_loadu_ps(y + 1 + 8 * g);
            lo[g] = _mm256_add_ps(lo[g], _mm256_mul_ps(_mm256_load_ps(&w.lo[r][8 * g]), even));
            hi[g] = _mm256_add_ps(hi[g], _mm256_mul_ps(_mm256_load_ps(&w.hi[r][8 * g]), even));
            loOdd[g] = _mm256_add_ps(loOdd[g], _mm256_mul_ps(_mm256_load_ps(&w.loReversed[r + 1][8 * g]), odd));
            hiOdd[g] = _mm256_add_ps(hiOdd[g], _mm256_mul_ps(_mm256_load_ps(&w.hiReversed[r + 1][8 * g]), odd));
        }
        mid += w.mid[r + 1] * y[0];
    }
    // Outputs 8g..8g + 7: lo[j] + loOdd[h - 1 - j]. Outputs h + 1 + 8g on:
    // hi[h - 1 - q] + hiOdd[q], moved up a lane to the vectors from output h,
    // whose first lane is the mid sum.
    const __m256i up = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    __m256 carry = _mm256_set1_ps(mid);
#pragma GCC unroll 2
    for (int g = 0; g < groups; ++g) {
        out[g] = _mm256_add_ps(lo[g], Avx2ReverseFloats(loOdd[groups - 1 - g]));
        const __m256 high =
            _mm256_permutevar8x32_ps(_mm256_add_ps(Avx2ReverseFloats(hi[groups - 1 - g]), hiOdd[g]), up);
        out[groups + g] = _mm256_blend_ps(high, carry, 0x01);
        carry = high;
    }
}

// RoundS16 of eight samples into 32-bit lanes, and the count of those held.
// Rounding half away from zero as truncation after adding the largest float
// below one half with the sample's sign, which gives RoundS16's result for
// every float within its first clamp.
[[gnu::target("avx2")]] inline __m256i Avx2RoundS16Lanes(__m256 x, uint32_t& clipped) {
    const __m256 limit = _mm256_set1_ps(1048576.0f), sign = _mm256_set1_ps(-0.0f);
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_sub_ps(_mm256_setzero_ps(), limit)), limit);
    const __m256 nudge = _mm256_or_ps(_mm256_and_ps(x, sign), _mm256_set1_ps(0.49999997f));
    const __m256i i = _mm256_cvttps_epi32(_mm256_add_ps(x, nudge));
    const __m256i held = _mm256_or_si256(_mm256_cmpgt_epi32(i, _mm256_set1_epi32(32767)),
                                         _mm256_cmpgt_epi32(_mm256_set1_epi32(-32768), i));
    clipped +=
        static_cast<uint32_t>(__builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(held)))));
    return i;
}

// RoundToBits<bits> of eight samples into 32-bit lanes: the same double
// operations four at a time (the scaling, the half away from zero, the
// truncation, then the hold), and the count of those held.
template <int bits>
[[gnu::target("avx2")]] inline __m128i Avx2RoundToBitsQuad(__m128 x, uint32_t& clipped) {
    const __m256d top = _mm256_set1_pd(static_cast<double>((int64_t{1} << (bits - 1)) - 1));
    const __m256d bottom = _mm256_set1_pd(-static_cast<double>(int64_t{1} << (bits - 1)));
    const __m256d scaled =
        _mm256_mul_pd(_mm256_cvtps_pd(x), _mm256_set1_pd(static_cast<double>(int64_t{1} << (bits - 16))));
    const __m256d negative = _mm256_cmp_pd(scaled, _mm256_setzero_pd(), _CMP_LT_OQ);
    const __m256d half = _mm256_blendv_pd(_mm256_set1_pd(0.5), _mm256_set1_pd(-0.5), negative);
    const __m256d rounded = _mm256_round_pd(_mm256_add_pd(scaled, half), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d held =
        _mm256_or_pd(_mm256_cmp_pd(rounded, top, _CMP_GT_OQ), _mm256_cmp_pd(rounded, bottom, _CMP_LT_OQ));
    clipped += static_cast<uint32_t>(__builtin_popcount(static_cast<unsigned>(_mm256_movemask_pd(held))));
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(rounded, bottom), top));
}

// Eight samples in order as 24- or 32-bit integers at out.
template <int bits>
[[gnu::target("avx2")]] inline void Avx2StoreWide(__m256 x, uint8_t* out, uint32_t& clipped) {
    const __m128i lo = Avx2RoundToBitsQuad<bits>(_mm256_castps256_ps128(x), clipped);
    const __m128i hi = Avx2RoundToBitsQuad<bits>(_mm256_extractf128_ps(x, 1), clipped);
    if constexpr (bits == 32) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hi);
    } else {
        // The low three bytes of each sample, twelve bytes of four.
        const __m128i bytes = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m128i a = _mm_shuffle_epi8(lo, bytes), b = _mm_shuffle_epi8(hi, bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), a);
        const uint32_t aTail = static_cast<uint32_t>(_mm_extract_epi32(a, 2));
        std::memcpy(out + 8, &aTail, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), b);
        const uint32_t bTail = static_cast<uint32_t>(_mm_extract_epi32(b, 2));
        std::memcpy(out + 20, &bTail, 4);
    }
}

// The block's 24- or 32-bit samples, interleaved.
template <int n, int channels, int bits>
[[gnu::target("avx2")]] inline void Avx2StoreWideBlock(const __m256 (*sums)[n / 8], uint8_t* out, uint32_t& clipped) {
    constexpr int bytes = bits / 8;
#pragma GCC unroll 4
    for (int k = 0; k < n / 8; ++k) {
        if constexpr (channels == 2) {
            const __m256 lo = _mm256_unpacklo_ps(sums[0][k], sums[1][k]);
            const __m256 hi = _mm256_unpackhi_ps(sums[0][k], sums[1][k]);
            Avx2StoreWide<bits>(_mm256_permute2f128_ps(lo, hi, 0x20), out + bytes * 16 * k, clipped);
            Avx2StoreWide<bits>(_mm256_permute2f128_ps(lo, hi, 0x31), out + bytes * (16 * k + 8), clipped);
        } else {
            Avx2StoreWide<bits>(sums[0][k], out + bytes * 8 * k, clipped);
        }
    }
}

// The block's samples of `channels` channels (sums[c][n / 8]) into `out` in
// the format, interleaved; held samples added to `clipped`.
template <int n, int channels>
[[gnu::target("avx2")]] inline void Avx2ReferenceStore(PcmFormat format, const __m256 (*sums)[n / 8], uint8_t* out,
                                                       uint64_t& clipped) {
    constexpr int vectors = n / 8;
    uint32_t held = 0;
    switch (format) {
        case kPcmS16:
            if constexpr (channels == 2) {
                // Lanes L0 R0 L1 R1 | L4 R4 L5 R5 and L2 R2 L3 R3 | L6 R6 L7 R7
                // packed lane by lane: sixteen samples in order.
#pragma GCC unroll 4
                for (int k = 0; k < vectors; ++k) {
                    const __m256i left = Avx2RoundS16Lanes(sums[0][k], held);
                    const __m256i right = Avx2RoundS16Lanes(sums[1][k], held);
                    const __m256i packed =
                        _mm256_packs_epi32(_mm256_unpacklo_epi32(left, right), _mm256_unpackhi_epi32(left, right));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k), packed);
                }
            } else {
#pragma GCC unroll 2
                for (int k = 0; k < vectors; k += 2) {
                    const __m256i a = Avx2RoundS16Lanes(sums[0][k], held);
                    const __m256i b = Avx2RoundS16Lanes(sums[0][k + 1], held);
                    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * (k / 2)), packed);
                }
            }
            break;
        case kPcmF32: {
            const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
#pragma GCC unroll 4
            for (int k = 0; k < vectors; ++k) {
                if constexpr (channels == 2) {
                    const __m256 left = _mm256_mul_ps(sums[0][k], scale), right = _mm256_mul_ps(sums[1][k], scale);
                    const __m256 lo = _mm256_unpacklo_ps(left, right), hi = _mm256_unpackhi_ps(left, right);
                    _mm256_storeu_ps(reinterpret_cast<float*>(out + 64 * k), _mm256_permute2f128_ps(lo, hi, 0x20));
                    _mm256_storeu_ps(reinterpret_cast<float*>(out + 64 * k + 32), _mm256_permute2f128_ps(lo, hi, 0x31));
                } else {
                    _mm256_storeu_ps(reinterpret_cast<float*>(out + 32 * k), _mm256_mul_ps(sums[0][k], scale));
                }
            }
            break;
        }
        case kPcmS24:
            Avx2StoreWideBlock<n, channels, 24>(sums, out, held);
            break;
        case kPcmS32:
            Avx2StoreWideBlock<n, channels, 32>(sums, out, held);
            break;
    }
    clipped += held;
}

// A ring block of n values copied with whole-vector moves, so that the
// window's loads of it take their values straight from the stores.
template <int n>
[[gnu::target("avx2")]] inline void Avx2CopyRingBlock(const float* from, float* to) {
#pragma GCC unroll 4
    for (int k = 0; k < n; k += 8) _mm256_store_ps(to + k, _mm256_load_ps(from + k));
}

}  // namespace quarvel
#endif
