// SPDX-License-Identifier: BSD-2-Clause
// Where the reader takes a frame's bytes from, so that it never leaves the
// memory the frame came in and never has to wrap.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace quarvel {

struct FrameMemory {
    const uint8_t* base;  // the frame's aligned word, or the window's copy of it
    uint32_t offset;      // the frame's first byte from there (0-3)
};

// Contiguous memory holding kFrameReadWindow bytes of the frame: the input
// itself when they lie inside it, otherwise `window` filled from the
// block ring (wrapping) or from linear memory, with zeros past its end; with
// `bounded` (and the frame's length given) always the window, with zeros
// past the frame. False when the input holds no byte at the frame's offset.
bool FrameMemoryFor(FrameWindow& window, const FrameInput& input, FrameMemory& memory, bool bounded);

}  // namespace quarvel
