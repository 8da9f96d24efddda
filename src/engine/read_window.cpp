#include "engine/read_window.h"

#include <algorithm>
#include <cstring>

namespace quarvel {

bool FrameMemoryFor(EngineState& engine, const FrameInput& input, FrameMemory& memory) {
    if (input.base == nullptr) return false;
    if (input.ring && input.size >= 65536) {
        memory = {input.base, 0xFFFF, input.offset & 0xFFFF};
        return true;
    }
    if (input.offset >= input.size) return false;
    // Reading starts from the frame's word, so that bit positions stay small
    // however far into the memory the frame lies.
    const uint32_t start = input.offset & ~3u;
    if (input.size - input.offset >= kFrameReadWindow) {
        memory = {input.base + start, 0xFFFFFFFF, input.offset - start};
        return true;
    }
    // Near the end: read a copy that keeps the word alignment and has zeros
    // where the memory ends.
    const uint32_t count = std::min<uint32_t>(input.size - start, sizeof engine.window);
    std::memcpy(engine.window, input.base + start, count);
    std::memset(engine.window + count, 0, sizeof engine.window - count);
    memory = {engine.window, 0xFFFFFFFF, input.offset - start};
    return true;
}

}  // namespace quarvel
