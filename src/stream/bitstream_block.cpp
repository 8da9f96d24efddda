// SPDX-License-Identifier: BSD-2-Clause
#include "stream/bitstream_block.h"

#include "platform/global_memory.h"
#include "quarvel/quarvel.h"

namespace quarvel {

bool AllocateBitstreamBlock(BitstreamBlock& block) {
    // A block still held is released first: nothing may keep using it once
    // the pointer names another block.
    ReleaseBitstreamBlock(block);
    uint32_t handle = GlobalAlloc(kBitstreamBlockBytes);
    void* data = handle != 0 ? GlobalLock(handle) : nullptr;
    if (data == nullptr) {
        if (handle != 0) GlobalFree(handle);
        return false;
    }
    block.handle = handle;
    block.data = static_cast<uint8_t*>(data);
    block.readOffset = 0;
    return true;
}

void ReleaseBitstreamBlock(BitstreamBlock& block) {
    if (block.data == nullptr) return;
    GlobalUnlock(block.handle);
    GlobalFree(block.handle);
    block.data = nullptr;
    block.handle = 0;
}

}  // namespace quarvel
