// SPDX-License-Identifier: BSD-2-Clause
#include "engine/read_window.h"

#include <algorithm>
#include <cstring>

namespace quarvel {

namespace {

constexpr uint32_t kBlockBytes = 65536;

}  // namespace

bool FrameMemoryFor(FrameWindow& window, const FrameInput& input, FrameMemory& memory, bool bounded) {
    if (input.base == nullptr) return false;
    const bool ring = input.ring && input.size >= kBlockBytes;
    const uint32_t offset = ring ? input.offset % kBlockBytes : input.offset;
    const uint32_t size = ring ? kBlockBytes : input.size;
    if (offset >= size) return false;
    // Reading starts from the frame's word (alignment counts from the input's
    // start), so that bit positions stay small wherever the frame lies.
    const uint32_t start = offset & ~3u;
    memory.offset = offset - start;
    bounded = bounded && input.frameBytes != 0;
    if (!bounded && size - offset >= kFrameReadWindow) {
        memory.base = input.base + start;
        return true;
    }
    memory.base = window.bytes;
    uint32_t wanted = sizeof window.bytes;
    if (bounded) wanted = std::min<uint32_t>(wanted, memory.offset + input.frameBytes);
    uint32_t count = std::min<uint32_t>(size - start, wanted);
    std::memcpy(window.bytes, input.base + start, count);
    if (ring && count < wanted) {  // the block continues at its start
        std::memcpy(window.bytes + count, input.base, wanted - count);
        count = wanted;
    }
    std::memset(window.bytes + count, 0, sizeof window.bytes - count);
    return true;
}

}  // namespace quarvel
