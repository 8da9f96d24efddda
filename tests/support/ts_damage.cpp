// SPDX-License-Identifier: BSD-2-Clause
#include "support/ts_damage.h"

#include <random>

namespace quarvel::test {

namespace {

constexpr size_t kPacket = 188;

uint16_t PidOf(const uint8_t* p) { return static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]); }

bool HasPayload(const uint8_t* p) { return (p[3] & 0x10) != 0; }

}  // namespace

Bytes WithParity(const Bytes& ts) {
    Bytes out;
    for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        out.insert(out.end(), ts.begin() + static_cast<long>(at), ts.begin() + static_cast<long>(at + kPacket));
        for (int i = 0; i < 16; ++i) out.push_back(static_cast<uint8_t>(0xA5 ^ i));
    }
    return out;
}

Bytes DropPackets(const Bytes& ts, uint16_t pid, double percent, uint32_t seed, std::vector<size_t>* dropped) {
    std::mt19937 random(seed);
    std::bernoulli_distribution drop(percent / 100.0);
    Bytes out;
    size_t index = 0;
    for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        const uint8_t* p = ts.data() + at;
        if (PidOf(p) == pid && HasPayload(p)) {
            const bool gone = index >= 2 && drop(random);
            if (gone) dropped->push_back(index);
            ++index;
            if (gone) continue;
        }
        out.insert(out.end(), p, p + kPacket);
    }
    return out;
}

Bytes JumpCounter(const Bytes& ts, uint16_t pid, size_t index, uint8_t jump) {
    Bytes out = ts;
    size_t n = 0;
    for (size_t at = 0; at + kPacket <= out.size(); at += kPacket) {
        uint8_t* p = out.data() + at;
        if (PidOf(p) != pid || !HasPayload(p)) continue;
        if (n++ >= index) p[3] = static_cast<uint8_t>((p[3] & 0xF0) | ((p[3] + jump) & 0x0F));
    }
    return out;
}

std::vector<PayloadRange> PayloadRanges(const Bytes& ts, uint16_t pid) {
    std::vector<PayloadRange> ranges;
    uint64_t position = 0;
    for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        const uint8_t* p = ts.data() + at;
        if (PidOf(p) != pid || !HasPayload(p)) continue;
        size_t start = 4;
        if ((p[3] & 0x20) != 0) start += 1 + p[4];
        if ((p[1] & 0x40) != 0) start += 9 + p[start + 8];  // the PES header
        const uint64_t bytes = kPacket - start;
        ranges.push_back({position, position + bytes});
        position += bytes;
    }
    return ranges;
}

}  // namespace quarvel::test
