// SPDX-License-Identifier: BSD-2-Clause
#include "piece_cuts.h"

#include <algorithm>

#include "quarvel/decoder.h"

namespace quarvel::cli {

uint32_t DecodedFrameBytes(const uint8_t header[4], uint32_t freeLength) {
    quarvel_frame f{};
    f.struct_size = sizeof f;
    // The decoder reads Layers I and II of MPEG-1 and MPEG-2 only.
    if (quarvel_frame_geometry(header, &f) != QUARVEL_OK || (f.layer != 1 && f.layer != 2) || f.version > 2) return 0;
    if (f.bit_rate == 0) return freeLength == 0 ? 0 : freeLength + f.padding_bytes;
    return f.frame_bytes;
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
