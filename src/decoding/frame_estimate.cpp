// SPDX-License-Identifier: BSD-2-Clause
#include "decoding/frame_estimate.h"

#include "stream/frame_geometry.h"

namespace quarvel {

uint32_t EstimateFrameCount(uint32_t bitRate, uint32_t sampleRate, uint32_t fileBytes) {
    if (bitRate == 0 || bitRate == 0xFFFFFFFFu || sampleRate == 0) return 0;
    // The average frame length 144 * B / F (a frame's samples / 8 bytes at
    // B bit/s) with 32 fraction bits; the product 144 * B is a 32-bit one, as
    // the header's table values never overflow it.
    uint32_t bytesPerFrameTimesRate = kSamplesPerFrame / 8 * bitRate;
    uint64_t length = (static_cast<uint64_t>(bytesPerFrameTimesRate) << 32) / sampleRate;
    if (length == 0) return 0;
    uint64_t rounded = static_cast<uint64_t>(fileBytes) + ((length >> 32) / 2);
    // rounded may exceed 32 bits, so the shifted dividend needs 128.
    unsigned __int128 frames = (static_cast<unsigned __int128>(rounded) << 32) / length;
    return static_cast<uint32_t>(frames);
}

}  // namespace quarvel
