// SPDX-License-Identifier: BSD-2-Clause
#include "stream/stream_estimate.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "stream/frame_header.h"
#include "stream/stream_sync.h"

namespace quarvel {

namespace {

// The free-format search window: enough of the start to tell the bit rate.
constexpr uint32_t kFreeFormatBytes = 10000;

uint32_t BitRateAt(SourceReader read, void* context, uint64_t start, uint32_t bytes) {
    // Where every road looks for the first frame; more than the host calls' stack allows.
    std::vector<uint8_t> probe(kFirstFrameWindow);
    const int32_t got = read(context, start, probe.data(), std::min(bytes, kFirstFrameWindow));
    return FirstFrameBitRate(probe.data(), got > 0 ? static_cast<uint32_t>(got) : 0);
}

}  // namespace

uint32_t FirstFrameBitRate(const uint8_t* bytes, uint32_t count) {
    uint32_t at = 0;
    if (!FindFirstFrame(StreamWindow{bytes, 0, count, false, count < kFirstFrameWindow}, 0, &at, kFirstFrameReach))
        at = 0;
    uint8_t first[4] = {0, 0, 0, 0};
    std::memcpy(first, bytes + at, std::min<uint32_t>(count - at, 4));
    if (!IsFrameStart(first)) return 0;
    FrameFields header{};
    FillHeaderFields(header, first);
    if (header.bitrate_index != 0) return BitRateBitsPerSecond(header);
    if (header.sampling_frequency == 3) return 0;
    const auto window = static_cast<uint16_t>(std::min(count - at, kFreeFormatBytes));
    const int16_t length = FreeFormatLength(bytes + at, window, header);
    return length > 0 ? FreeFormatBitRate(static_cast<uint32_t>(length), header) : 0;
}

StreamMeasure MeasureStream(SourceReader read, void* context, uint64_t length) {
    const StreamExtent e = FindStreamExtent(read, context, length);
    const auto bytes = static_cast<uint32_t>(std::min<uint64_t>(e.end - e.start, 0xFFFFFFFF));
    return {bytes, BitRateAt(read, context, e.start, bytes)};
}

}  // namespace quarvel
