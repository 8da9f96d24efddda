// The duration the playback road's duration query reports for a file.
#pragma once

#include <cstdint>
#include <string>

#include "quarvel/quarvel.h"

namespace quarvel::cli {

// Duration in ms of the stream in `path` (of `length` bytes). False when the
// header gives no usable bit rate.
bool StreamDurationMs(const std::string& path, uint64_t length, const FrameHeader& header, int16_t frameLength,
                      uint32_t* durationMs);

}  // namespace quarvel::cli
