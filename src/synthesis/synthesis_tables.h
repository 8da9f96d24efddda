// SPDX-License-Identifier: BSD-2-Clause
// The synthesis window and the coefficient and window tables derived from it
// once, by BuildSynthesisTables (safe to call from several threads at once),
// before the first synthesis runs.
#pragma once

#include <array>
#include <cstdint>

namespace quarvel {

// D[32 r + j], row r = 0..15, column j = 0..31, exact in single precision.
extern const std::array<float, 512> SynthesisWindow;

inline constexpr int kTransform32FractionBits = 21;
inline constexpr int kTransform16FractionBits = 9;
inline constexpr int kWindowIntFractionBits = 16;

// 0.5 / cos(pi (2i + 1) / 4N) for the groups N = 16, 8, 4, 2, 1 (entries 0,
// 16, 24, 28, 30); the 16-entry table holds N = 8, 4, 2, 1 (entries 0, 8, 12, 14).
extern int32_t TransformCoefficients32[31];
extern float TransformCoefficients32Float[31];
extern int32_t TransformCoefficients16[15];

// Columns 0..15 (entry 16 j + r: D * 65536 in WindowInt, -D in WindowFloat),
// then the odd rows of column 16 (+D in both) at 256 + (r - 1) / 2.
extern int32_t WindowInt[264];
extern float WindowFloat[264];
// Rows 4..11 as float words, rows 0..3 and 12..15 as integers, all -D; the
// column-16 tail as floats rotated by two (see BuildSynthesisTables).
extern uint32_t WindowMixed[264];

// Quick window weights round(D[32 r + s j] * 256) for the seven rows R(j)
// (5..11 for j <= n/2, 4..10 above), by output j; index 0 is n = 16, 1 is n = 8.
struct QuickWeights {
    int32_t weight[16][7];
};
extern QuickWeights QuickWindowWeights[2];

// The 16-row window of one rate with the signs of the value mapping folded
// in, arranged for the pairwise window: for j = 0..h-1, lo[r][j] weighs
// ring value X[h + j] (even r) or X[h - j] (odd r) into output j, hi[r][j]
// the same value into output n - j (hi[r][0] is 0), mid[r] X[0] into output h.
// Integer rows also in double precision, for the AVX2 sums (avx2_window_rows.h).
template <typename T>
struct ExactRows {};
template <>
struct ExactRows<int32_t> {
    alignas(64) double lo[16][16];
    alignas(64) double hi[16][16];
    alignas(64) double loReversed[16][16];
    alignas(64) double hiReversed[16][16];
};

template <typename T>
struct WindowRows {
    alignas(64) T lo[16][16];
    alignas(64) T hi[16][16];
    T mid[16];
    // lo and hi with j reversed: loReversed[r][i] = lo[r][h - 1 - i], so that
    // odd rows read X[1 + i] ascending.
    alignas(64) T loReversed[16][16];
    alignas(64) T hiReversed[16][16];
    ExactRows<T> exact;  // the same weights as doubles (integer rows only)
};
struct PreciseWindow {
    WindowRows<int32_t> integer;  // D * 65536, from WindowInt
    WindowRows<float> floating;   // D, from WindowFloat
    // From WindowMixed: rows 4..11 in mixedFloat, the others in mixedInteger
    // (the rows a part does not hold are 0 in it).
    WindowRows<int32_t> mixedInteger;
    WindowRows<float> mixedFloat;
};
extern PreciseWindow PreciseWindows[3];  // by rate: n = 32, 16, 8
// The Quick weights arranged the same way, rows 4..11 (0 outside R(j)).
extern WindowRows<int32_t> QuickWindowRows[2];

}  // namespace quarvel
