// SPDX-License-Identifier: BSD-2-Clause
// BuildSynthesisTables: the cosine factors of the fast transforms and the
// rearranged windows, computed once in double precision, and the choice of
// the instruction set the synthesis runs.
#include "synthesis/synthesis_tables.h"

#include <bit>
#include <cmath>
#include <mutex>

#include "synthesis/fixed_point.h"
#include "synthesis/instruction_set.h"
#include "synthesis/synthesis.h"
#include "synthesis/window_arrangement.h"

namespace quarvel {

int32_t TransformCoefficients32[31];
float TransformCoefficients32Float[31];
int32_t TransformCoefficients16[15];
int32_t WindowInt[264];
float WindowFloat[264];
uint32_t WindowMixed[264];

namespace {

// Groups N = first, first / 2, ..., 1 of c(N, i) = 0.5 / cos(pi (2i + 1) / 4N).
template <typename Store>
void ForEachCoefficient(int first, double pi, Store store) {
    int entry = 0;
    for (int group = first; group >= 1; group /= 2) {
        for (int i = 0; i < group; ++i) {
            double angle = pi / (4.0 * group) * (2 * i + 1);
            store(entry++, 0.5 / std::cos(angle));
        }
    }
}

void BuildTransformTables(double pi) {
    ForEachCoefficient(16, pi, [](int entry, double c) {
        TransformCoefficients32Float[entry] = static_cast<float>(c);
        TransformCoefficients32[entry] = RoundHalfAway(std::ldexp(c, kTransform32FractionBits));
    });
    ForEachCoefficient(8, pi, [](int entry, double c) {
        TransformCoefficients16[entry] = RoundHalfAway(std::ldexp(c, kTransform16FractionBits));
    });
}

void BuildWindowTables() {
    int entry = 0;
    for (int j = 0; j < 16; ++j) {
        for (int r = 0; r < 16; ++r, ++entry) {
            double d = SynthesisWindow[32 * r + j];
            WindowInt[entry] = RoundHalfAway(std::ldexp(d, kWindowIntFractionBits));
            WindowFloat[entry] = static_cast<float>(-d);
        }
    }
    for (int r = 1; r < 16; r += 2, ++entry) {
        double d = SynthesisWindow[32 * r + 16];
        WindowInt[entry] = RoundHalfAway(std::ldexp(d, kWindowIntFractionBits));
        WindowFloat[entry] = static_cast<float>(d);
    }
}

// Rows 4..11 of each column as float words, the outer rows as negated integers,
// interleaved; then the column-16 floats rotated by two.
void BuildMixedWindow() {
    constexpr int kOuterRow[8] = {0, 1, 2, 3, 12, 13, 14, 15};
    for (int j = 0; j < 16; ++j) {
        for (int m = 0; m < 8; ++m) {
            WindowMixed[16 * j + 2 * m] = std::bit_cast<uint32_t>(WindowFloat[16 * j + 4 + m]);
            WindowMixed[16 * j + 2 * m + 1] = static_cast<uint32_t>(-WindowInt[16 * j + kOuterRow[m]]);
        }
    }
    for (int k = 0; k < 8; ++k) WindowMixed[256 + k] = std::bit_cast<uint32_t>(WindowFloat[256 + (k + 2) % 8]);
}

}  // namespace

uint16_t BuildSynthesisTables() {
    // Decoders on several threads may be the first to ask at once: one
    // builds, the others wait until the tables are there.
    static std::once_flag once;
    std::call_once(once, [] {
        const double pi = 4.0 * std::atan(1.0);
        BuildTransformTables(pi);
        BuildWindowTables();
        BuildMixedWindow();
        ArrangeWindows();
    });
    return 1;
}

}  // namespace quarvel
