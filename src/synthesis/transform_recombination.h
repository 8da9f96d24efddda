// SPDX-License-Identifier: BSD-2-Clause
// The last step of every recursive (Lee) cosine transform: the transform of
// size m from the transforms E of the sums and O of the weighted differences.
#pragma once

#include "synthesis/fixed_point.h"

namespace quarvel {

template <int m, typename T>
QUARVEL_KERNEL void Recombine(const T* E, const T* O, T* out) {
#pragma GCC unroll 32
    for (int k = 0; k < m / 2; ++k) out[2 * k] = E[k];
#pragma GCC unroll 32
    for (int k = 0; k < m / 2 - 1; ++k) out[2 * k + 1] = O[k] + O[k + 1];
    out[m - 1] = O[m / 2 - 1];
}

}  // namespace quarvel
