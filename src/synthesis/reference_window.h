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

// The n samples of the newest ring block, unrounded, at out, out + stride, ...
template <int n, bool avx2, int stride>
QUARVEL_KERNEL void ReferenceWindow(const float* ring, uint16_t ringOffset, float* out) {
    WindowSums<n, float> sums;
    AccumulateRowsWith<avx2, n>(PreciseWindows[RateOf<n>()].floating, ring, ringOffset, 0, 15, sums);
    float total[n + 1];
    OutputSumsWith<avx2>(sums, total);
#pragma GCC unroll 32
    for (int k = 0; k < n; ++k) out[k * stride] = total[k];
}

}  // namespace quarvel
