// SPDX-License-Identifier: BSD-2-Clause
// A frame header's geometry for hosts that walk or cut a stream themselves.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "quarvel/decoder.h"
#include "stream/frame_geometry.h"

using namespace quarvel;

namespace {

static_assert(QUARVEL_FRAME_SAMPLES == kSamplesPerFrame);

// The size of the record as it was first published; a host built then
// passes it, and gets the fields it knows.
constexpr uint32_t kFrameFirstSize = offsetof(quarvel_frame, padding_bytes) + sizeof(uint32_t);

int32_t VersionNumber(MpegVersion version) {
    switch (version) {
        case kMpeg1:
            return 1;
        case kMpeg2:
            return 2;
        default:
            return 3;
    }
}

}  // namespace

extern "C" QUARVEL_DECODER_API int quarvel_frame_geometry(const uint8_t header[4], quarvel_frame* frame) {
    if (header == nullptr || frame == nullptr || frame->struct_size < kFrameFirstSize) return QUARVEL_ERROR_ARGUMENT;
    FrameGeometry g;
    if (!ReadFrameGeometry(header, &g)) return QUARVEL_ERROR_NO_STREAM;
    quarvel_frame r{};
    r.struct_size = frame->struct_size;
    r.version = VersionNumber(g.version);
    r.layer = g.layer;
    r.bit_rate = g.bitRate;
    r.sample_rate = g.sampleRate;
    r.samples = g.samplesPerFrame;
    r.frame_bytes = g.frameBytes;
    r.padding_bytes = g.padded ? g.slotBytes : 0;
    std::memcpy(frame, &r, std::min<size_t>(frame->struct_size, sizeof r));
    return QUARVEL_OK;
}
