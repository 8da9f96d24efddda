// SPDX-License-Identifier: BSD-2-Clause
// The precise windows: all 16 rows of the window at every (32 / n)-th column.
// At n = 32 this is the standard's windowing; at n = 16 and 8 it yields every
// second or fourth sample of the full-rate output of the same band-limited
// subbands, at the same level.
#pragma once

#include <cstdint>

#include "synthesis/avx2_window_rows.h"
#include "synthesis/precise_transform.h"
#include "synthesis/window_sums.h"

namespace quarvel {

template <int n>
constexpr int RateOf() {
    return n == 32 ? 0 : (n == 16 ? 1 : 2);
}

// Q7 ring values times the window * 65536, summed in 64 bits, rounded once.
inline constexpr int kIntegerSumBits = kRingFractionBits + kWindowIntFractionBits;

template <int n, bool avx2>
QUARVEL_KERNEL void IntegerWindow(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing) {
    WindowSums<n, int64_t> sums;
    AccumulateRowsWith<avx2, n>(PreciseWindows[RateOf<n>()].integer, ring, ringOffset, 0, 15, sums);
    EmitSamples<n>(sums, output, spacing, [](int64_t sum) { return RoundShift<kIntegerSumBits>(sum); });
}

template <int n, bool avx2>
QUARVEL_KERNEL void FloatWindow(const float* ring, uint16_t ringOffset, uint8_t* output, int spacing) {
    WindowSums<n, float> sums;
    AccumulateRowsWith<avx2, n>(PreciseWindows[RateOf<n>()].floating, ring, ringOffset, 0, 15, sums);
    EmitSamples<n>(sums, output, spacing, [](float sum) { return RoundSample(sum); });
}

// The integer ring with the central rows 4..11 in single precision and the
// outer rows in 64-bit integers; the outer sum joins the central one in Q7.
template <int n, bool avx2>
QUARVEL_KERNEL void MixedWindow(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing) {
    const PreciseWindow& window = PreciseWindows[RateOf<n>()];
    WindowSums<n, int64_t> outer;
    AccumulateRowsWith<avx2, n>(window.mixedInteger, ring, ringOffset, 0, 3, outer);
    AccumulateRowsWith<avx2, n>(window.mixedInteger, ring, ringOffset, 12, 15, outer);
    WindowSums<n, float> sums;
    AccumulateRowsWith<avx2, n>(window.mixedFloat, ring, ringOffset, 4, 11, sums);
    // The outer sums join the central ones in Q7.
    auto toQ7 = [](int64_t sum) {
        return static_cast<float>((sum + (int64_t{1} << (kWindowIntFractionBits - 1))) >> kWindowIntFractionBits);
    };
    for (int j = 0; j < n / 2; ++j) {
        sums.lo[j] += toQ7(outer.lo[j]);
        sums.hi[j] += toQ7(outer.hi[j]);
        sums.loOdd[j] += toQ7(outer.loOdd[j]);
        sums.hiOdd[j] += toQ7(outer.hiOdd[j]);
    }
    sums.mid += toQ7(outer.mid);
    EmitSamples<n>(sums, output, spacing,
                   [](float sum) { return RoundSample(sum * (1.0f / (1 << kRingFractionBits))); });
}

}  // namespace quarvel
