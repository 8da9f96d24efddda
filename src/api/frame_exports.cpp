// SPDX-License-Identifier: BSD-2-Clause
// A frame header's geometry for hosts that walk or cut a stream themselves.
#include "api/versioned_record.h"
#include "quarvel/decoder.h"
#include "stream/frame_geometry.h"

using namespace quarvel;

namespace {

static_assert(QUARVEL_FRAME_SAMPLES == kSamplesPerFrame);

int32_t VersionNumber(MpegVersion version) {
    switch (version) {
        case kMpeg1:
            return 1;
        case kMpeg2:
            return 2;
        case kMpeg25:
        case kMpegReserved:  // never read as a frame: ReadFrameGeometry refuses it
            return 3;
    }
    return 3;
}

}  // namespace

extern "C" QUARVEL_API int quarvel_frame_geometry(const uint8_t header[4], quarvel_frame* frame) {
    if (header == nullptr || frame == nullptr || frame->struct_size < kFrameSizes.first) return QUARVEL_ERROR_ARGUMENT;
    FrameGeometry g;
    if (!ReadFrameGeometry(header, &g)) return QUARVEL_ERROR_NO_STREAM;
    quarvel_frame r{};
    r.version = VersionNumber(g.version);
    r.layer = g.layer;
    r.bit_rate = g.bitRate;
    r.sample_rate = g.sampleRate;
    r.samples = g.samplesPerFrame;
    r.frame_bytes = g.frameBytes;
    r.padding_bytes = g.padded ? g.slotBytes : 0;
    WriteRecord(r, kFrameSizes, frame);
    return QUARVEL_OK;
}
