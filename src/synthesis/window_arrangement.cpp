// SPDX-License-Identifier: BSD-2-Clause
// Arranges the window for the per-block synthesis. The 264-entry tables hold
// columns 0..16 only; the columns above 16 follow from the window's symmetry
// D[32 r + c] = -D[32 (15 - r) + 32 - c].
#include "synthesis/window_arrangement.h"

#include <bit>
#include <cmath>
#include <type_traits>

#include "synthesis/fixed_point.h"
#include "synthesis/synthesis_tables.h"

namespace quarvel {

QuickWeights QuickWindowWeights[2];
WindowRows<int32_t> QuickWindowRows[2];
PreciseWindow PreciseWindows[3];

namespace {

int32_t IntegerWindowValue(int r, int c) {
    if (c > 16) return -IntegerWindowValue(15 - r, 32 - c);
    if (c == 16) return (r & 1) ? WindowInt[256 + (r - 1) / 2] : 0;
    return WindowInt[16 * c + r];
}

float FloatWindowValue(int r, int c) {
    if (c > 16) return -FloatWindowValue(15 - r, 32 - c);
    if (c == 16) return (r & 1) ? WindowFloat[256 + (r - 1) / 2] : 0.0f;
    return -WindowFloat[16 * c + r];
}

bool IsCentralRow(int r) { return r >= 4 && r <= 11; }

// D of row r, column c read back from WindowMixed, as a float (central rows
// and the column-16 tail) or as D * 65536 (outer rows).
double MixedWindowValue(int r, int c) {
    if (c > 16) return -MixedWindowValue(15 - r, 32 - c);
    if (c == 16) {
        if (!(r & 1)) return 0.0;
        int tail = ((r - 1) / 2 + 6) % 8;  // undoes the rotation by two
        float d = std::bit_cast<float>(WindowMixed[256 + tail]);
        return IsCentralRow(r) ? d : std::ldexp(d, kWindowIntFractionBits);
    }
    if (IsCentralRow(r)) return -std::bit_cast<float>(WindowMixed[16 * c + 2 * (r - 4)]);
    int m = r < 4 ? r : r - 8;
    return -static_cast<int32_t>(WindowMixed[16 * c + 2 * m + 1]);
}

// Folds the signs of the value mapping into the weights weight(r, k) of row
// r for output k = 0..n-1 of one rate.
template <typename T, typename Weight>
void Arrange(WindowRows<T>& rows, int n, Weight weight) {
    const int h = n / 2;
    rows = {};
    for (int r = 0; r < 16; ++r) {
        for (int j = 0; j < h; ++j) {
            T w = static_cast<T>(weight(r, j));
            rows.lo[r][j] = (r & 1) ? -w : w;
            rows.hi[r][j] = j == 0 ? T(0) : static_cast<T>(-weight(r, n - j));
        }
        rows.mid[r] = (r & 1) ? static_cast<T>(-weight(r, h)) : T(0);
        for (int i = 0; i < h; ++i) {
            rows.loReversed[r][i] = rows.lo[r][h - 1 - i];
            rows.hiReversed[r][i] = rows.hi[r][h - 1 - i];
        }
    }
    if constexpr (std::is_same_v<T, int32_t>) {
        for (int r = 0; r < 16; ++r) {
            for (int j = 0; j < 16; ++j) {
                rows.exact.lo[r][j] = rows.lo[r][j];
                rows.exact.hi[r][j] = rows.hi[r][j];
                rows.exact.loReversed[r][j] = rows.loReversed[r][j];
                rows.exact.hiReversed[r][j] = rows.hiReversed[r][j];
            }
        }
    }
}

}  // namespace

void ArrangeWindows() {
    for (int q = 0; q < 2; ++q) {
        const int n = 16 >> q, h = n / 2, s = 32 / n;
        QuickWeights& quick = QuickWindowWeights[q];
        for (int j = 0; j < n; ++j) {
            const int first = j <= h ? 5 : 4;
            for (int t = 0; t < 7; ++t) {
                double d = SynthesisWindow[32 * (first + t) + s * j];
                quick.weight[j][t] = RoundHalfAway(d * 256.0);
            }
        }
        // Rows outside R(k) weigh nothing.
        Arrange(QuickWindowRows[q], n, [&](int r, int k) {
            const int first = k <= h ? 5 : 4;
            return r >= first && r < first + 7 ? quick.weight[k][r - first] : 0;
        });
    }
    for (int rate = 0; rate < 3; ++rate) {
        const int n = 32 >> rate, s = 32 / n;
        PreciseWindow& window = PreciseWindows[rate];
        Arrange(window.integer, n, [&](int r, int k) { return IntegerWindowValue(r, s * k); });
        Arrange(window.floating, n, [&](int r, int k) { return FloatWindowValue(r, s * k); });
        Arrange(window.mixedInteger, n,
                [&](int r, int k) { return IsCentralRow(r) ? 0 : RoundHalfAway(MixedWindowValue(r, s * k)); });
        Arrange(window.mixedFloat, n,
                [&](int r, int k) { return IsCentralRow(r) ? static_cast<float>(MixedWindowValue(r, s * k)) : 0.0f; });
    }
}

}  // namespace quarvel
