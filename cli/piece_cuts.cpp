// SPDX-License-Identifier: BSD-2-Clause
#include "piece_cuts.h"

#include <algorithm>

namespace quarvel::cli {

uint32_t Layer2FrameBytes(const uint8_t header[4], uint32_t freeLength) {
    if (header[0] != 0xFF || (header[1] & 0xF6) != 0xF4) return 0;
    static const uint16_t kMpeg1[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    static const uint16_t kLowRates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const uint32_t kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    const bool mpeg1 = (header[1] & 0x08) != 0;
    const int index = header[2] >> 4, sampling = (header[2] >> 2) & 3;
    const uint32_t padding = (header[2] >> 1) & 1;
    if (index == 15 || sampling == 3) return 0;
    if (index == 0) return freeLength == 0 ? 0 : freeLength + padding;
    const uint32_t kbits = mpeg1 ? kMpeg1[index] : kLowRates[index];
    return 144000 * kbits / kRates[mpeg1][sampling] + padding;
}

bool CleanCut(const std::vector<uint64_t>& offsets, uint64_t k, const FrameBytesAt& frameBytes) {
    const uint64_t n = offsets.size();
    if (k < 2 || k >= n) return false;
    if (k + 1 < n && offsets[k + 1] == offsets[k]) return false;  // k is a lost slot
    for (uint64_t j = k - 2; j < k; ++j) {
        const uint64_t step = offsets[j + 1] - offsets[j];
        if (step == 0 || frameBytes(offsets[j]) != step) return false;
    }
    return true;
}

std::vector<uint64_t> PlanCuts(const std::vector<uint64_t>& offsets, uint64_t pieces, const FrameBytesAt& frameBytes) {
    const uint64_t n = offsets.size();
    std::vector<uint64_t> cuts{0};
    for (uint64_t i = 1; i < pieces; ++i) {
        const uint64_t want = std::max(n * i / pieces, cuts.back() + 1);
        const uint64_t limit = n * (i + 1) / pieces;
        for (uint64_t k = want; k < limit; ++k)
            if (CleanCut(offsets, k, frameBytes)) {
                cuts.push_back(k);
                break;
            }
    }
    return cuts;
}

uint64_t PieceCount(uint64_t frames, unsigned threads, uint64_t minFrames) {
    minFrames = std::max<uint64_t>(minFrames, 3);
    const uint64_t most = std::max<uint64_t>(frames / minFrames, 1);
    if (threads <= 1) return 1;
    const uint64_t rounds = std::max<uint64_t>(frames / (uint64_t{threads} * minFrames), 1);
    return std::min(most, rounds * threads);
}

}  // namespace quarvel::cli
