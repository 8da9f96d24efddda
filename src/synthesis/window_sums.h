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

template <int n, typename Acc>
struct WindowSums {
    Acc lo[n / 2] = {};  // output j
    Acc hi[n / 2] = {};  // output n - j (index 0 unused)
    Acc mid = 0;         // output h
};

// Adds rows first..last (first even, last odd) of the window to the sums,
// an even and an odd row at a time.
template <int n, typename Acc, typename W, typename V>
QUARVEL_KERNEL void AccumulateRows(const WindowRows<W>& w, const V* ring, uint16_t ringOffset, int first, int last,
                                   WindowSums<n, Acc>& sums) {
    constexpr int h = n / 2;
    for (int r = first; r < last; r += 2) {
        const V* even = RingBlock<n>(ring, ringOffset, r);
        const V* odd = RingBlock<n>(ring, ringOffset, r + 1);
        for (int j = 0; j < h; ++j) {
            const Acc a = static_cast<Acc>(even[h + j]), b = static_cast<Acc>(odd[h - j]);
            sums.lo[j] += static_cast<Acc>(w.lo[r][j]) * a + static_cast<Acc>(w.lo[r + 1][j]) * b;
            sums.hi[j] += static_cast<Acc>(w.hi[r][j]) * a + static_cast<Acc>(w.hi[r + 1][j]) * b;
        }
        sums.mid += static_cast<Acc>(w.mid[r + 1]) * static_cast<Acc>(odd[0]);
    }
}

// Turns the sums into samples with toSample (a function of one sum) and
// stores them at output, output + spacing, ... in output order.
template <int n, typename Acc, typename ToSample>
QUARVEL_KERNEL void EmitSamples(const WindowSums<n, Acc>& sums, uint8_t* output, int spacing, ToSample toSample) {
    constexpr int h = n / 2;
    int16_t samples[n];
    for (int j = 0; j < h; ++j) samples[j] = toSample(sums.lo[j]);
    samples[h] = toSample(sums.mid);
    for (int j = 1; j < h; ++j) samples[n - j] = toSample(sums.hi[j]);
    for (int k = 0; k < n; ++k) StoreSample(output + k * spacing, samples[k]);
}

// Rounds a 64-bit sum with `bits` fraction bits to a saturated sample.
template <int bits>
struct RoundShift {
    QUARVEL_KERNEL int16_t operator()(int64_t acc) const {
        return SaturateSample((acc + (int64_t{1} << (bits - 1))) >> bits);
    }
};

}  // namespace quarvel
