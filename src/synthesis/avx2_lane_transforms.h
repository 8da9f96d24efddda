// SPDX-License-Identifier: BSD-2-Clause
// The integer transforms of four consecutive two-channel blocks at once for
// AVX2: each 32-bit lane carries one (block, channel) transform through the
// same steps as PreciseTransform or QuickTransform (the same products, the
// same roundings and shifts), so the ring values are bit for bit the same.
// Eight transforms per instruction where the scalar kernels do one. The
// lane recursion serves the float lanes of the reference precision too
// (avx2_reference_lane_transform.h).
#pragma once

#include <cstdint>

#include "synthesis/instruction_set.h"
#include "synthesis/precise_transform.h"
#include "synthesis/synthesis_tables.h"

#if QUARVEL_HAS_AVX2_TARGET
#include <immintrin.h>

namespace quarvel {

// Lane 2b + c is channel c of block b.
inline constexpr int kLaneBlocks = 4;

// MulRound on every lane: the 64-bit products of the even lanes and of the
// odd ones, rounded, each shifted so that its kept 32 bits land in its lane.
template <int bits>
[[gnu::target("avx2")]] inline __m256i LaneMulRound(__m256i a, __m256i c) {
    static_assert(bits > 0 && bits < 32);
    const __m256i half = _mm256_set1_epi64x(int64_t{1} << (bits - 1));
    const __m256i even = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(a, c), half), bits);
    const __m256i odd =
        _mm256_slli_epi64(_mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), c), half), 32 - bits);
    return _mm256_blend_epi32(even, odd, 0xAA);
}

// The arithmetic of the lanes: 32-bit integers with the rounded products
// of IntegerTransformArithmetic, or floats with the products of
// FloatTransformArithmetic (one rounding each, never fused).
struct IntegerLanes {
    using Vector = __m256i;
    using Coefficient = int32_t;
    [[gnu::target("avx2")]] static Vector Add(Vector a, Vector b) { return _mm256_add_epi32(a, b); }
    [[gnu::target("avx2")]] static Vector Subtract(Vector a, Vector b) { return _mm256_sub_epi32(a, b); }
    [[gnu::target("avx2")]] static Vector Multiply(Vector a, int32_t c) {
        return LaneMulRound<kTransform32FractionBits>(a, _mm256_set1_epi32(c));
    }
};

struct FloatLanes {
    using Vector = __m256;
    using Coefficient = float;
    [[gnu::target("avx2")]] static Vector Add(Vector a, Vector b) { return _mm256_add_ps(a, b); }
    [[gnu::target("avx2")]] static Vector Subtract(Vector a, Vector b) { return _mm256_sub_ps(a, b); }
    [[gnu::target("avx2")]] static Vector Multiply(Vector a, float c) { return _mm256_mul_ps(a, _mm256_set1_ps(c)); }
};

// Recombine on every lane.
template <typename L, int m>
[[gnu::target("avx2")]] inline void LaneRecombine(const typename L::Vector* E, const typename L::Vector* O,
                                                  typename L::Vector* out) {
#pragma GCC unroll 16
    for (int k = 0; k < m / 2; ++k) out[2 * k] = E[k];
#pragma GCC unroll 16
    for (int k = 0; k < m / 2 - 1; ++k) out[2 * k + 1] = L::Add(O[k], O[k + 1]);
    out[m - 1] = O[m / 2 - 1];
}

// LeeTransform on every lane, with the lanes' arithmetic L.
template <typename L, int m>
[[gnu::target("avx2")]] inline void LaneLee(const typename L::Vector* in, typename L::Vector* out,
                                            const typename L::Coefficient* coefficients) {
    constexpr int half = m / 2;
    typename L::Vector e[half], o[half], E[half], O[half];
#pragma GCC unroll 16
    for (int i = 0; i < half; ++i) {
        e[i] = L::Add(in[i], in[m - 1 - i]);
        o[i] = L::Multiply(L::Subtract(in[i], in[m - 1 - i]), coefficients[i]);
    }
    if constexpr (half == 1) {
        E[0] = e[0];
        O[0] = o[0];
    } else {
        LaneLee<L, half>(e, E, coefficients + half);
        LaneLee<L, half>(o, O, coefficients + half);
    }
    LaneRecombine<L, m>(E, O, out);
}

// ((a * c) >> shift) on every lane, in 32 bits as the Quick kernels do.
template <int shift>
[[gnu::target("avx2")]] inline __m256i LaneScaleDown(__m256i a, int32_t c) {
    return _mm256_srai_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(c)), shift);
}

// QuickStep4 on every lane.
[[gnu::target("avx2")]] inline void LaneQuickStep4(const __m256i* u, __m256i* out) {
    const __m256i p = _mm256_add_epi32(u[0], u[3]), q = _mm256_add_epi32(u[1], u[2]);
    const __m256i a = LaneScaleDown<9>(_mm256_sub_epi32(u[0], u[3]), TransformCoefficients16[12]);
    const __m256i b = LaneScaleDown<9>(_mm256_sub_epi32(u[1], u[2]), TransformCoefficients16[13]);
    const __m256i d = LaneScaleDown<8>(_mm256_sub_epi32(a, b), 181);
    out[0] = _mm256_add_epi32(p, q);
    out[1] = _mm256_add_epi32(_mm256_add_epi32(a, b), d);
    out[2] = LaneScaleDown<8>(_mm256_sub_epi32(p, q), 181);
    out[3] = d;
}

// QuickTransform8Values on every lane.
[[gnu::target("avx2")]] inline void LaneQuick8Values(const __m256i* z, __m256i* out) {
    __m256i a[4], b[4], pa[4], pb[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = _mm256_add_epi32(z[i], z[7 - i]);
        b[i] = LaneScaleDown<9>(_mm256_sub_epi32(z[i], z[7 - i]), TransformCoefficients16[8 + i]);
    }
    LaneQuickStep4(a, pa);
    LaneQuickStep4(b, pb);
    LaneRecombine<IntegerLanes, 8>(pa, pb, out);
}

// The lowest n subbands of four blocks from `first` (two channels each, 64
// values a block) with lane 2b + c holding block b's channel c: four 32-bit
// pairs of each block transposed, then widened.
template <int n>
[[gnu::target("avx2")]] inline void LaneReadSubbands(const int16_t* first, __m256i* x) {
#pragma GCC unroll 8
    for (int i = 0; i < n; i += 4) {
        __m128i r[kLaneBlocks];
        for (int b = 0; b < kLaneBlocks; ++b)
            r[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 64 * b + 2 * i));
        const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpacklo_epi32(r[2], r[3]);
        const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
        x[i] = _mm256_cvtepi16_epi32(_mm_unpacklo_epi64(t0, t1));
        x[i + 1] = _mm256_cvtepi16_epi32(_mm_unpackhi_epi64(t0, t1));
        x[i + 2] = _mm256_cvtepi16_epi32(_mm_unpacklo_epi64(t2, t3));
        x[i + 3] = _mm256_cvtepi16_epi32(_mm_unpackhi_epi64(t2, t3));
    }
}

// The 8 x 8 transposition of 32-bit lanes: lane b of out[j] is lane j of
// r[b] (float vectors pass through it cast, bit for bit).
[[gnu::target("avx2")]] inline void LaneTranspose8(const __m256i* r, __m256i* out) {
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u[8] = {_mm256_unpacklo_epi64(t0, t2), _mm256_unpackhi_epi64(t0, t2), _mm256_unpacklo_epi64(t1, t3),
                          _mm256_unpackhi_epi64(t1, t3), _mm256_unpacklo_epi64(t4, t6), _mm256_unpackhi_epi64(t4, t6),
                          _mm256_unpacklo_epi64(t5, t7), _mm256_unpackhi_epi64(t5, t7)};
    for (int j = 0; j < 4; ++j) {
        out[j] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x20);
        out[j + 4] = _mm256_permute2x128_si256(u[j], u[j + 4], 0x31);
    }
}

// Lane vectors out[k] (k < n, a multiple of 8) into rows: stage[j][k] is
// lane j of out[k].
template <int n, typename T>
[[gnu::target("avx2")]] inline void LaneStore(const __m256i* out, T (*stage)[n]) {
    static_assert(sizeof(T) == 4);
#pragma GCC unroll 4
    for (int k = 0; k < n; k += 8) {
        __m256i rows[8];
        LaneTranspose8(out + k, rows);
        for (int j = 0; j < 8; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(&stage[j][k]), rows[j]);
    }
}

// The precise integer transform of the eight lanes' subbands x (scaled by
// 2^scaleBits first, as IntegerTransformArithmetic::Scale does) into stage.
template <int n, int scaleBits>
[[gnu::target("avx2")]] inline void LanePreciseFromSubbands(__m256i* x, int32_t (*stage)[n]) {
    __m256i out[n];
#pragma GCC unroll 32
    for (int i = 0; i < n; ++i) x[i] = _mm256_slli_epi32(x[i], scaleBits);
    LaneLee<IntegerLanes, n>(x, out, TransformCoefficients32 + (32 - n));
    LaneStore<n>(out, stage);
}

// The precise integer transform (Channel reading) of both channels of four
// blocks from `first`: stage[2b + c] is what PreciseTransform writes for
// channel c of block b.
template <int n>
[[gnu::target("avx2")]] void LanePreciseTransforms(const int16_t* first, int32_t (*stage)[n]) {
    __m256i x[n];
    LaneReadSubbands<n>(first, x);
    LanePreciseFromSubbands<n, kRingFractionBits>(x, stage);
}

// The Quick transform (n = 16 or 8) of the eight lanes' subbands x into
// stage; mix: the halved first stage of the Mix reading (QuickFirstStage).
template <int n, bool mix>
[[gnu::target("avx2")]] inline void LaneQuickFromSubbands(const __m256i* x, int32_t (*stage)[n]) {
    static_assert(n == 16 || n == 8);
    __m256i e[n / 2], o[n / 2], E[n / 2], O[n / 2], out[n];
    constexpr int firstCoefficient = n == 16 ? 0 : 8;
#pragma GCC unroll 8
    for (int i = 0; i < n / 2; ++i) {
        e[i] = _mm256_slli_epi32(_mm256_add_epi32(x[i], x[n - 1 - i]), mix ? 2 : 3);
        o[i] = LaneScaleDown < mix
                   ? 7
                   : 6 > (_mm256_sub_epi32(x[i], x[n - 1 - i]), TransformCoefficients16[firstCoefficient + i]);
    }
    if constexpr (n == 16) {
        LaneQuick8Values(e, E);
        LaneQuick8Values(o, O);
    } else {
        LaneQuickStep4(e, E);
        LaneQuickStep4(o, O);
    }
    LaneRecombine<IntegerLanes, n>(E, O, out);
    LaneStore<n>(out, stage);
}

// The same for the Quick transform (n = 16 or 8).
template <int n>
[[gnu::target("avx2")]] void LaneQuickTransforms(const int16_t* first, int32_t (*stage)[n]) {
    __m256i x[n];
    LaneReadSubbands<n>(first, x);
    LaneQuickFromSubbands<n, false>(x, stage);
}

}  // namespace quarvel
#endif
