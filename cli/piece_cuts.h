// SPDX-License-Identifier: BSD-2-Clause
// Where a stream may be cut into pieces that decoders decode on their own
// and still give, joined, the PCM of one decode from the start.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace quarvel::cli {

// Bytes of the Layer I or II frame whose header is `header` (padding included),
// `freeLength` standing for a free-format frame's length without padding;
// 0 for a header that gives none.
uint32_t DecodedFrameBytes(const uint8_t header[4], uint32_t freeLength);

// The bytes of the frame whose slot starts at `offset` (0 when unreadable).
using FrameBytesAt = std::function<uint32_t(uint64_t offset)>;

// A piece starting at slot k is decoded from slot k - 2: a seek drops k - 2,
// and k - 1 is decoded and dropped by the piece, which then starts on the
// synthesis history and sync state of a decode from the start. So a cut at
// k needs slots k - 2, k - 1 and k to be frames that follow each other with
// no bytes between them and k to be no lost slot: then no damage straddles
// the cut and the counts of the two pieces add up.
bool CleanCut(const std::vector<uint64_t>& offsets, uint64_t k, const FrameBytesAt& frameBytes);

// The first slots of `pieces` pieces of `offsets.size()` slots, spread
// evenly: 0, then each cut moved forward to the next clean one (cuts that
// find none before the next are left out). Sorted, starting with 0.
std::vector<uint64_t> PlanCuts(const std::vector<uint64_t>& offsets, uint64_t pieces, const FrameBytesAt& frameBytes);

// How many pieces a stream of `frames` slots is cut into for `threads`
// threads: a whole number of rounds of the threads, none under `minFrames`.
uint64_t PieceCount(uint64_t frames, unsigned threads, uint64_t minFrames);

}  // namespace quarvel::cli
