// SPDX-License-Identifier: BSD-2-Clause
#include "stream/bitstream_block.h"

#include "platform/global_memory.h"
#include "quarvel/quarvel.h"

namespace quarvel {

uint8_t* bitstreamBlock = nullptr;
uint32_t bitstreamBlockHandle = 0;
uint16_t bitstreamReadOffset = 0;

bool AllocateBitstreamBlock() {
    // A block still held is released first: nothing may keep using it once
    // the library's pointer names another block.
    ReleaseBitstreamBlock();
    uint32_t handle = GlobalAlloc(kBitstreamBlockBytes);
    void* data = handle != 0 ? GlobalLock(handle) : nullptr;
    if (data == nullptr) {
        if (handle != 0) GlobalFree(handle);
        return false;
    }
    bitstreamBlockHandle = handle;
    bitstreamBlock = static_cast<uint8_t*>(data);
    bitstreamReadOffset = 0;
    return true;
}

void ReleaseBitstreamBlock() {
    if (bitstreamBlock == nullptr) return;
    GlobalUnlock(bitstreamBlockHandle);
    GlobalFree(bitstreamBlockHandle);
    bitstreamBlock = nullptr;
    bitstreamBlockHandle = 0;
}

}  // namespace quarvel
