// SPDX-License-Identifier: BSD-2-Clause
// Transport stream fixtures changed as a recording or a broadcast changes
// them: packets dropped, continuity counters jumped, packets widened to 204
// bytes; and where each packet's payload lies in the stream it carries, to
// tell which frames a change touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarvel::test {

using Bytes = std::vector<uint8_t>;

// 188-byte packets widened to 204 bytes (16 bytes of parity after each).
Bytes WithParity(const Bytes& ts);

// Drops `percent` % of the packets of `pid` (a fixed generator from `seed`),
// never the first two of it; the indices of the packets dropped among that
// PID's packets.
Bytes DropPackets(const Bytes& ts, uint16_t pid, double percent, uint32_t seed, std::vector<size_t>* dropped);

// Adds `jump` to the continuity counter of the PID's packet number `index`
// (among that PID's packets) and of all after it, as a lost run would.
Bytes JumpCounter(const Bytes& ts, uint16_t pid, size_t index, uint8_t jump);

// Where the payload of each of the PID's packets lies in the elementary
// stream (PES headers left out): [start, end) per packet.
struct PayloadRange {
    uint64_t start, end;
};
std::vector<PayloadRange> PayloadRanges(const Bytes& ts, uint16_t pid);

}  // namespace quarvel::test
