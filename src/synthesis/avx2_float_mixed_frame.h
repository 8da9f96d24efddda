// SPDX-License-Identifier: BSD-2-Clause
// The Floating and Mixed frames for AVX2: the transforms of
// eight (block, channel) pairs at once, both channels of four blocks or the
// one channel an output reads of eight, and the windows with their sums in
// registers and the samples rounded and stored eight at a time. Every lane
// goes through the operations of PreciseTransform, FloatWindow and
// MixedWindow in their order (each float result rounded once, none fused,
// the integer sums exact), so the bytes are those of the baseline loop.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "synthesis/avx2_lane_transforms.h"
#include "synthesis/frame_variants.h"
#include "synthesis/precise_window.h"

#if QUARVEL_HAS_AVX2_TARGET
#include <immintrin.h>

namespace quarvel {

// The lowest n subbands that `mode` reads (channel `channel` of two, L + R
// unhalved, or a single channel) of `count` (1..8) blocks from `first` (64
// values a block), lane b holding block b; the lanes past count repeat the
// last block, so nothing beyond it is read.
template <int n, ReadMode mode>
[[gnu::target("avx2")]] inline void LaneReadOneChannel(const int16_t* first, int channel, int count, __m256i* x) {
#pragma GCC unroll 4
    for (int g = 0; g < n; g += 8) {
        __m256i rows[8];
        for (int b = 0; b < 8; ++b) {
            const int16_t* block = first + 64 * std::min(b, count - 1);
            if constexpr (mode == ReadMode::Single) {
                rows[b] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + g)));
            } else {
                const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 2 * g));
                const __m256i left = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16);
                const __m256i right = _mm256_srai_epi32(pairs, 16);
                if constexpr (mode == ReadMode::Mix)
                    rows[b] = _mm256_add_epi32(left, right);
                else
                    rows[b] = channel ? right : left;
            }
        }
        LaneTranspose8(rows, x + g);
    }
}

// The transforms of the blocks from `first` into stage as PreciseTransform
// writes them: stage[2b + c] channel c of block b (pairs), else stage[b]
// block b as `mode` reads it. Floats for Floating, Q7 integers for Mixed.
// Called, not inlined: inlined into the frame, g++ calls the two halves of
// the transform instead, and the frame runs slower.
template <int n, FramePrecision p, bool pairs, ReadMode mode, typename Value>
[[gnu::target("avx2"), gnu::noinline]] void LaneFloatMixedTransforms(const int16_t* first, int channel, int count,
                                                                     Value (*stage)[n]) {
    __m256i x[n];
    if constexpr (pairs)
        LaneReadSubbands<n>(first, x);
    else
        LaneReadOneChannel<n, mode>(first, channel, count, x);
    if constexpr (p == FramePrecision::Floating) {
        __m256 in[n], out[n];
#pragma GCC unroll 32
        for (int i = 0; i < n; ++i) {
            in[i] = _mm256_cvtepi32_ps(x[i]);
            if constexpr (mode == ReadMode::Mix) in[i] = _mm256_mul_ps(in[i], _mm256_set1_ps(0.5f));
        }
        LaneLee<FloatLanes, n>(in, out, TransformCoefficients32Float + (32 - n));
        LaneStore<n>(reinterpret_cast<const __m256i*>(out), stage);
    } else {
        __m256i out[n];
        constexpr int shift = mode == ReadMode::Mix ? kRingFractionBits - 1 : kRingFractionBits;
#pragma GCC unroll 32
        for (int i = 0; i < n; ++i) x[i] = _mm256_slli_epi32(x[i], shift);
        LaneLee<IntegerLanes, n>(x, out, TransformCoefficients32 + (32 - n));
        LaneStore<n>(out, stage);
    }
}

// The single-precision sums of WindowSums, eight to a vector; at n = 8
// lo[0] holds lo and hi side by side, loOdd[0] loOdd and hiOdd.
template <int n>
struct LaneWindowSums {
    static constexpr int groups = n >= 16 ? n / 16 : 1;
    __m256 lo[groups], hi[groups], loOdd[groups], hiOdd[groups];
    float mid;
};

// A loaded vector kept in its register. g++ takes a register loaded once
// from memory the loop does not write as that memory, and loads it again
// for each of its two products (one memory operand each), which makes the
// loads, not the sums, bound the window.
[[gnu::target("avx2")]] inline __m256 LaneHeld(__m256 v) {
#ifndef __clang__
    asm("" : "+x"(v));
#endif
    return v;
}

// AccumulateRows over rows first..last (first even, last odd) from zero:
// each sum over the rows ascending, every product rounded, then added.
template <int n, typename V>
[[gnu::target("avx2")]] inline void LaneFloatRows(const WindowRows<float>& w, const V* ring, uint16_t ringOffset,
                                                  int first, int last, LaneWindowSums<n>& s) {
    constexpr int h = n / 2, groups = n / 16;
#pragma GCC unroll 2
    for (int g = 0; g < LaneWindowSums<n>::groups; ++g)
        s.lo[g] = s.hi[g] = s.loOdd[g] = s.hiOdd[g] = _mm256_setzero_ps();
    s.mid = 0.0f;
    if constexpr (n == 8) {
        for (int r = first; r < last; r += 2) {
            const __m256 even = Avx2BroadcastFourFloats(RingBlock<n>(ring, ringOffset, r) + h);
            const __m256 weights = _mm256_set_m128(_mm_load_ps(w.hi[r]), _mm_load_ps(w.lo[r]));
            s.lo[0] = _mm256_add_ps(s.lo[0], _mm256_mul_ps(weights, even));
            const V* odd = RingBlock<n>(ring, ringOffset, r + 1);
            const __m256 oddWeights =
                _mm256_set_m128(_mm_load_ps(w.hiReversed[r + 1]), _mm_load_ps(w.loReversed[r + 1]));
            s.loOdd[0] = _mm256_add_ps(s.loOdd[0], _mm256_mul_ps(oddWeights, Avx2BroadcastFourFloats(odd + 1)));
            s.mid += w.mid[r + 1] * static_cast<float>(odd[0]);
        }
        return;
    }
    // A loop: unrolled, g++ keeps the weights of the Mixed window's four
    // central rows for the other channel's window, spilled across the call
    // of its outer rows.
#pragma GCC unroll 1
    for (int r = first; r < last; r += 2) {
        const V* even = RingBlock<n>(ring, ringOffset, r) + h;
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            const __m256 values = LaneHeld(Avx2LoadFloats(even + 8 * g));
            s.lo[g] = _mm256_add_ps(s.lo[g], _mm256_mul_ps(_mm256_load_ps(&w.lo[r][8 * g]), values));
            s.hi[g] = _mm256_add_ps(s.hi[g], _mm256_mul_ps(_mm256_load_ps(&w.hi[r][8 * g]), values));
        }
        const V* odd = RingBlock<n>(ring, ringOffset, r + 1);
#pragma GCC unroll 2
        for (int g = 0; g < groups; ++g) {
            const __m256 values = LaneHeld(Avx2LoadFloats(odd + 1 + 8 * g));
            s.loOdd[g] = _mm256_add_ps(s.loOdd[g], _mm256_mul_ps(_mm256_load_ps(&w.loReversed[r + 1][8 * g]), values));
            s.hiOdd[g] = _mm256_add_ps(s.hiOdd[g], _mm256_mul_ps(_mm256_load_ps(&w.hiReversed[r + 1][8 * g]), values));
        }
        s.mid += w.mid[r + 1] * static_cast<float>(odd[0]);
    }
}

// The even rows of the Mixed window held as integers (odd: the row after each).
inline constexpr int kMixedOuterRows[4] = {0, 2, 12, 14};

// floor((sum + 2^15) / 2^16) of eight exact sums, each step exact, then
// rounded to float once, as a conversion of the 64-bit value does.
[[gnu::target("avx2,fma")]] inline __m256 LaneQ7Floats(__m256d low, __m256d high) {
    const __m256d half = _mm256_set1_pd(static_cast<double>(int64_t{1} << (kWindowIntFractionBits - 1)));
    const __m256d scale = _mm256_set1_pd(1.0 / static_cast<double>(int64_t{1} << kWindowIntFractionBits));
    const __m128 a = _mm256_cvtpd_ps(_mm256_floor_pd(_mm256_mul_pd(_mm256_add_pd(low, half), scale)));
    const __m128 b = _mm256_cvtpd_ps(_mm256_floor_pd(_mm256_mul_pd(_mm256_add_pd(high, half), scale)));
    return _mm256_set_m128(b, a);
}

// The outer even (odd = 0) or odd (odd = 1) rows of two weight tables over
// the values at `at` of their ring blocks in Q7 floats. The sums are exact
// in double precision (products below 2^45, sums below 2^49), so fusing
// the products into them changes no bit.
template <int n>
[[gnu::target("avx2,fma")]] inline void LaneExactRowsQ7(const double (&loWeights)[16][16],
                                                        const double (&hiWeights)[16][16], const int32_t* ring,
                                                        uint16_t ringOffset, int odd, int at, __m256* lo, __m256* hi) {
    constexpr int quads = n / 8, groups = n / 16;
    __m256d loSum[quads], hiSum[quads];
#pragma GCC unroll 4
    for (int q = 0; q < quads; ++q) loSum[q] = hiSum[q] = _mm256_setzero_pd();
    for (int r0 : kMixedOuterRows) {
        const int r = r0 + odd;
        const int32_t* x = RingBlock<n>(ring, ringOffset, r) + at;
#pragma GCC unroll 4
        for (int q = 0; q < quads; ++q) {
            const __m256d v = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 4 * q)));
            loSum[q] = _mm256_fmadd_pd(v, _mm256_load_pd(&loWeights[r][4 * q]), loSum[q]);
            hiSum[q] = _mm256_fmadd_pd(v, _mm256_load_pd(&hiWeights[r][4 * q]), hiSum[q]);
        }
    }
    if constexpr (n == 8) {
        lo[0] = LaneQ7Floats(loSum[0], hiSum[0]);
        return;
    }
#pragma GCC unroll 2
    for (int g = 0; g < groups; ++g) {
        lo[g] = LaneQ7Floats(loSum[2 * g], loSum[2 * g + 1]);
        hi[g] = LaneQ7Floats(hiSum[2 * g], hiSum[2 * g + 1]);
    }
}

// The outer rows of the Mixed window (0..3 and 12..15) as MixedWindow
// joins them to the central ones: in Q7, converted to float. A routine of
// its own, as it fuses (where the central sums must not).
template <int n>
[[gnu::target("avx2,fma")]] void LaneMixedOuterRows(const WindowRows<int32_t>& w, const int32_t* ring,
                                                    uint16_t ringOffset, LaneWindowSums<n>& outer) {
    constexpr int h = n / 2;
    LaneExactRowsQ7<n>(w.exact.lo, w.exact.hi, ring, ringOffset, 0, h, outer.lo, outer.hi);
    LaneExactRowsQ7<n>(w.exact.loReversed, w.exact.hiReversed, ring, ringOffset, 1, 1, outer.loOdd, outer.hiOdd);
    int64_t mid = 0;
    for (int r0 : kMixedOuterRows) mid += int64_t{w.mid[r0 + 1]} * RingBlock<n>(ring, ringOffset, r0 + 1)[0];
    outer.mid = static_cast<float>((mid + (int64_t{1} << (kWindowIntFractionBits - 1))) >> kWindowIntFractionBits);
}

// The central sums plus the outer ones, as MixedWindow adds them.
template <int n>
[[gnu::target("avx2")]] inline void LaneAddSums(const LaneWindowSums<n>& outer, LaneWindowSums<n>& s) {
    if constexpr (n == 8) {
        s.lo[0] = _mm256_add_ps(s.lo[0], outer.lo[0]);
        s.loOdd[0] = _mm256_add_ps(s.loOdd[0], outer.loOdd[0]);
        s.mid += outer.mid;
        return;
    }
#pragma GCC unroll 2
    for (int g = 0; g < n / 16; ++g) {
        s.lo[g] = _mm256_add_ps(s.lo[g], outer.lo[g]);
        s.hi[g] = _mm256_add_ps(s.hi[g], outer.hi[g]);
        s.loOdd[g] = _mm256_add_ps(s.loOdd[g], outer.loOdd[g]);
        s.hiOdd[g] = _mm256_add_ps(s.hiOdd[g], outer.hiOdd[g]);
    }
    s.mid += outer.mid;
}

// RoundSample(sum * scale) on every lane (no product where scale is 1).
[[gnu::target("avx2")]] inline __m256i LaneRoundSamples(__m256 sum, float scale) {
    if (scale != 1.0f) sum = _mm256_mul_ps(sum, _mm256_set1_ps(scale));
    sum = _mm256_min_ps(_mm256_max_ps(sum, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f));
    return _mm256_sub_epi32(_mm256_castps_si256(_mm256_add_ps(sum, _mm256_set1_ps(12582912.0f))),
                            _mm256_set1_epi32(0x4B400000));
}

// OutputSums and the rounding of RoundSample(sum * scale) on eight outputs
// a vector: samples[g] holds outputs 8g..8g + 7 as 32-bit values.
template <int n>
[[gnu::target("avx2")]] inline void LaneRoundOutputs(const LaneWindowSums<n>& s, float scale, __m256i* samples) {
    if constexpr (n == 8) {
        // Lanes 0..3: lo[j] + loOdd[3 - j]; lanes 4..7: hi[j] + hiOdd[3 - j],
        // outputs 8 - j, put in output order behind output 4 (mid).
        const __m256 odd = _mm256_permutevar8x32_ps(s.loOdd[0], _mm256_setr_epi32(3, 2, 1, 0, 7, 6, 5, 4));
        const __m256 sums =
            _mm256_permutevar8x32_ps(_mm256_add_ps(s.lo[0], odd), _mm256_setr_epi32(0, 1, 2, 3, 4, 7, 6, 5));
        samples[0] = LaneRoundSamples(_mm256_blend_ps(sums, _mm256_set1_ps(s.mid), 0x10), scale);
        return;
    }
    constexpr int groups = n / 16;
    const __m256i reversed = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i up = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    // Outputs h + 1 + 8g on are hi[h - 1 - q] + hiOdd[q] (q from 8g); moved
    // one lane up behind output h (mid) or the last of the vector before.
    __m256 carry = _mm256_set1_ps(s.mid);
#pragma GCC unroll 2
    for (int g = 0; g < groups; ++g) {
        const __m256 low = _mm256_add_ps(s.lo[g], _mm256_permutevar8x32_ps(s.loOdd[groups - 1 - g], reversed));
        samples[g] = LaneRoundSamples(low, scale);
        const __m256 high = _mm256_add_ps(_mm256_permutevar8x32_ps(s.hi[groups - 1 - g], reversed), s.hiOdd[g]);
        const __m256 shifted = _mm256_permutevar8x32_ps(high, up);
        samples[groups + g] = LaneRoundSamples(_mm256_blend_ps(shifted, carry, 1), scale);
        carry = shifted;
    }
}

// The n samples of one block and channel.
template <int n, FramePrecision p, typename Value>
[[gnu::target("avx2")]] inline void LaneWindowSamples(const Value* ring, uint16_t ringOffset, __m256i* samples) {
    const PreciseWindow& window = PreciseWindows[RateOf<n>()];
    LaneWindowSums<n> s;
    if constexpr (p == FramePrecision::Floating) {
        LaneFloatRows<n>(window.floating, ring, ringOffset, 0, 15, s);
        LaneRoundOutputs<n>(s, 1.0f, samples);
    } else {
        LaneWindowSums<n> outer;
        LaneMixedOuterRows<n>(window.mixedInteger, ring, ringOffset, outer);
        LaneFloatRows<n>(window.mixedFloat, ring, ringOffset, 4, 11, s);
        LaneAddSums<n>(outer, s);
        LaneRoundOutputs<n>(s, 1.0f / (1 << kRingFractionBits), samples);
    }
}

// A staged block of n values into the ring with whole-vector moves: the
// window's first row loads it at once, and a load that spans two narrower
// stores (as g++ expands the copy) waits for both to retire.
template <int n, typename Value>
[[gnu::target("avx2")]] inline void LaneCopyToRing(const Value* from, Value* to) {
    static_assert(sizeof(Value) == 4);
#pragma GCC unroll 4
    for (int k = 0; k < n; k += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k),
                            _mm256_load_si256(reinterpret_cast<const __m256i*>(from + k)));
}

// The frame: per call of the transforms four two-channel blocks or eight
// one-channel ones (the last call of a frame four), then block by block the
// ring copy, the window and the store.
template <int n, FrameOutput o, FramePrecision p>
[[gnu::target("avx2")]] inline void Avx2FloatMixedFrame(const int16_t* values, SynthesisState& state) {
    static_assert(p == FramePrecision::Floating || p == FramePrecision::Mixed);
    constexpr bool stereo = o == FrameOutput::Stereo;
    constexpr ReadMode mode =
        o == FrameOutput::Mono ? ReadMode::Mix : (o == FrameOutput::Single ? ReadMode::Single : ReadMode::Channel);
    constexpr int perCall = stereo ? 4 : 8;
    constexpr int vectors = n / 8;
    using Value = std::conditional_t<p == FramePrecision::Floating, float, int32_t>;
    Value* rings[2];
    for (int c = 0; c < 2; ++c) {
        if constexpr (p == FramePrecision::Floating)
            rings[c] = state.ringFloat[c];
        else
            rings[c] = state.ring[c];
    }
    const int channel = o == FrameOutput::Right ? 1 : 0;
    constexpr int blocks = static_cast<int>(kBlocksPerFrame);
    alignas(32) Value stage[8][n];
    for (int block = 0; block < blocks; block += perCall) {
        const int count = std::min(perCall, blocks - block);
        LaneFloatMixedTransforms<n, p, stereo, mode>(values + 64 * block, channel, count, stage);
        for (int b = 0; b < count; ++b) {
            uint8_t* output = state.outputPosition;
            if constexpr (stereo) {
                __m256i left[vectors], right[vectors];
                LaneCopyToRing<n>(stage[2 * b], rings[0] + state.ringOffset / 4);
                LaneCopyToRing<n>(stage[2 * b + 1], rings[1] + state.ringOffset / 4);
                LaneWindowSamples<n, p>(rings[0], state.ringOffset, left);
                LaneWindowSamples<n, p>(rings[1], state.ringOffset, right);
                // Little-endian 16-bit pairs, left first (the values are saturated).
                for (int g = 0; g < vectors; ++g)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + 32 * g),
                                        _mm256_blend_epi16(left[g], _mm256_slli_epi32(right[g], 16), 0xAA));
                state.outputPosition += 4 * n;
            } else {
                __m256i samples[vectors];
                LaneCopyToRing<n>(stage[b], rings[0] + state.ringOffset / 4);
                LaneWindowSamples<n, p>(rings[0], state.ringOffset, samples);
                if constexpr (vectors == 1)
                    _mm_storeu_si128(
                        reinterpret_cast<__m128i*>(output),
                        _mm_packs_epi32(_mm256_castsi256_si128(samples[0]), _mm256_extracti128_si256(samples[0], 1)));
                else
                    for (int g = 0; g < vectors; g += 2)
                        _mm256_storeu_si256(
                            reinterpret_cast<__m256i*>(output + 16 * g),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(samples[g], samples[g + 1]), 0xD8));
                state.outputPosition += 2 * n;
            }
            state.ringOffset = static_cast<uint16_t>((state.ringOffset + 64 * n - 4 * n) % (64 * n));
        }
    }
    state.blockPosition = static_cast<uint16_t>(128 * blocks + (o == FrameOutput::Right ? 2 : 0));
    state.blocksLeft = 0;
}

}  // namespace quarvel
#endif
