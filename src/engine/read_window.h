// Where the reader takes a frame's bytes from, so that it never leaves the
// memory the frame came in.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace quarvel {

struct FrameMemory {
    const uint8_t* base;  // word alignment counts from here
    uint32_t mask;        // fetch offsets are masked with it (the ring wraps at 65536)
    uint32_t offset;      // the frame's first byte
};

// False when the input holds no byte at the frame's offset.
bool FrameMemoryFor(EngineState& engine, const FrameInput& input, FrameMemory& memory);

}  // namespace quarvel
