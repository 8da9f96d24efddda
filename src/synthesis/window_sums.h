// SPDX-License-Identifier: BSD-2-Clause
// The pairwise window shared by every synthesis: outputs j and n - j read
// the same ring values (X[h + j] in even rows, X[h - j] in odd rows), so both
// are accumulated together over contiguous values, output h from X[0] of the
// odd rows. Coefficients come arranged as WindowRows (synthesis_tables.h).
#pragma once

#include <cstdint>

#include "synthesis/fixed_point.h"
#include "synthesis/subband_read.h"
#include "synthesis/synthesis_tables.h"

namespace quarvel {

// Even rows add to lo[j] and hi[j]; odd rows, read ascending as X[1 + i],
// add to loOdd[i] and hiOdd[i] with i = h - 1 - j, so every load is
// contiguous and the two halves meet once per block.
template <int n, typename Acc>
struct WindowSums {
    Acc lo[n / 2] = {};     // output j
    Acc hi[n / 2] = {};     // output n - j (index 0 unused)
    Acc loOdd[n / 2] = {};  // output h - 1 - i
    Acc hiOdd[n / 2] = {};  // output n - (h - 1 - i)
    Acc mid = 0;            // output h
};

// Adds rows first..last (first even, last odd) of the window to the sums,
// an even and an odd row at a time.
template <int n, typename Acc, typename W, typename V>
QUARVEL_KERNEL void AccumulateRows(const WindowRows<W>& w, const V* ring, uint16_t ringOffset, int first, int last,
                                   WindowSums<n, Acc>& sums) {
    constexpr int h = n / 2;
    for (int r = first; r < last; r += 2) {
        const V* even = RingBlock<n>(ring, ringOffset, r) + h;
        const V* odd = RingBlock<n>(ring, ringOffset, r + 1);
        for (int j = 0; j < h; ++j) {
            sums.lo[j] += static_cast<Acc>(w.lo[r][j]) * static_cast<Acc>(even[j]);
            sums.hi[j] += static_cast<Acc>(w.hi[r][j]) * static_cast<Acc>(even[j]);
        }
        for (int i = 0; i < h; ++i) {
            sums.loOdd[i] += static_cast<Acc>(w.loReversed[r + 1][i]) * static_cast<Acc>(odd[1 + i]);
            sums.hiOdd[i] += static_cast<Acc>(w.hiReversed[r + 1][i]) * static_cast<Acc>(odd[1 + i]);
        }
        sums.mid += static_cast<Acc>(w.mid[r + 1]) * static_cast<Acc>(odd[0]);
    }
}

// The n sums in output order: the halves joined, the upper ones reversed.
template <int n, typename Acc>
QUARVEL_KERNEL void OutputSums(const WindowSums<n, Acc>& sums, Acc* total) {
    constexpr int h = n / 2;
    for (int j = 0; j < h; ++j) total[j] = sums.lo[j] + sums.loOdd[h - 1 - j];
    total[h] = sums.mid;
    for (int j = 1; j < h; ++j) total[n - j] = sums.hi[j] + sums.hiOdd[h - 1 - j];
}

// Stores toSample(sum) for the n sums at output, output + spacing, ...
template <int n, typename Acc, typename ToSample>
QUARVEL_KERNEL void EmitSamples(const WindowSums<n, Acc>& sums, uint8_t* output, int spacing, ToSample toSample) {
    Acc total[n];
    OutputSums(sums, total);
    int16_t samples[n];
    for (int k = 0; k < n; ++k) samples[k] = toSample(total[k]);
    for (int k = 0; k < n; ++k) StoreSample(output + k * spacing, samples[k]);
}

// Rounds a 64-bit sum with `bits` fraction bits to a saturated sample.
template <int bits>
QUARVEL_KERNEL int16_t RoundShift(int64_t acc) {
    return SaturateSample((acc + (int64_t{1} << (bits - 1))) >> bits);
}

}  // namespace quarvel
