// SPDX-License-Identifier: BSD-2-Clause
// The duration the playback road's duration query reports for a file.
#pragma once

#include <cstdint>
#include <string>

namespace quarvel::cli {

// Duration in ms of the stream in `path` through LOADSYNCSOUND's duration
// query, without the settings step (no file is read or written). False when
// the stream gives no usable bit rate (the query says 0).
bool StreamDurationMs(const std::string& path, uint32_t* durationMs);

}  // namespace quarvel::cli
