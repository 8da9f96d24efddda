// SPDX-License-Identifier: BSD-2-Clause
// The wave ring's memory and the one routine that frees everything playback holds.
#include <new>

#include "platform/global_memory.h"
#include "playback/playback_routines.h"
#include "stream/bitstream_block.h"

namespace quarvel {
namespace {

void* AllocateLocked(uint32_t bytes, uint32_t* handle) {
    *handle = GlobalAlloc(bytes);
    if (*handle == 0) return nullptr;
    void* data = GlobalLock(*handle);
    if (data == nullptr) {
        GlobalFree(*handle);
        *handle = 0;
    }
    return data;
}

void FreeLocked(uint32_t* handle) {
    if (*handle == 0) return;
    GlobalUnlock(*handle);
    GlobalFree(*handle);
    *handle = 0;
}

}  // namespace

bool AllocateWaveRing(PlaybackState& playback) {
    for (WaveRingEntry& entry : playback.waveRing) {
        void* header = AllocateLocked(sizeof(WaveHeader), &entry.headerHandle);
        if (header == nullptr) return false;
        entry.header = new (header) WaveHeader{nullptr, 0, {0}};
        entry.buffer = static_cast<uint8_t*>(AllocateLocked(kWaveBufferBytes, &entry.bufferHandle));
        if (entry.buffer == nullptr) return false;
        entry.header->lpData = entry.buffer;
    }
    return true;
}

bool WaveRingHeld(const PlaybackState& playback) {
    for (const WaveRingEntry& entry : playback.waveRing)
        if (entry.header == nullptr || entry.buffer == nullptr) return false;
    return true;
}

void ReleasePlayback(PlaybackState& playback, BitstreamBlock& block) {
    for (WaveRingEntry& entry : playback.waveRing) {
        FreeLocked(&entry.bufferHandle);
        if (entry.header != nullptr) entry.header->~WaveHeader();
        FreeLocked(&entry.headerHandle);
        entry = {};
    }
    ReleaseBitstreamBlock(block);
}

}  // namespace quarvel
