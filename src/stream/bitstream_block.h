// SPDX-License-Identifier: BSD-2-Clause
// The 65536-byte input block, read through 16-bit offsets that wrap.
#pragma once

#include <cstdint>

namespace quarvel {

inline constexpr uint32_t kBitstreamBlockBytes = 65536;

struct BitstreamBlock {
    // The block (INITBSBUFFER hands out this pointer's address) and the
    // global-memory handle behind it; null / 0 when there is no block.
    uint8_t* data = nullptr;
    uint32_t handle = 0;
    // Offset of the next frame to decode within the block.
    uint16_t readOffset = 0;
};

// Allocates a zero-filled block and makes it `block`'s (the read offset
// returns to 0). Returns false, with the pointer null, on failure.
bool AllocateBitstreamBlock(BitstreamBlock& block);

// Releases the block, if any, and clears the pointer.
void ReleaseBitstreamBlock(BitstreamBlock& block);

}  // namespace quarvel
