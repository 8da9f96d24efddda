// SPDX-License-Identifier: BSD-2-Clause
#include "progress_bar.h"

#include <cstdio>

namespace quarvel::cli {

void DrawProgress(const char* label, double fraction) {
    constexpr int kWidth = 40;
    if (fraction < 0) fraction = 0;
    if (fraction > 1) fraction = 1;
    int filled = static_cast<int>(fraction * kWidth + 0.5);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r%s [%s] %3d%%", label, bar, static_cast<int>(fraction * 100 + 0.5));
    std::fflush(stderr);
}

void ClearProgress() {
    // Erase to the end of the line.
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

}  // namespace quarvel::cli
