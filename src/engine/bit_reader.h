// SPDX-License-Identifier: BSD-2-Clause
// The engine's bit reader: the stream is read most significant bit first from
// whole aligned 32-bit big-endian words, word alignment counted from `base`.
//
// Its one piece of state is the bit position. The word that holds it plays
// the part of the cache (the bits left in it are the valid bits) and the word
// after it is the next one to fetch. A read fetches both in one 64-bit load
// and takes its bits from the pair, so a read of up to 32 bits has no branch
// and no chain through a cache register; a skip only moves the position.
// The memory is contiguous: the ring's wrap is resolved before reading starts.
#pragma once

#include <cstdint>
#include <cstring>

namespace quarvel {

struct BitReader {
    const uint8_t* base;
    uint32_t bit;  // position of the next bit, counted from base

    // Starts at byte offset q.
    void Start(const uint8_t* memory, uint32_t q) {
        base = memory;
        bit = 8 * q;
    }

    // The next k bits (1 to 32) without moving on. Touches the word after
    // them too, so the memory behind a frame holds one word more than its
    // bits (kFrameReadWindow).
    uint32_t Peek(uint32_t k) const {
        uint64_t pair;
        std::memcpy(&pair, base + 4 * (bit >> 5), 8);
        return static_cast<uint32_t>((__builtin_bswap64(pair) << (bit & 31)) >> (64 - k));
    }

    uint32_t Read(uint32_t k) {
        const uint32_t value = Peek(k);
        bit += k;
        return value;
    }

    void Skip(uint32_t m) { bit += m; }
};

}  // namespace quarvel
