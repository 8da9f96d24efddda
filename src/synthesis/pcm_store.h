// SPDX-License-Identifier: BSD-2-Clause
// The PCM sample formats and their stores: samples computed in single
// precision (16-bit units, 32768 standing for full scale) into 16-, 24- or
// 32-bit integers or 32-bit floats, and 16-bit samples widened losslessly.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "synthesis/decode_choices.h"
#include "synthesis/fixed_point.h"
#include "synthesis/instruction_set.h"

#if QUARVEL_HAS_AVX2_TARGET
#include <immintrin.h>
#endif

namespace quarvel {

namespace pcm_detail {

QUARVEL_KERNEL void PutLe(uint8_t* out, uint32_t value, int bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &value, static_cast<size_t>(bytes));
    } else {
        for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// x (16-bit units) times 2^shift, rounded half away from zero and held to
// the `bits`-bit range; a held sample counts as clipped. The limit is
// compared in double precision, where both the scaled value and the limit
// are exact.
template <int bits>
QUARVEL_KERNEL int32_t RoundToBits(float x, uint32_t& clipped) {
    constexpr double top = static_cast<double>((int64_t{1} << (bits - 1)) - 1);
    // A power of two, so the product is exact as ldexp's is, without a call per sample.
    constexpr double scale = static_cast<double>(int64_t{1} << (bits - 16));
    const double scaled = static_cast<double>(x) * scale;
    const double rounded = std::trunc(scaled + (scaled < 0 ? -0.5 : 0.5));
    if (rounded > top || rounded < -top - 1) [[unlikely]] {
        ++clipped;
        return rounded > 0 ? static_cast<int32_t>(top) : static_cast<int32_t>(-top - 1);
    }
    return static_cast<int32_t>(rounded);
}

// The 16-bit store, written so that it vectorises: truncation, the exact
// fraction left and a step away from zero when it is a half or more (all
// exact for the magnitudes a synthesis reaches, which the first clamp
// bounds), then the count of held samples and the hold, without branches.
QUARVEL_KERNEL int16_t RoundS16(float x, uint32_t& clipped) {
    x = x < -1048576.0f ? -1048576.0f : (x > 1048576.0f ? 1048576.0f : x);
    int32_t i = static_cast<int32_t>(x);
    const float fraction = x - static_cast<float>(i);
    i += static_cast<int32_t>(fraction >= 0.5f) - static_cast<int32_t>(fraction <= -0.5f);
    clipped += static_cast<uint32_t>(i > 32767) + static_cast<uint32_t>(i < -32768);
    return static_cast<int16_t>(i < -32768 ? -32768 : (i > 32767 ? 32767 : i));
}

#if QUARVEL_HAS_AVX2_TARGET
// RoundS16 eight at a time; count a multiple of 8. The same results: the
// hold first (which changes no rounded value), then truncation, the exact
// fraction and the step away from zero.
[[gnu::target("avx2")]] inline void Avx2StoreS16(const float* in, int count, uint8_t* out, uint32_t& clipped) {
    const __m256 top = _mm256_set1_ps(32767.0f), bottom = _mm256_set1_ps(-32768.0f);
    const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f), sign = _mm256_set1_ps(-0.0f);
    const __m256 above = _mm256_set1_ps(32767.5f), below = _mm256_set1_ps(-32768.5f);
    for (int k = 0; k < count; k += 8) {
        __m256 x = _mm256_loadu_ps(in + k);
        const __m256 held = _mm256_or_ps(_mm256_cmp_ps(x, above, _CMP_GE_OQ), _mm256_cmp_ps(x, below, _CMP_LE_OQ));
        clipped += static_cast<uint32_t>(__builtin_popcount(static_cast<unsigned>(_mm256_movemask_ps(held))));
        x = _mm256_min_ps(_mm256_max_ps(x, bottom), top);
        const __m256 whole = _mm256_round_ps(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256 fraction = _mm256_andnot_ps(sign, _mm256_sub_ps(x, whole));
        const __m256 away = _mm256_or_ps(_mm256_and_ps(x, sign), one);
        const __m256 rounded = _mm256_add_ps(whole, _mm256_and_ps(_mm256_cmp_ps(fraction, half, _CMP_GE_OQ), away));
        const __m256i wide = _mm256_cvttps_epi32(rounded);
        const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), packed);
    }
}
#endif

}  // namespace pcm_detail

// Stores `count` (at most 64, a multiple of 8) samples from `in`
// contiguously at `out` in the format; held samples are added to
// `clipped`. The AVX2 build gives the same bytes.
template <bool avx2>
QUARVEL_KERNEL void StoreFloatSamples(PcmFormat format, const float* in, int count, uint8_t* out, uint64_t& clipped) {
    using namespace pcm_detail;
    uint32_t held = 0;
    switch (format) {
        case kPcmS16: {
#if QUARVEL_HAS_AVX2_TARGET
            if constexpr (avx2) {
                Avx2StoreS16(in, count, out, held);
                break;
            }
#endif
            int16_t samples[64];
            for (int k = 0; k < count; ++k) samples[k] = RoundS16(in[k], held);
            for (int k = 0; k < count; ++k) StoreSample(out + 2 * k, samples[k]);
            break;
        }
        case kPcmS24:
            for (int k = 0; k < count; ++k) PutLe(out + 3 * k, static_cast<uint32_t>(RoundToBits<24>(in[k], held)), 3);
            break;
        case kPcmS32:
            for (int k = 0; k < count; ++k) PutLe(out + 4 * k, static_cast<uint32_t>(RoundToBits<32>(in[k], held)), 4);
            break;
        case kPcmF32:
            for (int k = 0; k < count; ++k) PutLe(out + 4 * k, std::bit_cast<uint32_t>(in[k] * (1.0f / 32768.0f)), 4);
            break;
    }
    clipped += held;
}

namespace pcm_detail {

template <PcmFormat format>
QUARVEL_KERNEL uint32_t Widened(int32_t s) {
    if constexpr (format == kPcmF32) return std::bit_cast<uint32_t>(static_cast<float>(s) * (1.0f / 32768.0f));
    return static_cast<uint32_t>(s) << (format == kPcmS24 ? 8 : 16);
}

// Eight samples at a time, each block read whole before its wider samples
// are written: they start at or after the block's own 16-bit samples, and
// after every earlier block's, so nothing unread is overwritten. One
// format per loop, so each compiles to straight-line code.
template <PcmFormat format>
QUARVEL_KERNEL void WidenS16SamplesAs(uint8_t* pcm, uint32_t count) {
    constexpr uint32_t bytes = PcmSampleBytes(format);
    uint32_t i = count;
    while (i % 8 != 0) {
        --i;
        PutLe(pcm + bytes * i, Widened<format>(static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8)),
              static_cast<int>(bytes));
    }
    while (i > 0) {
        i -= 8;
        uint8_t out[8 * bytes];
        if constexpr (format != kPcmS24) {
            int16_t s[8];
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(s, pcm + 2 * i, sizeof s);
            } else {
                for (int k = 0; k < 8; ++k) s[k] = static_cast<int16_t>(pcm[2 * (i + k)] | pcm[2 * (i + k) + 1] << 8);
            }
            for (int k = 0; k < 8; ++k) PutLe(out + 4 * k, Widened<format>(s[k]), 4);
        } else {
            // Three bytes a sample: the 16 bits become the top two, the one
            // below zero, moved byte by byte from a copy.
            uint8_t in[16];
            std::memcpy(in, pcm + 2 * i, sizeof in);
            for (int k = 0; k < 8; ++k) {
                out[3 * k] = 0;
                out[3 * k + 1] = in[2 * k];
                out[3 * k + 2] = in[2 * k + 1];
            }
        }
        std::memcpy(pcm + bytes * i, out, sizeof out);
    }
}

}  // namespace pcm_detail

// Widens `count` 16-bit samples at the start of `pcm` in place into the
// format: 24 and 32 bits carry them in their top bits, float as sample /
// 32768, so nothing is lost. Runs from the last sample down, as every wider
// sample lies at or after its 16-bit source.
inline void WidenS16Samples(PcmFormat format, uint8_t* pcm, uint32_t count) {
    switch (format) {
        case kPcmS16:
            return;
        case kPcmS24:
            return pcm_detail::WidenS16SamplesAs<kPcmS24>(pcm, count);
        case kPcmS32:
            return pcm_detail::WidenS16SamplesAs<kPcmS32>(pcm, count);
        case kPcmF32:
            return pcm_detail::WidenS16SamplesAs<kPcmF32>(pcm, count);
    }
}

}  // namespace quarvel
