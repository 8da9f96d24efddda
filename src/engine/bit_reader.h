// The engine's bit reader: whole aligned 32-bit big-endian words, most
// significant bit first, fetched only when a read or skip needs them.
#pragma once

#include <cstdint>
#include <cstring>

namespace quarvel {

struct BitReader {
    const uint8_t* base;  // word alignment is counted from here
    uint32_t mask;        // applied to every fetch offset: 0xFFFF for the block ring
    uint32_t position;    // offset of the next word to fetch
    uint64_t cache;       // next bit at bit 63, unused bits zero
    uint32_t valid;       // stream bits in the cache, at most 32 between reads

    uint32_t Fetch() {
        uint32_t word;
        std::memcpy(&word, base + (position & mask), 4);
        position += 4;
        return __builtin_bswap32(word);
    }

    // Starts at byte offset q: the bytes of q's word from q onwards count.
    void Start(const uint8_t* memory, uint32_t offsetMask, uint32_t q) {
        base = memory;
        mask = offsetMask;
        position = q & ~3u;
        uint32_t dropped = 8 * (q & 3);
        cache = static_cast<uint64_t>(Fetch()) << (32 + dropped);
        valid = 32 - dropped;
    }

    // k from 1 to 32 bits.
    uint32_t Read(uint32_t k) {
        if (valid < k) {
            cache |= static_cast<uint64_t>(Fetch()) << (32 - valid);
            valid += 32;
        }
        uint32_t value = static_cast<uint32_t>(cache >> (64 - k));
        cache <<= k;
        valid -= k;
        return value;
    }

    // Skips m bits; always fetches the word holding the first bit after them.
    void Skip(uint32_t m) {
        if (m < valid) {
            cache <<= m;
            valid -= m;
            return;
        }
        uint32_t rest = m - valid;
        position += 4 * (rest / 32);
        cache = static_cast<uint64_t>(Fetch()) << (32 + rest % 32);
        valid = 32 - rest % 32;
    }
};

}  // namespace quarvel
