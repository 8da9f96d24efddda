// SPDX-License-Identifier: BSD-2-Clause
// The exact transforms of the precise synthesis: X[k] = sum x[m] cos(pi (2m
// + 1) k / 2n) of the lowest n subbands (n = 32, 16, 8) by the recursive
// (Lee) decomposition with the coefficient groups of the 32-entry tables, in
// Q7 integers (64-bit products, rounded) or in single precision.
#pragma once

#include <cstdint>

#include "synthesis/fixed_point.h"
#include "synthesis/subband_read.h"
#include "synthesis/synthesis_tables.h"
#include "synthesis/transform_recombination.h"

namespace quarvel {

// Fraction bits of the integer ring values (an input sample counts 1). No
// intermediate of the 32-point transform exceeds 51 times the largest input
// (worked out over every sign pattern), so with 7 bits all stay below 2^28.
inline constexpr int kRingFractionBits = 7;

struct IntegerTransformArithmetic {
    using Value = int32_t;
    static const int32_t* Coefficients() { return TransformCoefficients32; }
    // Mix halves L + R inside the scaling, so no bit is lost.
    QUARVEL_KERNEL static Value Scale(int32_t x, ReadMode mode) {
        return x * (mode == ReadMode::Mix ? 1 << (kRingFractionBits - 1) : 1 << kRingFractionBits);
    }
    QUARVEL_KERNEL static Value Multiply(Value a, int32_t c) { return MulRound<kTransform32FractionBits>(a, c); }
};

struct FloatTransformArithmetic {
    using Value = float;
    static const float* Coefficients() { return TransformCoefficients32Float; }
    QUARVEL_KERNEL static Value Scale(int32_t x, ReadMode mode) {
        return static_cast<float>(x) * (mode == ReadMode::Mix ? 0.5f : 1.0f);
    }
    QUARVEL_KERNEL static Value Multiply(Value a, float c) { return a * c; }
};

// DCT-II of size m; coefficients points at the group N = m / 2, the smaller
// groups follow it. The short loops are unrolled for compilers that would
// not at -O2.
template <typename A, int m, typename C>
QUARVEL_KERNEL void LeeTransform(const typename A::Value* in, typename A::Value* out, const C* coefficients) {
    using Value = typename A::Value;
    constexpr int half = m / 2;
    Value e[half], o[half], E[half], O[half];
#pragma GCC unroll 32
    for (int i = 0; i < half; ++i) {
        e[i] = in[i] + in[m - 1 - i];
        o[i] = A::Multiply(in[i] - in[m - 1 - i], coefficients[i]);
    }
    if constexpr (half == 1) {
        E[0] = e[0];
        O[0] = o[0];
    } else {
        LeeTransform<A, half>(e, E, coefficients + half);
        LeeTransform<A, half>(o, O, coefficients + half);
    }
    Recombine<m>(E, O, out);
}

// Reads n subbands of the block at first and writes their transform into the
// ring block at ringOffset (bytes).
template <typename A, int n>
QUARVEL_KERNEL void PreciseTransform(const int16_t* first, ReadMode mode, typename A::Value* ring,
                                     uint16_t ringOffset) {
    int32_t x[n];
    ReadSubbands<n>(first, mode, x);
    typename A::Value in[n];
#pragma GCC unroll 32
    for (int i = 0; i < n; ++i) in[i] = A::Scale(x[i], mode);
    // The group N = n / 2 starts at entry 32 - n.
    LeeTransform<A, n>(in, ring + ringOffset / 4, A::Coefficients() + (32 - n));
}

}  // namespace quarvel
