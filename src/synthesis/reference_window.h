// SPDX-License-Identifier: BSD-2-Clause
// The transform and window of the reference precision, in single precision
// from single-precision subband samples.
#pragma once

#include <cstdint>

#include "synthesis/precise_transform.h"
#include "synthesis/precise_window.h"

namespace quarvel {

// The lowest n subbands of the block at first (already moved one value on
// for channel 1) into the ring block at ringOffset (bytes); Mix halves L + R.
template <int n>
QUARVEL_KERNEL void ReferenceTransform(const float* first, ReadMode mode, float* ring, uint16_t ringOffset) {
    float in[n];
    ReadSubbands<n>(first, mode, in);
    if (mode == ReadMode::Mix)
#pragma GCC unroll 32
        for (int i = 0; i < n; ++i) in[i] *= 0.5f;  // exact, as fl(L + R) / 2 is
    LeeTransform<FloatTransformArithmetic, n>(in, ring + ringOffset / 4, TransformCoefficients32Float + (32 - n));
}

// The n samples of the newest block of each of the `channels` rings,
// unrounded, interleaved at out: channel c's sample k at out[channels k + c].
template <int n, bool avx2, int channels>
QUARVEL_KERNEL void ReferenceWindow(const float* const* ring, uint16_t ringOffset, float* out) {
    const WindowRows<float>& rows = PreciseWindows[RateOf<n>()].floating;
    WindowSums<n, float> sums[channels];
    if constexpr (channels == 2) {
        WindowSums<n, float>* const both[2] = {&sums[0], &sums[1]};
        AccumulateTwoRingsWith<avx2, n>(rows, ring, ringOffset, both);
    } else {
        AccumulateRowsWith<avx2, n>(rows, ring[0], ringOffset, 0, 15, sums[0]);
    }
    for (int c = 0; c < channels; ++c) {
        float total[n + 1];
        OutputSumsWith<avx2>(sums[c], total);
#pragma GCC unroll 32
        for (int k = 0; k < n; ++k) out[k * channels + c] = total[k];
    }
}

}  // namespace quarvel
