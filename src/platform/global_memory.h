// SPDX-License-Identifier: BSD-2-Clause
// Global memory blocks: zero-filled, named by handles that can travel as text.
// A handle the layer did not issue (or already freed) is refused, never
// turned into an address.
#pragma once

#include <cstdint>

namespace quarvel {

// A handle (never 0) to `bytes` zero-filled bytes, or 0 on failure.
uint32_t GlobalAlloc(uint32_t bytes);
// The block's address (and one more lock), or null for an unknown handle.
void* GlobalLock(uint32_t handle);
// Drops one lock; false for an unknown handle.
bool GlobalUnlock(uint32_t handle);
// Frees the block; false for an unknown handle.
bool GlobalFree(uint32_t handle);
// The handle of the block whose address is `pointer`, or 0.
uint32_t GlobalHandle(const void* pointer);
// Size in bytes of the block, or 0 for an unknown handle.
uint32_t GlobalSize(uint32_t handle);

// For tests of out-of-memory paths: the n-th GlobalAlloc from now fails (0:
// the next one); a negative n fails none (the default).
void GlobalAllocFailAt(int n);

}  // namespace quarvel
