// SPDX-License-Identifier: BSD-2-Clause
// The Quick synthesis at half and quarter rate: a 16- or 8-point integer
// transform of the lowest subbands and a 7-tap window with small weights.
#pragma once

#include <cstdint>

#include "synthesis/avx2_window_rows.h"
#include "synthesis/subband_read.h"
#include "synthesis/synthesis_tables.h"
#include "synthesis/transform_recombination.h"
#include "synthesis/window_sums.h"

namespace quarvel {

// Transform of the lowest 16 (8) subbands of the block at first into the ring
// block at ringOffset (bytes), X[k] = 8 sum x[m] cos(pi (2m + 1) k / 2n).
void Transform16(const int16_t* first, ReadMode mode, int32_t* ring, uint16_t ringOffset);
void Transform8(const int16_t* first, ReadMode mode, int32_t* ring, uint16_t ringOffset);

// The kernels below are what the frame loop inlines; K is TransformCoefficients16.

// The 4-point step; 181 / 256 stands for the N = 1 coefficient.
QUARVEL_KERNEL void QuickStep4(const int32_t* u, int32_t* out) {
    int32_t p = u[0] + u[3], q = u[1] + u[2];
    int32_t a = ((u[0] - u[3]) * TransformCoefficients16[12]) >> 9;
    int32_t b = ((u[1] - u[2]) * TransformCoefficients16[13]) >> 9;
    int32_t d = ((a - b) * 181) >> 8;
    out[0] = p + q;
    out[1] = a + b + d;
    out[2] = ((p - q) * 181) >> 8;
    out[3] = d;
}

// First stage: sums scaled by 8 and differences by K[first + i] >> 6; the mix
// mode halves both (4 and >> 7) so that L + R loses no bit.
template <int n>
QUARVEL_KERNEL void QuickFirstStage(const int16_t* first, ReadMode mode, int first_coefficient, int32_t* e,
                                    int32_t* o) {
    int32_t x[n];
    ReadSubbands<n>(first, mode, x);
    const int32_t scale = mode == ReadMode::Mix ? 4 : 8;
    const int shift = mode == ReadMode::Mix ? 7 : 6;
    for (int i = 0; i < n / 2; ++i) {
        e[i] = (x[i] + x[n - 1 - i]) * scale;
        o[i] = ((x[i] - x[n - 1 - i]) * TransformCoefficients16[first_coefficient + i]) >> shift;
    }
}

// The transform of 8 values z, from its two 4-point halves.
QUARVEL_KERNEL void QuickTransform8Values(const int32_t* z, int32_t* out) {
    int32_t a[4], b[4], pa[4], pb[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = z[i] + z[7 - i];
        b[i] = ((z[i] - z[7 - i]) * TransformCoefficients16[8 + i]) >> 9;
    }
    QuickStep4(a, pa);
    QuickStep4(b, pb);
    Recombine<8>(pa, pb, out);
}

template <int n>
QUARVEL_KERNEL void QuickTransform(const int16_t* first, ReadMode mode, int32_t* ring, uint16_t ringOffset) {
    int32_t e[n / 2], o[n / 2], E[n / 2], O[n / 2];
    QuickFirstStage<n>(first, mode, n == 16 ? 0 : 8, e, o);
    if constexpr (n == 16) {
        QuickTransform8Values(e, E);
        QuickTransform8Values(o, O);
    } else {
        QuickStep4(e, E);
        QuickStep4(o, O);
    }
    Recombine<n>(E, O, ring + ringOffset / 4);
}

// n = 16 (8) PCM samples from the ring, newest block at ringOffset, stored at
// output, output + spacing, ... (spacing in bytes: 2 or 4): the weights
// round(D * 256) of the rows R(j), (acc + 1024) >> 11 saturated. The sums
// are formed in 64 bits, so the rare ones beyond 32 bits saturate too.
template <int n, bool avx2>
QUARVEL_KERNEL void QuickWindow(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing) {
    WindowSums<n, int64_t> sums;
    AccumulateRowsWith<avx2, n>(QuickWindowRows[n == 16 ? 0 : 1], ring, ringOffset, 4, 11, sums);
    EmitSamples<n>(sums, output, spacing, [](int64_t sum) { return RoundShift<11>(sum); });
}

void QuickWindow16(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing);
void QuickWindow8(const int32_t* ring, uint16_t ringOffset, uint8_t* output, int spacing);

}  // namespace quarvel
