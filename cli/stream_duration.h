// SPDX-License-Identifier: BSD-2-Clause
// The duration the playback road's duration query reports for a file.
#pragma once

#include <cstdint>
#include <string>

namespace quarvel::cli {

// Duration in ms of the stream in `path` as the playback road's duration
// query estimates it (the library's quarvel_estimate_duration_file, which
// reads no settings file). False when the stream gives no usable bit rate.
bool StreamDurationMs(const std::string& path, uint32_t* durationMs);

}  // namespace quarvel::cli
