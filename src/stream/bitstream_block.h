// SPDX-License-Identifier: BSD-2-Clause
// The 65536-byte input block, read through 16-bit offsets that wrap.
#pragma once

#include <cstdint>

namespace quarvel {

inline constexpr uint32_t kBitstreamBlockBytes = 65536;

// The library's block pointer (INITBSBUFFER hands out its address) and the
// global-memory handle behind it; null / 0 when there is no block.
extern uint8_t* bitstreamBlock;
extern uint32_t bitstreamBlockHandle;

// Offset of the next frame to decode within the block.
extern uint16_t bitstreamReadOffset;

// Allocates a zero-filled block and makes it the library's block (the read
// offset returns to 0). Returns false, with the pointer null, on failure.
bool AllocateBitstreamBlock();

// Releases the block, if any, and clears the pointer.
void ReleaseBitstreamBlock();

}  // namespace quarvel
