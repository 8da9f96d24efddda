// SPDX-License-Identifier: BSD-2-Clause
#include "stream/frame_geometry.h"

namespace quarvel {

bool ReadFrameGeometry(const uint8_t* h, FrameGeometry* g) {
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
    const MpegVersion version = VersionOfBits(h[1] >> 3);
    const MpegLayer layer = LayerOfCode(h[1] >> 1);
    const int index = h[2] >> 4;
    const uint32_t sampleRate = SampleRateHz(version, h[2] >> 2);
    if (version == kMpegReserved || layer == kLayerReserved || index == 15 || sampleRate == 0) return false;
    g->version = version;
    g->layer = layer;
    g->freeFormat = index == 0;
    g->padded = ((h[2] >> 1) & 1) != 0;
    g->bitRate = BitRateKbps(version, layer, index) * 1000;
    g->sampleRate = sampleRate;
    g->samplesPerFrame = SamplesPerFrame(version, layer);
    g->slotBytes = SlotBytes(layer);
    g->frameBytes = FrameBytes(version, layer, g->bitRate, sampleRate, g->padded);
    return true;
}

}  // namespace quarvel
