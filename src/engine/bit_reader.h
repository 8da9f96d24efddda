// The engine's bit reader: the stream is read most significant bit first from
// whole aligned 32-bit big-endian words, word alignment counted from `base`.
//
// Its one piece of state is the bit position. The word that holds it plays
// the part of the cache (the bits left in it are the valid bits) and the word
// after it is the next one to fetch. A read fetches both and takes its bits
// from the pair, so a read of up to 32 bits has no branch and no chain through
// a cache register; a skip only moves the position.
#pragma once

#include <cstdint>
#include <cstring>

namespace quarvel {

struct BitReader {
    const uint8_t* base;
    uint32_t mask;  // applied to every fetch offset: 0xFFFF for the block ring
    uint32_t bit;   // position of the next bit, counted from base

    uint32_t Word(uint32_t index) const {
        uint32_t word;
        std::memcpy(&word, base + ((index << 2) & mask), 4);
        return __builtin_bswap32(word);
    }

    // Starts at byte offset q.
    void Start(const uint8_t* memory, uint32_t offsetMask, uint32_t q) {
        base = memory;
        mask = offsetMask;
        bit = 8 * q;
    }

    // The next k bits (1 to 32) without moving on. Touches the word after
    // them too, so the memory behind a frame holds one word more than its
    // bits (kFrameReadWindow).
    uint32_t Peek(uint32_t k) const {
        const uint32_t index = bit >> 5;
        const uint64_t pair = static_cast<uint64_t>(Word(index)) << 32 | Word(index + 1);
        return static_cast<uint32_t>((pair << (bit & 31)) >> (64 - k));
    }

    uint32_t Read(uint32_t k) {
        const uint32_t value = Peek(k);
        bit += k;
        return value;
    }

    void Skip(uint32_t m) { bit += m; }
};

}  // namespace quarvel
