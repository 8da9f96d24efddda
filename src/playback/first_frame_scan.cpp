// SPDX-License-Identifier: BSD-2-Clause
// The scan for the first frame of a playback source in the bitstream block.
#include <algorithm>
#include <cstring>

#include "playback/first_frame_scan.h"
#include "stream/bitstream_block.h"
#include "stream/frame_header.h"
#include "stream/header_info.h"
#include "stream/stream_sync.h"

namespace quarvel {
namespace {

inline uint8_t At(const uint8_t* block, uint32_t offset) { return block[offset & 0xFFFF]; }

// Linear bytes from the ring, for the routines that need them.
void CopyFromRing(const uint8_t* block, uint8_t* out, uint32_t offset, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) out[i] = At(block, offset + i);
}

}  // namespace

bool ScanFirstFrame(const FrameScan& scan, FrameFound* found) {
    static uint8_t window[10000];
    const uint8_t* block = scan.block->data;
    const StreamWindow w{block, scan.start, scan.available, true, scan.final};
    uint32_t at = 0;
    if (!FindFirstFrame(w, 0, &at, scan.reach)) return false;
    const uint32_t c = scan.start + at;
    CopyFromRing(block, window, c, sizeof window);
    ReadHeaderInfo(found->header, window);
    FrameFields parsed;
    // The stream's bytes only, as the conversion's set-up sees them.
    const auto held = static_cast<uint16_t>(std::min<uint32_t>(sizeof window, scan.available - at));
    const int16_t length = ParseFrameHeader(window, held, parsed);
    found->offset = static_cast<uint16_t>(c);
    found->length = length > 0 ? static_cast<uint32_t>(length) : 0;
    found->sampleRate = OutputSampleRate(found->header.ID, found->header.sampling_frequency, 0);
    return length > 0;
}

}  // namespace quarvel
