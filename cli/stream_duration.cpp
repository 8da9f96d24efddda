#include "stream_duration.h"

#include "stream/frame_header.h"

namespace quarvel::cli {

bool StreamDurationMs(const std::string&, uint64_t length, const FrameHeader& header, int16_t, uint32_t* durationMs) {
    uint32_t bitRate = BitRateBitsPerSecond(header);
    if (bitRate == 0 || bitRate == 0xFFFFFFFFu) return false;
    // Whole seconds and the remainder apart, as the duration query does, so
    // that length x 1000 never overflows.
    uint64_t bytesPerSecond = bitRate / 8;
    uint64_t q = length / bytesPerSecond, r = length % bytesPerSecond;
    *durationMs = static_cast<uint32_t>(q * 1000 + r * 1000 / bytesPerSecond);
    return true;
}

}  // namespace quarvel::cli
